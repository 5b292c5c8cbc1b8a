#include "server/json_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <deque>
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
// well-formed value nested no deeper than kMaxJsonDepth. It counts the
// members of each object, in the order the objects open, so that the
// builder makes room for them at once.
class TShapeCheck : public nlohmann::json_sax<TJson> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    open_.push_back(counts_.size());
    counts_.push_back(0);
    return ++depth_ <= kMaxJsonDepth;
  }
  bool key(string_t&) override { return ++counts_[open_.back()], true; }
  bool end_object() override {
    open_.pop_back();
    return --depth_, true;
  }
  bool start_array(std::size_t) override { return ++depth_ <= kMaxJsonDepth; }
  bool end_array() override { return --depth_, true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  // The member counts of the objects, in the order they open.
  const std::vector<std::size_t>& Counts() const { return counts_; }

 private:
  std::size_t depth_ = 0;
  std::vector<std::size_t> counts_;
  std::vector<std::size_t> open_;  // the open objects' places in counts_
};

using TMembers = TJson::object_t::Container;

// The names of one open object's members: an open-addressing table of
// their positions in the object's list, placed by a hash of the name under
// this process's random key (keyed_hash.h), so names made to share one
// value of the standard library's fixed-seed string hash spread like any
// others. A slot holds the hash's upper 32 bits and the position plus one
// (0: empty); the names themselves stay in the list alone.
class TNameIndex {
 public:
  // Empty, with room for `count` names.
  void Clear(std::size_t count) {
    size_t size = 16;
    while (size < count * 2) size *= 2;
    slots_.assign(size, 0);
    used_ = 0;
  }
  // True when the object has no member named `name` yet; the name is then
  // recorded as the member at position members.size(), which the caller
  // appends.
  bool Add(const TMembers& members, const std::string& name) {
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    const auto hash = static_cast<uint32_t>(KeyedHash(name) >> 32);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const uint64_t slot = slots_[i];
      if (slot == 0) {
        slots_[i] = (uint64_t{hash} << 32) | (members.size() + 1);
        ++used_;
        return true;
      }
      if ((slot >> 32) == hash && members[(slot & 0xFFFFFFFF) - 1].first == name) return false;
    }
  }

 private:
  void Grow() {
    std::vector<uint64_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, 0);
    const size_t mask = slots_.size() - 1;
    for (const uint64_t slot : old) {
      if (slot == 0) continue;
      size_t i = (slot >> 32) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<uint64_t> slots_;
  size_t used_ = 0;
};

// Builds the value from parser events; a repeated member name keeps the
// first member, later ones go to a sink and are dropped. Each object's list
// gets room for its members when it opens (the counts of TShapeCheck: the
// list holds its names as const strings, which growth would copy with the
// values), the positions of their names go into a TNameIndex and the
// members are appended straight to the list, so an object of many members
// costs no more than an array of as many values (the ordered object's own
// look-up walks the list).
class TDomBuilder : public nlohmann::json_sax<TJson> {
 public:
  // `counts`: the member counts of TShapeCheck over the same text.
  TDomBuilder(TJson& root, const std::vector<std::size_t>& counts)
      : root_(root), counts_(counts) {}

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
    TJson* object = Add(TJson::object());
    const std::size_t count = objects_ < counts_.size() ? counts_[objects_] : 0;
    ++objects_;
    static_cast<TMembers&>(object->get_ref<TJson::object_t&>()).reserve(count);
    Open(object, count);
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
    Open(Add(TJson::array()), 0);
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
  void Open(TJson* value, std::size_t members) {
    stack_.push_back(value);
    if (names_.size() < stack_.size()) names_.resize(stack_.size());
    if (value->is_object()) names_[stack_.size() - 1].Clear(members);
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
    auto& members = static_cast<TMembers&>(parent.get_ref<TJson::object_t&>());
    if (!names_[stack_.size() - 1].Add(members, key_)) {
      sink_.push_back(std::move(value));
      return &sink_.back();
    }
    members.emplace_back(std::move(key_), std::move(value));
    return &members.back().second;
  }

