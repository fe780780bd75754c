#pragma once
// JSON for the program's own files. Reading goes through nlohmann-json's SAX
// interface into a small tree that keeps what our readers need and a DOM
// would lose: member order, the first of duplicate keys, and numbers as
// written. Writing is done by the callers with AppendJsonString, because our
// files have exact escape rules.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvl {

struct JsonValue {
  enum class Kind { Null, Boolean, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;  // string content (UTF-8) or the number as written
  std::vector<std::pair<std::string, JsonValue>> members;  // objects, in file order
  std::vector<JsonValue> items;                            // arrays

  bool IsObject() const { return kind == Kind::Object; }
  bool IsArray() const { return kind == Kind::Array; }
  // First member with this exact key, or nullptr.
  const JsonValue* Find(std::string_view key) const;
  // The value as text: a string's content, a number as written, "true",
  // "false" or "null"; an object or array gives "".
  std::string AsText() const;
  // AsText of member key, "" when the key is missing.
  std::string MemberText(std::string_view key) const;
};

// Deeper nesting than this is refused as not a valid file.
inline constexpr int kMaxJsonDepth = 256;

// Parses UTF-8 JSON text (strict: one value, nothing after it). On failure
// returns false with a short reason in error.
bool ParseJson(std::string_view utf8, JsonValue& out, std::string& error);

// Appends a quoted JSON string. Quote, backslash and slash are escaped with a
// backslash; backspace, tab, line feed, form feed and carriage return as
// \b \t \n \f \r; other control characters as \u00XX (upper-case hex). With
// asciiOnly, characters above U+007F are written as \uXXXX (surrogate pairs
// for characters outside the BMP); otherwise as UTF-8. An unpaired surrogate
// is written as U+FFFD, so the text always parses again.
void AppendJsonString(std::string& out, std::u16string_view text, bool asciiOnly = false);

}  // namespace kvl
