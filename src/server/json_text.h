// JSON values of the terminal API: nlohmann's ordered_json (members keep
// their insertion order), read from request bodies and written as answer
// text in the system's one format.
//
// Written text is compact (no blanks or line breaks), members in insertion
// order; inside strings only the quotation mark, the backslash, backspace,
// form feed, line feed, carriage return and tab are escaped (\" \\ \b \f \n
// \r \t); the other control characters below U+0020 are written as \u00xx
// with lower-case hex digits (raw they would make the text invalid JSON);
// every other character, non-ASCII letters included, is written as it is,
// in UTF-8. Numbers with a fraction are
// written in general format with up to 15 significant digits and always
// with a decimal part ("3.0", "2.5").
//
// Read text keeps every number's own text ("2.50", "1e3"): a parsed number
// is held as a raw number (JsonIsNumber / JsonNumberText below) and written
// back exactly as it was read. Read numbers through the field helpers of
// json_fields.h, not with nlohmann's get<>(). Of members with the same name
// in one object the first one counts; the later ones are dropped.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

using TJson = nlohmann::ordered_json;

// Parses JSON text into `value`; false (and `value` unchanged) when the text
// is not one well-formed JSON value, invalid UTF-8 included, or when it nests
// arrays and objects more than 64 levels deep (the outermost value is level
// 1): that is found before anything is built. The cost grows with the
// length of the text alone, whatever its shape: member names are indexed
// by a hash keyed at random per process (platform/keyed_hash.h), so names
// made to share one value of the standard library's hash cost no more than
// any others.
bool TryParseJson(std::string_view text, TJson& value);

// Judges a text as it comes, piece by piece, whether it can still be one
// JSON object as the API reads a request body: a UTF-8 byte order mark at
// its very start cut off, the bytes up to ' ' at either end trimmed, then
// TryParseJson (which skips one more mark before the text, and reads a NUL
// byte after the value as the text's end). Take is false from the first
// byte where it cannot, and stays false: the first byte of substance other
// than "{" (a mark where none is skipped included), arrays and objects
// nested past the 64 levels TryParseJson takes, a bracket that closes what
// it did not open, anything after the object's end but blanks (up to a NUL
// byte, after which nothing counts); Take of an empty piece says the text
// is whole (an object not closed, or a mark cut short, is then refused; a
// text of nothing but blanks and marks is not). It looks at the structure
// alone: a text it lets through may still be malformed, but one it refuses
// never reads as an object, so a well-formed object is never refused.
// Constant memory, one pass.
//
// Made with the members a request may hold, it judges them too: a member
// whose name (as the reading decodes it, escapes included) is none of them,
// one that comes twice, and one whose value is an object or an array are
// refused from the byte where that shows (a name longer than every one
// given at once).
class TJsonObjectShape {
 public:
  TJsonObjectShape() = default;
  explicit TJsonObjectShape(std::vector<std::string> members);
  bool Take(std::string_view piece);

 private:
  bool Refuse() { return refused_ = true, false; }
  // A byte of a member's name at level 1 (`escaped`: the byte after a
  // backslash); false when the name cannot be one of the members.
  bool KeyByte(char c, bool escaped);
  // The member's name ended: whether it is one of the members, not seen
  // before.
  bool KeyEnd();

  std::size_t offset_ = 0;   // bytes taken
  std::size_t bom_ = 0;      // bytes of a byte order mark under way
  std::size_t boms_ = 0;     // marks before the object
  bool firstBomAtStart_ = false;
  std::size_t depth_ = 0;    // arrays and objects open
  uint64_t arrays_ = 0;      // bit d - 1: the level d opened is an array
  bool started_ = false;     // the object opened
  bool closed_ = false;      // the object closed
  bool inString_ = false;
  bool escaped_ = false;     // the byte before, in a string, was a backslash
  bool ended_ = false;       // a NUL byte after the object: the rest is not read
  bool refused_ = false;
  // The members judged: their names, the longest's length, and those seen.
  std::vector<std::string> members_;
  bool judgesMembers_ = false;
  std::size_t longest_ = 0;
  uint64_t seen_ = 0;
  bool expectKey_ = false;   // at level 1, before a member's name
  bool inKey_ = false;       // in a member's name at level 1
  std::string key_;          // the name so far, decoded
  int hexLeft_ = 0;          // digits of a \u escape still to come
  unsigned code_ = 0;        // the \u escape's value so far
};

// The value as compact text in the format above. Strings that are not
// well-formed UTF-8 are written with U+FFFD in place of the broken bytes.
std::string WriteJson(const TJson& value);

// A value holding JSON text already written (TJsonWriter): WriteJson writes
// it as it is. The text is not checked; it is one well-formed JSON value in
// the format above.
TJson RawJson(std::string text);

// Writes JSON text in the format above straight into a string, for answers
// whose value tree would be built only to be written. The caller writes a
// well-formed value: Key before each member of an object, every Begin closed
// by its End. Commas are put in by the writer.
//
//   TJsonWriter json;
//   json.BeginObject().Key("id").Int(7).Key("kod").String("A-01").EndObject();
//   json.Text();  // {"id":7,"kod":"A-01"}
class TJsonWriter {
 public:
  TJsonWriter& BeginObject();
  TJsonWriter& EndObject();
  TJsonWriter& BeginArray();
  TJsonWriter& EndArray();
  TJsonWriter& Key(std::string_view name);
  TJsonWriter& String(std::string_view text);
  TJsonWriter& Int(int64_t value);
  TJsonWriter& Bool(bool value);
  // A number with a fraction: "3.0", "2.5" (as WriteJson writes a double).
  TJsonWriter& Float(double value);
  // A number already written as text ("2.5"), put out as it is.
  TJsonWriter& Number(std::string_view text);
  // A value as WriteJson writes it.
  TJsonWriter& Value(const TJson& value);

  const std::string& Text() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  // Before a value or a member: the comma after the previous one.
  void Separate();

  std::string out_;
  bool comma_ = false;  // a value or member was written at this level
};

// True for a number: one built in code or one read from text.
bool JsonIsNumber(const TJson& value);
// A number read from text: that text; a number built in code: its text as
// WriteJson writes it; anything else: empty.
std::string JsonNumberText(const TJson& value);

}  // namespace trelvik
