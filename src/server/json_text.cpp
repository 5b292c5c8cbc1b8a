#include "server/json_text.h"

#include <charconv>
#include <cstring>
#include <cmath>
#include <deque>
#include <unordered_set>
#include <vector>

#include "platform/keyed_hash.h"
#include "platform/text.h"

namespace trelvik {
namespace {

// A number read from text is kept as a binary value of this subtype holding
// the number's characters; parsing never produces binary values otherwise.
constexpr std::uint64_t kRawNumberSubtype = 0x4E;
// Text written by TJsonWriter (RawJson) is kept the same way.
constexpr std::uint64_t kRawTextSubtype = 0x4A;

TJson RawNumber(std::string_view text) {
  return TJson::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kRawNumberSubtype);
}

bool IsRaw(const TJson& value, std::uint64_t subtype) {
  return value.is_binary() && value.get_binary().has_subtype() &&
         value.get_binary().subtype() == subtype;
}

bool IsRawNumber(const TJson& value) { return IsRaw(value, kRawNumberSubtype); }

// Nesting past this (the outermost value is level 1) is refused.
constexpr std::size_t kMaxJsonDepth = 64;

// Walks the parser events without building anything: the text is one
// well-formed value nested no deeper than kMaxJsonDepth.
class TShapeCheck : public nlohmann::json_sax<TJson> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return ++depth_ <= kMaxJsonDepth; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return --depth_, true; }
  bool start_array(std::size_t) override { return ++depth_ <= kMaxJsonDepth; }
  bool end_array() override { return --depth_, true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  std::size_t depth_ = 0;
};

// Builds the value from parser events; a repeated member name keeps the
// first member, later ones go to a sink and are dropped. Each open object
// keeps the names it holds in a hash set and its members are appended
// straight to its list, so an object of many members costs no more than an
// array of as many values (the ordered object's own look-up walks the list).
// The set hashes with this process's random key (keyed_hash.h): names made
// to share one value of the standard library's fixed-seed string hash land
// in buckets of their own like any others.
class TDomBuilder : public nlohmann::json_sax<TJson> {
 public:
  explicit TDomBuilder(TJson& root) : root_(root) {}

  bool null() override { return Add(nullptr) != nullptr; }
  bool boolean(bool v) override { return Add(v) != nullptr; }
  bool number_integer(number_integer_t v) override { return Add(RawNumber(std::to_string(v))) != nullptr; }
  bool number_unsigned(number_unsigned_t v) override {
    return Add(RawNumber(std::to_string(v))) != nullptr;
  }
  bool number_float(number_float_t, const string_t& text) override {
    return Add(RawNumber(text)) != nullptr;
  }
  bool string(string_t& v) override { return Add(std::move(v)) != nullptr; }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    Open(Add(TJson::object()));
    return true;
  }
  bool key(string_t& v) override {
    key_ = std::move(v);
    return true;
  }
  bool end_object() override {
    Close();
    return true;
  }
  bool start_array(std::size_t) override {
    Open(Add(TJson::array()));
    return true;
  }
  bool end_array() override {
    Close();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  void Open(TJson* value) {
    stack_.push_back(value);
    if (names_.size() < stack_.size()) names_.resize(stack_.size());
    names_[stack_.size() - 1].clear();
  }
  void Close() { stack_.pop_back(); }

  TJson* Add(TJson value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    TJson& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    if (!names_[stack_.size() - 1].insert(key_).second) {
      sink_.push_back(std::move(value));
      return &sink_.back();
    }
    auto& members = static_cast<TJson::object_t::Container&>(parent.get_ref<TJson::object_t&>());
    members.emplace_back(std::move(key_), std::move(value));
    return &members.back().second;
  }

  TJson& root_;
  std::vector<TJson*> stack_;
  // The member names of each open object, by its level in stack_.
  std::vector<std::unordered_set<std::string, TKeyedTextHash>> names_;
  std::string key_;
  std::deque<TJson> sink_;
};

// True when every byte is printable ASCII other than the quotation mark and
// the backslash: the text goes out as it is.
bool IsPlainAscii(std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E || c == '"' || c == '\\') return false;
  }
  return true;
}

// Appends `before`, the text in quotation marks, then `after` (each of
// `before` and `after` a character or none), growing the string once.
void AppendQuoted(std::string& out, char before, std::string_view text, char after) {
  const size_t at = out.size();
  out.resize(at + text.size() + 2 + (before ? 1 : 0) + (after ? 1 : 0));
  char* p = out.data() + at;
  if (before) *p++ = before;
  *p++ = '"';
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  p += text.size();
  *p++ = '"';
  if (after) *p = after;
}

