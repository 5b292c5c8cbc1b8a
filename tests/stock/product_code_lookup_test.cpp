// Look-up by product code without regard to case through ranges of the code
// index: the answers of the full comparison, for codes the catalogue holds in
// any case.

#include <gtest/gtest.h>

#include "stock/product_repository.h"
#include "stock/product_repository_fixture.h"

namespace trelvik {
namespace {

using testing::RawProduct;

class CodeLookupTest : public testing::ProductRepositoryDb {
 protected:
  int Add(const std::string& code, int company = 1) {
    return AddProduct({.Company = company, .Code = code});
  }
  int Found(const std::string& code, int company = 1) {
    TProduct p;
    return Repo().FindByCode(company, code, p) ? p.Id : 0;
  }
};

TEST_F(CodeLookupTest, CodesAreFoundInAnyCaseThroughTheIndex) {
  const int polish = Add("ŁÓDŹ-Żółć");
  const int plain = Add("TOW-000123");
  const int kelvin = Add("\u212Aabel");  // written with the Kelvin sign
  const int longer = Add("ABCDEFGHIJKLMNOP-1");
  const int second = Add("abcdefghijklmnop-2");
  Add("tow-000123", 2);
  struct Case {
    const char* scanned;
    int product;
  };
  const Case cases[] = {
      {"łódź-żÓŁĆ", polish}, {"tow-000123", plain},           {"Tow-000123", plain},
      {"KABEL", kelvin},     {"kabel", kelvin},
      {"abcdefghijklmnop-1", longer}, {"ABCDEFGHIJKLMNOP-2", second}, {"TOW-00012", 0},
      {"tow-0001234", 0},    {"zzz", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Found(c.scanned), c.product) << c.scanned;
  // The scanned code's company only.
  EXPECT_NE(Found("TOW-000123", 2), plain);
}

TEST_F(CodeLookupTest, ExactCodeFirstThenTheLowestIdAmongCaseVariants) {
  const int lower = Add("abc-1");
  const int upper = Add("ABC-1");
  const int mixed = Add("Abc-1");
  EXPECT_EQ(Found("ABC-1"), upper);
  EXPECT_EQ(Found("Abc-1"), mixed);
  EXPECT_EQ(Found("aBC-1"), lower);
  Exec("DELETE FROM towar WHERE id = " + std::to_string(lower));
  EXPECT_EQ(Found("aBC-1"), upper);
}

TEST_F(CodeLookupTest, CodesWrittenByAnotherProgramAreFoundAtOnce) {
  Add("TOW-1");
  Exec("UPDATE towar SET kod = 'Nowy-Kod' WHERE kod = 'TOW-1'");
  EXPECT_NE(Found("NOWY-KOD"), 0);
  EXPECT_EQ(Found("tow-1"), 0);
}

}  // namespace
}  // namespace trelvik
