#include "common/json_text.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "common/text_codec.h"

namespace kvl {

namespace {

class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit TreeBuilder(JsonValue& root) : root_(root) {}

  bool null() override { return Add(JsonValue{}); }
  bool boolean(bool v) override {
    JsonValue j;
    j.kind = JsonValue::Kind::Boolean;
    j.boolean = v;
    return Add(std::move(j));
  }
  bool number_integer(number_integer_t v) override { return Number(std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return Number(std::to_string(v)); }
  bool number_float(number_float_t, const string_t& s) override { return Number(s); }
  bool string(string_t& s) override {
    JsonValue j;
    j.kind = JsonValue::Kind::String;
    j.text = std::move(s);
    return Add(std::move(j));
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return Open(JsonValue::Kind::Object); }
  bool key(string_t& k) override {
    pendingKey_ = std::move(k);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return Open(JsonValue::Kind::Array); }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
    error = "JSON syntax error at byte " + std::to_string(position);
    return false;
  }

  std::string error;

 private:
  bool Number(std::string text) {
    JsonValue j;
    j.kind = JsonValue::Kind::Number;
    j.text = std::move(text);
    return Add(std::move(j));
  }
  JsonValue* Place(JsonValue&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    JsonValue* parent = stack_.back();
    if (parent->kind == JsonValue::Kind::Object) {
      parent->members.emplace_back(std::move(pendingKey_), std::move(v));
      return &parent->members.back().second;
    }
    parent->items.push_back(std::move(v));
    return &parent->items.back();
  }
  bool Add(JsonValue&& v) {
    Place(std::move(v));
    return true;
  }
  bool Open(JsonValue::Kind kind) {
    if (static_cast<int>(stack_.size()) >= kMaxJsonDepth) {
      error = "JSON nesting is too deep";
      return false;
    }
    JsonValue j;
    j.kind = kind;
    stack_.push_back(Place(std::move(j)));
    return true;
  }

  JsonValue& root_;
  // Pointers stay valid: only the innermost open container grows.
  std::vector<JsonValue*> stack_;
  std::string pendingKey_;
};

void AppendHex4(std::string& out, unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04X", v & 0xFFFF);
  out += buf;
}

}  // namespace

const JsonValue* JsonValue::Find(std::string_view key) const {
  for (const auto& m : members)
    if (m.first == key) return &m.second;
  return nullptr;
}

std::string JsonValue::AsText() const {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Boolean: return boolean ? "true" : "false";
    case Kind::Number:
    case Kind::String: return text;
    default: return "";
  }
}

std::string JsonValue::MemberText(std::string_view key) const {
  const JsonValue* v = Find(key);
  return v ? v->AsText() : std::string();
}

bool ParseJson(std::string_view utf8, JsonValue& out, std::string& error) {
  JsonValue root;
  TreeBuilder builder(root);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(utf8.begin(), utf8.end(), &builder,
                                   nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& e) {
    builder.error = e.what();
    ok = false;
  }
  if (!ok) {
    error = builder.error.empty() ? "JSON syntax error" : builder.error;
    return false;
  }
  out = std::move(root);
  return true;
}

void AppendJsonString(std::string& out, std::u16string_view text, bool asciiOnly) {
  out.push_back('"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    switch (c) {
      case u'"': out += "\\\""; continue;
      case u'\\': out += "\\\\"; continue;
      case u'/': out += "\\/"; continue;
      case u'\b': out += "\\b"; continue;
      case u'\t': out += "\\t"; continue;
      case u'\n': out += "\\n"; continue;
      case u'\f': out += "\\f"; continue;
      case u'\r': out += "\\r"; continue;
      default: break;
    }
    if (c < 0x20) {
      AppendHex4(out, c);
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      std::size_t n = 1;
      const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                        text[i + 1] <= 0xDFFF;
      if (pair) n = 2;
      if (!asciiOnly) {
        out += Utf16ToUtf8(text.substr(i, n));  // an unpaired surrogate becomes U+FFFD
      } else if (pair) {
        AppendHex4(out, c);
        AppendHex4(out, text[i + 1]);
      } else {
        // JSON readers refuse an unpaired surrogate escape: the file would not open again.
        AppendHex4(out, c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c);
      }
      i += n - 1;
    }
  }
  out.push_back('"');
}

}  // namespace kvl