void WriteString(std::string_view raw, std::string& out) {
  if (IsPlainAscii(raw)) {
    AppendQuoted(out, 0, raw, 0);
    return;
  }
  std::string repaired;
  if (!IsValidUtf8(raw)) repaired = Utf32ToUtf8(Utf8ToUtf32(raw));
  const std::string_view text = repaired.empty() ? raw : repaired;
  out += '"';
  // Runs of characters written as they are go out in one piece.
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) continue;
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        // Raw control characters are not allowed inside a JSON string.
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[(c >> 4) & 0x0F];
        out += kHex[c & 0x0F];
      }
    }
  }
  out.append(text.substr(run));
  out += '"';
}

void WriteFloat(double value, std::string& out) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  const std::string_view text(buf, static_cast<size_t>(end - buf));
  out += text;
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void WriteInt(int64_t value, std::string& out) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, static_cast<size_t>(end - buf));
}

void Write(const TJson& value, std::string& out) {
  switch (value.type()) {
    case TJson::value_t::null: out += "null"; break;
    case TJson::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case TJson::value_t::number_integer:
      WriteInt(value.get<TJson::number_integer_t>(), out);
      break;
    case TJson::value_t::number_unsigned:
      out += std::to_string(value.get<TJson::number_unsigned_t>());
      break;
    case TJson::value_t::number_float: WriteFloat(value.get<double>(), out); break;
    case TJson::value_t::string: WriteString(value.get_ref<const std::string&>(), out); break;
    case TJson::value_t::binary:
      if (IsRawNumber(value) || IsRaw(value, kRawTextSubtype)) {
        const auto& bytes = value.get_binary();
        out.append(bytes.begin(), bytes.end());
      } else {
        out += "null";
      }
      break;
    case TJson::value_t::array: {
      out += '[';
      bool first = true;
      for (const TJson& item : value) {
        if (!first) out += ',';
        first = false;
        Write(item, out);
      }
      out += ']';
      break;
    }
    case TJson::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [name, item] : value.items()) {
        if (!first) out += ',';
        first = false;
        WriteString(name, out);
        out += ':';
        Write(item, out);
      }
      out += '}';
      break;
    }
    case TJson::value_t::discarded: out += "null"; break;
  }
}

}  // namespace

bool TryParseJson(std::string_view text, TJson& value) {
  TShapeCheck shape;
  if (!TJson::sax_parse(text.begin(), text.end(), &shape)) return false;
  TJson result;
  TDomBuilder builder(result);
  if (!TJson::sax_parse(text.begin(), text.end(), &builder)) return false;
  value = std::move(result);
  return true;
}

std::string WriteJson(const TJson& value) {
  std::string out;
  Write(value, out);
  return out;
}

TJson RawJson(std::string text) {
  return TJson::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kRawTextSubtype);
}

void TJsonWriter::Separate() {
  if (comma_) out_ += ',';
  comma_ = true;
}

TJsonWriter& TJsonWriter::BeginObject() {
  Separate();
  out_ += '{';
  comma_ = false;
  return *this;
}

TJsonWriter& TJsonWriter::EndObject() {
  out_ += '}';
  comma_ = true;
  return *this;
}

TJsonWriter& TJsonWriter::BeginArray() {
  Separate();
  out_ += '[';
  comma_ = false;
  return *this;
}

TJsonWriter& TJsonWriter::EndArray() {
  out_ += ']';
  comma_ = true;
  return *this;
}

TJsonWriter& TJsonWriter::Key(std::string_view name) {
  if (IsPlainAscii(name)) {
    AppendQuoted(out_, comma_ ? ',' : 0, name, ':');
  } else {
    Separate();
    WriteString(name, out_);
    out_ += ':';
  }
  comma_ = false;  // the member's value follows without a comma
  return *this;
}

TJsonWriter& TJsonWriter::String(std::string_view text) {
  if (IsPlainAscii(text)) {
    AppendQuoted(out_, comma_ ? ',' : 0, text, 0);
    comma_ = true;
    return *this;
  }
  Separate();
  WriteString(text, out_);
  return *this;
}

TJsonWriter& TJsonWriter::Int(int64_t value) {
  Separate();
  WriteInt(value, out_);
  return *this;
}

TJsonWriter& TJsonWriter::Bool(bool value) {
  Separate();
  out_ += value ? "true" : "false";
  return *this;
}

TJsonWriter& TJsonWriter::Float(double value) {
  Separate();
  WriteFloat(value, out_);
  return *this;
}

TJsonWriter& TJsonWriter::Number(std::string_view text) {
  Separate();
  out_ += text;
  return *this;
}

TJsonWriter& TJsonWriter::Value(const TJson& value) {
  Separate();
  Write(value, out_);
  return *this;
}

bool JsonIsNumber(const TJson& value) { return value.is_number() || IsRawNumber(value); }

std::string JsonNumberText(const TJson& value) {
  if (IsRawNumber(value)) {
    const auto& bytes = value.get_binary();
    return std::string(bytes.begin(), bytes.end());
  }
  if (value.is_number()) return WriteJson(value);
  return {};
}

}  // namespace trelvik
