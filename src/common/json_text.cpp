/*
 * Reads JSON text into a JsonValue tree and writes JSON string literals. ParseJson first masks
 * lone surrogate escapes, since the parser would refuse them, and records the real content of
 * those strings by ordinal; TreeBuilder then receives the parser's events and puts the recorded
 * content back while it builds the tree. This works only while both passes count strings and keys
 * in the same order. In the tree a lone surrogate travels as three bytes, which AsU16Text turns
 * back into one UTF-16 unit.
 */
#include "common/json_text.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "common/text_codec.h"

namespace kvl {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The unit of a \uXXXX escape at s[i], or -1 when there is none.
int EscapeUnit(std::string_view s, std::size_t i) {
  // The length test comes first because callers pass positions beyond the end when they look for a
  // second escape after the one at hand.
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    int h = HexValue(s[k]);
    if (h < 0) return -1;
    // Each digit shifts the earlier ones up by four bits: D83D runs through 13, 216 and 3459 to
    // 55357, which is 0xD83D.
    v = v * 16 + h;
  }
  return v;
}

bool IsHigh(int u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(int u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Content of a string token (the text between its quotes) that the parser
// has already accepted apart from its lone surrogates.
std::string DecodeStringToken(std::string_view body) {
  std::string out;
  for (std::size_t i = 0; i < body.size();) {
    // A backslash with nothing after it is copied as it stands, so body[i + 1] below is always in
    // range.
    if (body[i] != '\\' || i + 1 >= body.size()) {
      out.push_back(body[i++]);
      continue;
    }
    const char e = body[i + 1];
    if (e != 'u') {
      switch (e) {
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        default: out.push_back(e); break;  // quote, backslash, slash
      }
      i += 2;
      continue;
    }
    const int u = EscapeUnit(body, i);
    const int next = EscapeUnit(body, i + 6);
    if (IsHigh(u) && IsLow(next)) {
      AppendUtf8(out, 0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (static_cast<uint32_t>(next) - 0xDC00));
      i += 12;
    } else {
      AppendUtf8(out, static_cast<uint32_t>(u < 0 ? 0xFFFD : u));
      i += 6;
    }
  }
  return out;
}

// nlohmann-json refuses lone surrogate escapes, which our files may hold (one
// escape per UTF-16 unit). Each one is masked as \uFFFD (same length) for the
// parser, and the token's true content is kept by its ordinal among all string
// tokens, keys included, which the parser reports in the same order.
void MaskLoneSurrogates(std::string_view text, std::string& masked, std::map<std::size_t, std::string>& tokens) {
  std::size_t ordinal = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    if (text[i] != '"') {
      ++i;
      continue;
    }
    const std::size_t start = ++i;
    while (i < n && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
    // An escape skips two bytes, so a text that ends in a backslash can leave i one past n; the
    // clamp keeps the substr length right. The parser reports the unterminated string later.
    const std::size_t end = i < n ? i : n;
    const std::string_view body = text.substr(start, end - start);
    bool lone = false;
    for (std::size_t j = 0; j < body.size();) {
      if (body[j] != '\\') {
        ++j;
        continue;
      }
      const int u = EscapeUnit(body, j);
      if (u < 0) {
        j += 2;
        continue;
      }
      if (IsHigh(u) && IsLow(EscapeUnit(body, j + 6))) {
        j += 12;
        continue;
      }
      if (IsHigh(u) || IsLow(u)) {
        // The copy is made only at the first lone surrogate. Scanning and decoding continue on
        // text, not on masked, so the original escapes stay readable, and the equal length keeps
        // start + j valid in both.
        if (masked.empty()) masked.assign(text);
        lone = true;
        masked.replace(start + j, 6, "\\uFFFD");
      }
      j += 6;
    }
    if (lone) tokens[ordinal] = DecodeStringToken(body);
    // Strings without a lone surrogate are counted too, because TreeBuilder::Token advances its
    // own ordinal for every string and key.
    ++ordinal;
    ++i;
  }
}

// Receives the parser's events and builds the tree under root. A handler that returns false stops
// the parse, and ParseJson then reads the reason from error. The root and the token map are held
// by reference and must outlive the builder.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  TreeBuilder(JsonValue& root, std::size_t maxValues, const std::map<std::size_t, std::string>& tokens)
      : root_(root), maxValues_(maxValues), tokens_(tokens) {}

  bool null() override { return Add(JsonValue{}); }
  bool boolean(bool v) override {
    JsonValue j;
    j.kind = JsonValue::Kind::Boolean;
    j.boolean = v;
    return Add(std::move(j));
  }
  bool number_integer(number_integer_t v) override { return Number(std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return Number(std::to_string(v)); }
  // The value is ignored in favour of the source text, so 1.50 stays "1.50" instead of being
  // reformatted.
  bool number_float(number_float_t, const string_t& s) override { return Number(s); }
  bool string(string_t& s) override {
    JsonValue j;
    j.kind = JsonValue::Kind::String;
    j.text = Token(s);
    return Add(std::move(j));
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return Open(JsonValue::Kind::Object); }
  bool key(string_t& k) override {
    // The key waits here until Place moves it into the member. That happens before a nested object
    // can report its own first key, so one pending key is enough for any depth.
    pendingKey_ = Token(k);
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
  std::string Token(string_t& s) {
    // Must run exactly once per string or key event, or all later lookups would be off by one.
    // Only masked tokens are in the map; others keep the parser's text.
    auto it = tokens_.find(ordinal_++);
    return it == tokens_.end() ? std::move(s) : it->second;
  }
  // Moves the value to its final place, which is the root, a new member or a new array item, and
  // returns its address there so that Open can keep it on the stack.
  JsonValue* Place(JsonValue&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    JsonValue* parent = stack_.back();
    if (parent->kind == JsonValue::Kind::Object) {
      parent->members.push_back(JsonMember{std::move(pendingKey_), std::move(v)});
      return &parent->members.back().second;
    }
    parent->items.push_back(std::move(v));
    return &parent->items.back();
  }
  bool Count() {
    // Containers count as one value each and keys do not count. With a limit of 2, [1,2] is
    // refused at its second number.
    if (++values_ <= maxValues_) return true;
    error = kJsonTooManyValues;
    return false;
  }
  bool Add(JsonValue&& v) {
    if (!Count()) return false;
    Place(std::move(v));
    return true;
  }
  bool Open(JsonValue::Kind kind) {
    // The stack holds the containers already open, so 256 levels are accepted and the 257th is
    // refused before anything is added.
    if (static_cast<int>(stack_.size()) >= kMaxJsonDepth) {
      error = "JSON nesting is too deep";
      return false;
    }
    if (!Count()) return false;
    JsonValue j;
    j.kind = kind;
    // The stack needs the address inside the tree, not that of the local j, because later children
    // are added through it.
    stack_.push_back(Place(std::move(j)));
    return true;
  }

  JsonValue& root_;
  // Pointers stay valid: only the innermost open container grows.
  std::vector<JsonValue*> stack_;
  std::string pendingKey_;
  std::size_t maxValues_;
  std::size_t values_ = 0;
  const std::map<std::size_t, std::string>& tokens_;
  std::size_t ordinal_ = 0;
};

void AppendHex4(std::string& out, unsigned v) {
  // Six characters and the terminating zero need seven bytes; the mask holds the number to four
  // digits.
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04X", v & 0xFFFF);
  out += buf;
}

}  // namespace

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const JsonValue&) = default;
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
JsonValue::~JsonValue() = default;

const JsonValue* JsonValue::Find(std::string_view key) const {
  // Scanning in file order makes the first of duplicate keys win. Values that are not objects have
  // no members and give nullptr.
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

std::u16string JsonValue::AsU16Text() const {
  if (kind != Kind::String && kind != Kind::Number) return Utf8ToUtf16(AsText());
  const std::string& t = text;
  // Lone surrogates are the only ED A0..BF sequences the tree holds.
  if (t.find('\xED') == std::string::npos) return Utf8ToUtf16(t);
  std::u16string out;
  std::size_t from = 0;
  for (std::size_t i = 0; i + 2 < t.size(); ++i) {
    const auto b0 = static_cast<uint8_t>(t[i]), b1 = static_cast<uint8_t>(t[i + 1]),
               b2 = static_cast<uint8_t>(t[i + 2]);
    if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || (b2 & 0xC0) != 0x80) continue;
    // The ordinary text before the surrogate is converted separately. Passed through Utf8ToUtf16,
    // the three surrogate bytes would each become U+FFFD.
    out += Utf8ToUtf16(std::string_view(t).substr(from, i - from));
    // Rebuilds the unit from its low twelve bits: ED A0 80 gives 0xD000 | 0x800 | 0 = 0xD800, and
    // ED BF BF gives 0xDFFF.
    out.push_back(static_cast<char16_t>(0xD000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F)));
    i += 2;
    from = i + 1;
  }
  out += Utf8ToUtf16(std::string_view(t).substr(from));
  return out;
}

