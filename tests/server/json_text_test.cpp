#include "server/json_text.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "server/json_fields.h"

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
  }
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

}  // namespace
}  // namespace trelvik
