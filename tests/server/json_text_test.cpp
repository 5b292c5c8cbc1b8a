#include "server/json_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <set>
#include <vector>

#include "platform/keyed_hash.h"
#include "platform/text.h"
#include "server/http_types.h"
#include "server/json_fields.h"
#include "support/std_hash_collisions.h"

namespace trelvik {
namespace {

TEST(JsonWrite, WritesCompactTextWithTheMinimalEscapes) {
  TJson value = TJson::object();
  value["ok"] = true;
  value["dane"] = TJson::object();
  value["dane"]["zb"] = "ąę \"cyt\" \\ \b\f\n\r\t \x01\x1F\x7F / </script> \xF0\x9F\x98\x80";
  value["dane"]["lista"] = TJson::array({1, -2, nullptr, false});
  value["a"] = 3000000000u;
  EXPECT_EQ(WriteJson(value),
            "{\"ok\":true,\"dane\":{\"zb\":\"ąę \\\"cyt\\\" \\\\ \\b\\f\\n\\r\\t \\u0001\\u001f\x7F / "
            "</script> \xF0\x9F\x98\x80\",\"lista\":[1,-2,null,false]},\"a\":3000000000}");
}

TEST(JsonWrite, KeepsInsertionOrderOfMembers) {
  TJson value = TJson::object();
  value["z"] = 1;
  value["a"] = 2;
  value["m"] = TJson::object();
  EXPECT_EQ(WriteJson(value), "{\"z\":1,\"a\":2,\"m\":{}}");
  EXPECT_EQ(WriteJson(TJson::array()), "[]");
}

TEST(JsonWrite, ReplacesBrokenUtf8) {
  EXPECT_EQ(WriteJson(TJson("a\xC5")), "\"a\xEF\xBF\xBD\"");
}

// Every control character is written so that a strict parser reads the
// text back to the same string: a scanned GS1 code's group separator, a
// path holding a NUL.
TEST(JsonWrite, ControlCharactersBelowSpaceAreEscapedAndTheTextParsesStrictly) {
  std::string all;
  for (int c = 0; c < 0x20; ++c) all += static_cast<char>(c);
  TJson value = TJson::object();
  value[std::string("k\x1D")] = all;
  const std::string text = WriteJson(value);
  EXPECT_EQ(text.substr(0, 12), "{\"k\\u001d\":\"");
  EXPECT_NE(text.find("\\u0000\\u0001"), std::string::npos);
  EXPECT_NE(text.find("\\b\\t\\n\\u000b\\f\\r\\u000e"), std::string::npos);
  for (char c : text) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
  const auto strict = nlohmann::json::parse(text);  // raises on invalid JSON
  EXPECT_EQ(strict.at("k\x1D").get<std::string>(), all);
}

TEST(JsonWrite, BrokenUtf8InKeysAndValuesNeverReachesTheTextRaw) {
  TJson value = TJson::object();
  value["\xFF"] = std::string("\xC3\x28 \xED\xA0\x80 \xF8\x88\x80\x80\x80");
  const std::string text = WriteJson(value);
  EXPECT_TRUE(IsValidUtf8(text)) << text;
  EXPECT_EQ(text.substr(0, 7), "{\"\xEF\xBF\xBD\":");
  const auto strict = nlohmann::json::parse(text);
  EXPECT_EQ(strict.size(), 1u);
}

TEST(QtyJson, AlwaysWritesADecimalPart) {
  struct Case {
    int64_t raw;
    const char* text;
  } cases[] = {
      {30000, "3.0"},           {25000, "2.5"},        {0, "0.0"},
      {1, "0.0001"},            {-12345, "-1.2345"},   {1234567890123, "123456789.0123"},
      {9223372036854775807, "922337203685478.0"},  // 15 significant digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WriteJson(QtyJson(Currency::FromRaw(c.raw))), c.text);
    TJsonWriter writer;
    WriteQty(writer, Currency::FromRaw(c.raw));
    EXPECT_EQ(writer.Text(), c.text);
  }
}

// The writer makes a quantity's text from its ten-thousandths; it must be
// the text of the double QtyJson holds, up to the largest quantities and
// across the boundary where the general way takes over.
TEST(QtyJson, TheWriterWritesTheTextOfTheSameNumber) {
  std::vector<int64_t> raws;
  for (int64_t raw = -20000; raw <= 20000; ++raw) raws.push_back(raw);
  int64_t scale = 1;
  for (int power = 1; power <= 18; ++power) {
    scale *= 10;
    for (int64_t near = -3; near <= 3; ++near) {
      raws.push_back(scale + near);
      raws.push_back(-scale + near);
      raws.push_back(scale * 7 / 3 + near);
    }
  }
  uint64_t state = 88172645463325252u;  // xorshift: the same values every run
  for (int i = 0; i < 20000; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    raws.push_back(static_cast<int64_t>(state >> (i % 50 + 1)) * (i % 2 ? 1 : -1));
  }
  raws.push_back(std::numeric_limits<int64_t>::max());
  raws.push_back(std::numeric_limits<int64_t>::min() + 1);
  for (const int64_t raw : raws) {
    TJsonWriter writer;
    WriteQty(writer, Currency::FromRaw(raw));
    ASSERT_EQ(writer.Text(), WriteJson(QtyJson(Currency::FromRaw(raw)))) << raw;
  }
}

// Written straight, an answer is the text WriteJson makes of the same value
// built as a tree: commas, escapes, broken UTF-8 and a text written earlier.
TEST(JsonWriter, WritesWhatWriteJsonWritesOfTheSameValue) {
  TJson tree = TJson::object();
  tree["id"] = 7;
  tree["kod\""] = "ąę \"cyt\" \t\x01 a\xC5";
  tree["puste"] = TJson::array();
  tree["lista"] = TJson::array({TJson::object({{"a", true}, {"b", 2.5}}), TJson::object(), -3});
  tree["nic"] = nullptr;
  tree["wczesniej"] = RawJson("{\"x\":[1,2]}");
  TJsonWriter json;
  json.BeginObject();
  json.Key("id").Int(7);
  json.Key("kod\"").String("ąę \"cyt\" \t\x01 a\xC5");
  json.Key("puste").BeginArray().EndArray();
  json.Key("lista").BeginArray();
  json.BeginObject().Key("a").Bool(true).Key("b").Float(2.5).EndObject();
  json.BeginObject().EndObject();
  json.Int(-3);
  json.EndArray();
  json.Key("nic").Value(TJson(nullptr));
  json.Key("wczesniej").Value(RawJson("{\"x\":[1,2]}"));
  json.EndObject();
  EXPECT_EQ(json.Text(), WriteJson(tree));
  EXPECT_EQ(json.Text(),
            "{\"id\":7,\"kod\\\"\":\"ąę \\\"cyt\\\" \\t\\u0001 a\xEF\xBF\xBD\",\"puste\":[],"
            "\"lista\":[{\"a\":true,\"b\":2.5},{},-3],\"nic\":null,\"wczesniej\":{\"x\":[1,2]}}");
  EXPECT_FALSE(JsonIsNumber(RawJson("12")));
}

TEST(JsonParse, KeepsTheTextOfEveryNumber) {
  TJson value;
  ASSERT_TRUE(TryParseJson(R"({"a":2.50,"b":1e3,"c":-0.0,"d":12,"e":18446744073709551616})", value));
  EXPECT_EQ(WriteJson(value), R"({"a":2.50,"b":1e3,"c":-0.0,"d":12,"e":18446744073709551616})");
  EXPECT_TRUE(JsonIsNumber(value["a"]));
  EXPECT_EQ(JsonNumberText(value["b"]), "1e3");
  EXPECT_EQ(JsonNumberText(TJson(7)), "7");
  EXPECT_EQ(JsonNumberText(TJson("7")), "");
}

TEST(JsonParse, TheFirstOfRepeatedMembersCounts) {
  TJson value;
  ASSERT_TRUE(TryParseJson(R"({"a":"pierwszy","b":[1],"a":{"x":[2,3]},"c":1})", value));
  EXPECT_EQ(JsonStr(&value, "a", ""), "pierwszy");
  EXPECT_EQ(WriteJson(value), R"({"a":"pierwszy","b":[1],"c":1})");
}

TEST(JsonParse, RefusesWhatIsNotOneJsonValue) {
  TJson value = "unchanged";
  for (const char* text : {"", "{", "[1,]", "{\"a\":1}x", "'a'", "\"\xC5\"", "{a:1}", "NaN"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(TryParseJson(text, value));
  }
  EXPECT_EQ(value, "unchanged");
  ASSERT_TRUE(TryParseJson(" [1,\"x\"] ", value));
  EXPECT_TRUE(value.is_array());
  ASSERT_TRUE(TryParseJson("\"\\u0142\\n\"", value));
  EXPECT_EQ(value.get<std::string>(), "ł\n");
}

// `levels` arrays and objects, each inside the one before, alternating,
// with a number at the bottom.
std::string Nested(int levels) {
  std::string open, close;
  for (int level = 0; level < levels; ++level) {
    open += level % 2 ? "{\"a\":" : "[";
    close.insert(0, level % 2 ? "}" : "]");
  }
  return open + "1" + close;
}

TEST(JsonParse, NestingPastSixtyFourLevelsIsRefused) {
  struct Case {
    int levels;
    bool parses;
  } cases[] = {{1, true}, {63, true}, {64, true}, {65, false}, {100000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    TJson value = "unchanged";
    EXPECT_EQ(TryParseJson(Nested(c.levels), value), c.parses);
    if (!c.parses) {
      EXPECT_EQ(value, "unchanged");
    }
  }
  // Depth is counted down and up again: 64 levels twice side by side pass.
  TJson value;
  EXPECT_TRUE(TryParseJson("[" + Nested(63) + "," + Nested(63) + "]", value));
  // A bracket inside a string is no nesting.
  EXPECT_TRUE(TryParseJson("[\"" + std::string(100, '[') + "\"]", value));
}

TEST(JsonParse, AnObjectOfManyMembersKeepsTheFirstOfEachNameInOrder) {
  std::string text = "{";
  for (int i = 0; i < 90000; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"k5\":{\"k5\":[1]},\"k89999\":\"later\",\"last\":{\"k1\":2,\"k1\":3}}";
  TJson value;
  ASSERT_TRUE(TryParseJson(text, value));
  ASSERT_EQ(value.size(), 90001u);
  EXPECT_EQ(JsonStr(&value, "k5", ""), "5");
  EXPECT_EQ(JsonStr(&value, "k89999", ""), "89999");
  EXPECT_EQ(value.items().begin().key(), "k0");
  EXPECT_EQ(WriteJson(value["last"]), R"({"k1":2})");
  // Each object keeps its own names: a name of the outer object is new in an
  // inner one.
  ASSERT_TRUE(TryParseJson(R"({"a":1,"b":{"a":2,"b":{"a":3}}})", value));
  EXPECT_EQ(WriteJson(value), R"({"a":1,"b":{"a":2,"b":{"a":3}}})");
}

// Member names made to share one value of the standard library's string
// hash (its seed is fixed, so anyone can make them) are read as any others:
// the reader's index of names hashes them with the process's own key.
TEST(JsonParse, MemberNamesOfOneStdHashValueAreReadAsAnyOthers) {
  const std::vector<std::string> names = testing::StdHashCollidingTexts(300);
  const size_t shared = std::hash<std::string>{}(names[0]);
  std::set<uint64_t> keyed;
  for (const std::string& name : names) {
    ASSERT_EQ(name.size(), 16u);
    EXPECT_EQ(std::hash<std::string>{}(name), shared) << name;
    keyed.insert(KeyedHash(name));
  }
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  EXPECT_EQ(keyed.size(), names.size());  // one value each under the key

  std::string text = "{";
  for (size_t i = 0; i < names.size(); ++i) text += "\"" + names[i] + "\":" + std::to_string(i) + ",";
  const std::string once = text.substr(0, text.size() - 1) + "}";
  text += "\"" + names[7] + "\":\"drugi\"}";
  TJson value;
  ASSERT_TRUE(TryParseJson(text, value));
  ASSERT_EQ(value.size(), names.size());
  EXPECT_EQ(JsonStr(&value, names[7], ""), "7");
  EXPECT_EQ(JsonStr(&value, names[299], ""), "299");
  EXPECT_EQ(WriteJson(value), once);
}


// Fed in pieces of `piece` bytes: the end of the piece it refuses (the
// text's size + 1 when only its end refuses it; 0: never).
size_t ShapeRefusesAt(const std::string& text, size_t piece,
                      TJsonObjectShape shape = TJsonObjectShape()) {
  for (size_t at = 0; at < text.size(); at += piece) {
    const std::string_view part = std::string_view(text).substr(at, piece);
    if (!shape.Take(part)) return at + part.size();
  }
  return shape.Take({}) ? 0 : text.size() + 1;
}

// The shape of a body judged as it comes: refused from the byte where it
// can no longer be one JSON object (whatever pieces it comes in), never a
// text that reads as one; blanks and a byte order mark as a body is read.
TEST(JsonObjectShape, RefusesFromTheByteWhereTheTextCannotBeAnObject) {
  const std::string deep64 = "{\"a\":" + std::string(63, '[') + std::string(63, ']') + "}";
  const std::string deep65 = "{\"a\":" + std::string(64, '[');
  struct Case {
    std::string text;
    size_t refusedAt;  // 0: never; size + 1: at its end
  } cases[] = {
      {"{}", 0},
      {" \r\n\t{\"a\":[1,{\"b\":\"}]\\\"[\"}]} \x01\n", 0},
      {"\xEF\xBB\xBF {\"b\":2.50} ", 0},
      {"\xEF\xBB\xBF", 0},
      {"   ", 0},
      {"", 0},
      {deep64, 0},
      {"{\"a\":1,,]", 9},  // a bracket closing what it did not open
      {"{\"a\":[}", 7},
      {"[" + std::string(64006, '1'), 1},
      {"  \"x\"", 3},
      {"null", 1},
      {"\xEF\xBB{}", 3},  // a mark cut short
      {"\xEF\xBB", 3},
      {" \xEF\xBB\xBF{}", 0},  // the parser's own mark
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", 0},
      {" \xEF\xBB\xBF \xEF\xBB\xBF{}", 6},  // a second one not after the first at 0
      {"\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF{}", 7},
      {deep65, deep65.size()},
      {"{\"a\":1} x", 9},
      {"{}{}", 3},
      // The parser reads a NUL byte as the end of the text (found by the
      // fuzz target of the server's reading).
      {std::string("{\"a\":1}\n\0[x", 11), 0},
      {"{\"a\":\"}", 8},     // not closed: refused at its end
      {"{\"a\":[1]", 9},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, c.text.size() + 1}) {
      SCOPED_TRACE(c.text.substr(0, 40) + " in pieces of " + std::to_string(piece));
      // The piece holding the byte refused.
      const size_t end = c.refusedAt == 0 || c.refusedAt > c.text.size()
                             ? c.refusedAt
                             : std::min((c.refusedAt + piece - 1) / piece * piece, c.text.size());
      EXPECT_EQ(ShapeRefusesAt(c.text, piece), end);
    }
    // As the API reads a body.
    TWmsHttpRequest request;
    request.Body = c.text;
    const std::string text = Trim(RequestBodyText(request));
    TJson parsed;
    const bool object = text.empty() || (TryParseJson(text, parsed) && parsed.is_object());
    EXPECT_EQ(object, c.refusedAt == 0) << c.text.substr(0, 40);
  }
}

// Made with a request's members, the shape refuses an object holding
// another (its name decoded as the reading does), one twice, or one whose
// value is an object or an array, from the byte where that shows; a name
// longer than every member's at once.
TEST(JsonObjectShape, WithMembersRefusesAnObjectNoRequestCanBe) {
  const std::vector<std::string> members = {"urzadzenie", "nazwa"};
  struct Case {
    std::string text;
    size_t refusedAt;  // 0: never
  } cases[] = {
      {R"({"urzadzenie":"skaner-01","nazwa":"x"})", 0},
      {R"( { "nazwa" : 1 , "urzadzenie" : null } )", 0},
      {R"({"nazwa":"[{\"}","urzadzenie":true})", 0},
      {R"({"\u0075rzadzenie":"x","na\/zwa":1})", 32},  // "na/zwa" is none
      {R"({"\u0075rzadzenie":"x"})", 0},
      {"{}", 0},
      {R"({"a000000":0,"a000001":0})", 10},
      {R"({"urzadzenie1":0})", 13},
      {R"({"nazwa":1,"nazwa":2})", 18},
      {R"({"nazwa":[0]})", 10},
      {R"({"nazwa":{}})", 10},
      {R"({"naz\u0142a":1})", 11},
      {R"({"x\"y":1})", 7},
      {R"({"nazwa":1,"\q":1})", 14},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{1}, size_t{3}, c.text.size() + 1}) {
      SCOPED_TRACE(c.text + " in pieces of " + std::to_string(piece));
      const size_t end = c.refusedAt == 0
                             ? 0
                             : std::min((c.refusedAt + piece - 1) / piece * piece, c.text.size());
      EXPECT_EQ(ShapeRefusesAt(c.text, piece, TJsonObjectShape(members)), end);
    }
  }
  // A route that takes no member: only an empty object.
  EXPECT_EQ(ShapeRefusesAt(" {} ", 1, TJsonObjectShape(std::vector<std::string>{})), 0u);
  EXPECT_EQ(ShapeRefusesAt(R"({"a":1})", 1, TJsonObjectShape(std::vector<std::string>{})), 3u);
}

}  // namespace
}  // namespace trelvik