std::string JsonValue::MemberText(std::string_view key) const {
  // A missing key and an empty string give the same result; callers that must tell them apart use
  // Find.
  const JsonValue* v = Find(key);
  return v ? v->AsText() : std::string();
}

std::u16string JsonValue::MemberU16Text(std::string_view key) const {
  const JsonValue* v = Find(key);
  return v ? v->AsU16Text() : std::u16string();
}

bool ParseJson(std::string_view utf8, JsonValue& out, std::string& error, std::size_t maxValues) {
  std::string masked;
  std::map<std::size_t, std::string> tokens;
  if (utf8.find("\\u") != std::string_view::npos) MaskLoneSurrogates(utf8, masked, tokens);
  const std::string_view text = tokens.empty() ? utf8 : std::string_view(masked);
  // The tree is built in a local and moved out only on success, so a failed parse leaves out
  // unchanged.
  JsonValue root;
  TreeBuilder builder(root, maxValues, tokens);
  bool ok = false;
  try {
    // The last argument makes the parser strict: anything but whitespace after the value is an
    // error.
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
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
  const char16_t* src = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A run of characters written as themselves goes in at once: files may
    // hold megabytes of text.
    std::size_t run = 0;
    while (i + run < text.size() && src[i + run] >= 0x20 && src[i + run] < 0x7F && src[i + run] != u'"' &&
           src[i + run] != u'\\' && src[i + run] != u'/')
      ++run;
    if (run > 0) {
      const std::size_t at = out.size();
      out.resize(at + run);
      char* dst = out.data() + at;
      for (std::size_t k = 0; k < run; ++k) dst[k] = static_cast<char>(src[i + k]);
      i += run;
      // When the run reached the end there is no character left to escape, and text[i] would be
      // out of range.
      if (i == text.size()) break;
    }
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
      // Only U+007F gets here; the run or the switch has taken the other characters from 0x20 up.
      out.push_back(static_cast<char>(c));
    } else {
      std::size_t n = 1;
      const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                        text[i + 1] <= 0xDFFF;
      if (pair) n = 2;
      const bool lone = !pair && c >= 0xD800 && c <= 0xDFFF;
      if (!asciiOnly && !lone) {
        out += Utf16ToUtf8(text.substr(i, n));
      } else if (pair) {
        AppendHex4(out, c);
        AppendHex4(out, text[i + 1]);
      } else {
        AppendHex4(out, c);  // a lone surrogate keeps its unit; UTF-8 has no form for it
      }
      // Steps over the low half of a pair; the loop's own increment covers the first unit.
      i += n - 1;
    }
  }
  out.push_back('"');
}

}  // namespace kvl
