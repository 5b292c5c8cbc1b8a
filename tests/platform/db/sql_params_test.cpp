#include "platform/db/sql_params.h"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

struct ParseCase {
  const char* sql;
  const char* driverSql;
  std::vector<std::string> names;
  std::vector<int> occurrences;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.sql; }

class SqlParamsTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SqlParamsTest, FindsPlaceholdersOutsideLiteralsAndComments) {
  const ParseCase& c = GetParam();
  TDbParsedSql parsed = ParseSqlParams(c.sql);
  EXPECT_EQ(parsed.DriverSQL, c.driverSql);
  EXPECT_EQ(parsed.Names, c.names);
  EXPECT_EQ(parsed.Occurrences, c.occurrences);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SqlParamsTest,
    ::testing::Values(
        ParseCase{"SELECT 1", "SELECT 1", {}, {}},
        ParseCase{"SELECT * FROM t WHERE a = :a AND b = :b_2", "SELECT * FROM t WHERE a = ? AND b = ?",
                  {"a", "b_2"}, {0, 1}},
        // Repeated names, in another letter case, bind every occurrence.
        ParseCase{"UPDATE t SET x = :Id WHERE y = :id OR z = :ID", "UPDATE t SET x = ? WHERE y = ? OR z = ?",
                  {"Id"}, {0, 0, 0}},
        ParseCase{"VALUES(:a,:b,:a)", "VALUES(?,?,?)", {"a", "b"}, {0, 1, 0}},
        // String literals, with doubled quotes inside.
        ParseCase{"SELECT ':x', 'it''s :y', :z", "SELECT ':x', 'it''s :y', ?", {"z"}, {0}},
        // Quoted identifiers of each kind.
        ParseCase{"SELECT \"a:b\", [c:d], `e:f` FROM t WHERE k = :k",
                  "SELECT \"a:b\", [c:d], `e:f` FROM t WHERE k = ?", {"k"}, {0}},
        // Comments: a line comment ends at the line break.
        ParseCase{"SELECT :a -- :b\n, :c /* :d \n :e */ FROM t",
                  "SELECT ? -- :b\n, ? /* :d \n :e */ FROM t", {"a", "c"}, {0, 1}},
        // "::" is an operator, not a parameter, also when a name follows it.
        ParseCase{"SELECT x::int, :p::text", "SELECT x::int, ?::text", {"p"}, {0}},
        // A colon before a non-name character is left alone.
        ParseCase{"SELECT ':' || :a || ': '", "SELECT ':' || ? || ': '", {"a"}, {0}},
        // Names of Polish letters.
        ParseCase{"SELECT :ilość, :cena", "SELECT ?, ?", {"ilość", "cena"}, {0, 1}},
        // An unterminated literal or comment hides the rest of the text.
        ParseCase{"SELECT 'abc :x", "SELECT 'abc :x", {}, {}},
        ParseCase{"SELECT 1 /* :x", "SELECT 1 /* :x", {}, {}},
        // A single "-" or "/" starts no comment.
        ParseCase{"SELECT 5-:a/:b", "SELECT 5-?/?", {"a", "b"}, {0, 1}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace trelvik
