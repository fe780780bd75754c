#pragma once
// JSON for the program's own files. Reading goes through nlohmann-json's SAX
// interface into a small tree that keeps what our readers need and a DOM
// would lose: member order, the first of duplicate keys, numbers as written,
// and lone UTF-16 surrogate escapes. Writing is done by the callers with
// AppendJsonString, because our files have exact escape rules.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvl {

struct JsonMember;

struct JsonValue {
  enum class Kind { Null, Boolean, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  // String content or the number as written. Strings are UTF-8, except that
  // a lone surrogate escape (\uD800) is kept as its three-byte form (ED A0 80),
  // which valid UTF-8 never holds; AsU16Text turns it back into the unit.
  std::string text;
  std::vector<JsonMember> members;  // objects, in file order
  std::vector<JsonValue> items;     // arrays

  // Out of line: the member type is complete only there.
  JsonValue();
  JsonValue(const JsonValue&);
  JsonValue(JsonValue&&) noexcept;
  JsonValue& operator=(const JsonValue&);
  JsonValue& operator=(JsonValue&&) noexcept;
  ~JsonValue();

  bool IsObject() const { return kind == Kind::Object; }
  bool IsArray() const { return kind == Kind::Array; }
  // First member with this exact key, or nullptr.
  const JsonValue* Find(std::string_view key) const;
  // The value as text: a string's content, a number as written, "true",
  // "false" or "null"; an object or array gives "".
  std::string AsText() const;
  // AsText as UTF-16, lone surrogates kept as the units the file gave.
  std::u16string AsU16Text() const;
  // AsText of member key, "" when the key is missing.
  std::string MemberText(std::string_view key) const;
  std::u16string MemberU16Text(std::string_view key) const;
};

struct JsonMember {
  std::string first;  // key
  JsonValue second;
};

// Deeper nesting than this is refused as not a valid file.
inline constexpr int kMaxJsonDepth = 256;

// Parses UTF-8 JSON text (strict: one value, nothing after it). On failure
// returns false with a short reason in error. A text holding more than
// maxValues values (scalars and containers together) is refused with
// kJsonTooManyValues, so a small file cannot grow into a huge tree.
inline constexpr std::size_t kDefaultMaxJsonValues = 1u << 20;
inline constexpr const char* kJsonTooManyValues = "The file holds too many entries.";
bool ParseJson(std::string_view utf8, JsonValue& out, std::string& error,
               std::size_t maxValues = kDefaultMaxJsonValues);

// Appends a quoted JSON string. Quote, backslash and slash are escaped with a
// backslash; backspace, tab, line feed, form feed and carriage return as
// \b \t \n \f \r; other control characters as \u00XX (upper-case hex). With
// asciiOnly, characters above U+007F are written as \uXXXX (surrogate pairs
// for characters outside the BMP); otherwise as UTF-8. An unpaired surrogate
// is written as its own escape in both modes (UTF-8 cannot carry it), which
// ParseJson reads back as the same unit.
void AppendJsonString(std::string& out, std::u16string_view text, bool asciiOnly = false);

}  // namespace kvl