  TJson& root_;
  std::vector<TJson*> stack_;
  const std::vector<std::size_t>& counts_;
  std::size_t objects_ = 0;  // objects opened so far
  // The member names of each open object, by its level in stack_ (an open
  // array leaves its level unused).
  std::vector<TNameIndex> names_;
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

TJsonObjectShape::TJsonObjectShape(std::vector<std::string> members)
    : members_(std::move(members)), judgesMembers_(true) {
  for (const std::string& member : members_) longest_ = std::max(longest_, member.size());
}

bool TJsonObjectShape::KeyByte(char c, bool escaped) {
  if (hexLeft_ > 0) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return false;
    code_ = code_ * 16 + static_cast<unsigned>(digit);
    if (--hexLeft_ > 0) return true;
    // No member's name holds a letter beyond ASCII.
    if (code_ >= 0x80) return false;
    c = static_cast<char>(code_);
  } else if (escaped) {
    switch (c) {
      case 'u':
        hexLeft_ = 4;
        code_ = 0;
        return true;
      case '"': case '\\': case '/': break;
      case 'b': c = '\b'; break;
      case 'f': c = '\f'; break;
      case 'n': c = '\n'; break;
      case 'r': c = '\r'; break;
      case 't': c = '\t'; break;
      default: return false;
    }
  }
  key_ += c;
  return key_.size() <= longest_;
}

bool TJsonObjectShape::KeyEnd() {
  inKey_ = false;
  expectKey_ = false;
  if (hexLeft_ > 0) return false;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (members_[i] != key_) continue;
    const uint64_t bit = i < 64 ? uint64_t{1} << i : 0;
    if ((seen_ & bit) != 0) return false;
    seen_ |= bit;
    return true;
  }
  return false;
}

bool TJsonObjectShape::Take(std::string_view piece) {
  static constexpr char kBom[] = "\xEF\xBB\xBF";
  if (refused_) return false;
  if (ended_) return true;
  if (piece.empty()) {
    // Whole: an object opened and not closed, or a mark cut short, is no
    // object; nothing but blanks is no text at all.
    if (bom_ > 0 || (started_ && !closed_)) return Refuse();
    return true;
  }
  for (const char c : piece) {
    const std::size_t at = offset_++;
    const auto byte = static_cast<unsigned char>(c);
    if (inString_) {
      if (escaped_) {
        escaped_ = false;
        if (inKey_ && !KeyByte(c, true)) return Refuse();
      } else if (inKey_ && hexLeft_ > 0) {
        if (!KeyByte(c, false)) return Refuse();
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        inString_ = false;
        if (inKey_ && !KeyEnd()) return Refuse();
      } else if (inKey_ && !KeyByte(c, false)) {
        return Refuse();
      }
      continue;
    }
    if (!started_) {
      // Before the object: blanks, and byte order marks where the reading
      // skips them: one at the very start (cut off with the body's), then
      // one more before the text (the parser's own).
      if (bom_ > 0) {
        if (c != kBom[bom_]) return Refuse();
        if (++bom_ == 3) bom_ = 0, ++boms_;
        continue;
      }
      if (c == kBom[0]) {
        if (boms_ == 2 || (boms_ == 1 && !firstBomAtStart_)) return Refuse();
        if (boms_ == 0) firstBomAtStart_ = at == 0;
        bom_ = 1;
        continue;
      }
      if (byte <= ' ') continue;
      if (c != '{') return Refuse();
      started_ = true;
      depth_ = 1;
      expectKey_ = judgesMembers_;
      continue;
    }
    if (closed_) {
      // The parser reads a NUL byte as the text's end: nothing after it is
      // read.
      if (c == '\0') return ended_ = true, true;
      if (byte <= ' ') continue;
      return Refuse();
    }
    if (byte <= ' ') continue;
    switch (c) {
      case '"':
        inString_ = true;
        if (expectKey_ && depth_ == 1) {
          inKey_ = true;
          key_.clear();
        }
        break;
      case ',':
        if (judgesMembers_ && depth_ == 1) expectKey_ = true;
        break;
      case '{':
      case '[':
        // A member's value of an object or an array: no request's.
        if (judgesMembers_ && depth_ == 1) return Refuse();
        if (++depth_ > kMaxJsonDepth) return Refuse();
        if (c == '[')
          arrays_ |= uint64_t{1} << (depth_ - 1);
        else
          arrays_ &= ~(uint64_t{1} << (depth_ - 1));
        break;
      case '}':
      case ']':
        if (((arrays_ >> (depth_ - 1)) & 1) != (c == ']' ? 1u : 0u)) return Refuse();
        if (--depth_ == 0) closed_ = true;
        break;
      default:
        break;
    }
  }
  return true;
}

bool TryParseJson(std::string_view text, TJson& value) {
  TShapeCheck shape;
  if (!TJson::sax_parse(text.begin(), text.end(), &shape)) return false;
  TJson result;
  TDomBuilder builder(result, shape.Counts());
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
