// Location import from delimited text.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "wms_fixture.h"

namespace trelvik {
namespace {

using ::testing::ElementsAre;
using testing::WmsDb;
using testing::WmsErrorOf;

TEST(WmsImportLine, QuotesSeparatorsAndTrimming) {
  using V = std::vector<std::string>;
  struct Case {
    const char* line;
    char separator;
    V fields;
  };
  // Inside quotes the separator is data and a doubled quote stands for one; a quote never closed
  // runs to the end of the line without an error. An empty line still gives one empty field, and a
  // trailing separator adds another.
  const Case cases[] = {
      {"A-01; S1 ;123;4", ';', V{"A-01", "S1", "123", "4"}},
      {"\"A;01\";x", ';', V{"A;01", "x"}},
      {"\"say \"\"hi\"\"\";y", ';', V{"say \"hi\"", "y"}},
      {"ab\"c;d\"e;f", ';', V{"abc;de", "f"}},  // a quote inside a field starts quoting
      {"A-01;", ';', V{"A-01", ""}},
      {"", ',', V{""}},
      {"\"open;end", ';', V{"open;end"}},
      {"a\tb,c", '\t', V{"a", "b,c"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TWmsRepository::SplitImportLine(c.line, c.separator), c.fields) << c.line;
}

class WmsImport : public WmsDb {
 protected:
  int Import(const std::string& text) {
    return Wms().ImportLocations(1, 0, text, "Jan", skipped_, errors_);
  }
  std::vector<std::string> Codes() {
    std::vector<std::string> codes;
    for (const TWmsLocation& l : Wms().GetLocations(1, 0, true)) codes.push_back(l.Code);
    return codes;
  }
  // Both lists begin with a stale entry, so a test that finds them empty also shows that the
  // import clears them.
  std::vector<std::string> skipped_{"stare"};
  std::vector<std::string> errors_{"stare"};
};

TEST_F(WmsImport, HeaderOnTheFirstLineAndSemicolons) {
  const TWmsZone zone = SaveZone("S1");
  // Three lines give two locations, as the header is not counted. The zone s1 finds S1 whatever
  // the case, and the quotes keep the semicolon inside the address.
  EXPECT_EQ(Import("Adres;Strefa;Kod;Kolejnosc\r\nA-01;s1;111;3\r\n\"B;02\";;;\n"), 2);
  EXPECT_TRUE(errors_.empty());
  EXPECT_TRUE(skipped_.empty());
  TWmsLocation a;
  ASSERT_TRUE(Wms().FindLocationByCode(1, 0, "111", a));
  EXPECT_EQ(a.Code, "A-01");
  EXPECT_EQ(a.ZoneId, zone.Id);
  EXPECT_EQ(a.PickOrder, 3);
  EXPECT_TRUE(a.Active);
  // A missing pick order counts as 0, which puts B;02 ahead of A-01 with its 3.
  EXPECT_THAT(Codes(), ElementsAre("B;02", "A-01"));
}

TEST_F(WmsImport, HeaderAfterAnEmptyFirstLineIsARow) {
  EXPECT_EQ(Import("\nadres\nC-1\n"), 2);
  // Both have pick order 0, and in byte order capitals come before small letters.
  EXPECT_THAT(Codes(), ElementsAre("C-1", "adres"));
}

TEST_F(WmsImport, SeparatorComesFromTheFirstNonEmptyLine) {
  EXPECT_EQ(Import("  \nT-1\tZZ-1\nT-2\t\t7\n"), 1);  // tab: ZZ-1 is a zone code
  EXPECT_THAT(errors_, ElementsAre("Wiersz 2: nie ma strefy ZZ-1 w tym magazynie."));
  errors_.clear();
  EXPECT_EQ(Import("K-1,,kk1,2\nK-2;x\n"), 2);  // comma; the semicolon is part of an address
  EXPECT_TRUE(errors_.empty());
  TWmsLocation found;
  EXPECT_TRUE(Wms().FindLocationByCode(1, 0, "K-2;x", found));
  EXPECT_TRUE(Wms().FindLocationByCode(1, 0, "kk1", found));
}

TEST_F(WmsImport, BadRowsAreReportedWithTheirNumbersAndGoodRowsAdded) {
  SaveLocation("OLD-1");
  EXPECT_EQ(Import("G-1;;;\nG-2;NOPE\nG-3;;;-1\nG-4;;;x\n\n" + std::string(31, 'L') +
                   "\nold-1\nG-5;;;0012\n"),
            2);
  EXPECT_THAT(errors_, ElementsAre("Wiersz 2: nie ma strefy NOPE w tym magazynie.",
                                   "Wiersz 3: kolejność zbiórki „-1” nie jest liczbą.",
                                   "Wiersz 4: kolejność zbiórki „x” nie jest liczbą.",
                                   "Wiersz 6: Adres lokalizacji może mieć najwyżej 30 znaków."));
  EXPECT_THAT(skipped_, ElementsAre("old-1"));
  TWmsLocation g5;
  ASSERT_TRUE(Wms().FindLocationByCode(1, 0, "G-5", g5));
  EXPECT_EQ(g5.PickOrder, 12);
}

TEST_F(WmsImport, ATakenBarcodeStopsTheWholeImport) {
  SaveLocation("OLD-1", 0, "999");
  // A bad row is left out and the rest goes in, but a taken barcode raises an error. N-1, a good
  // row ahead of it, is not kept either: the one row counted below is OLD-1.
  EXPECT_EQ(WmsErrorOf([&] { Import("N-1;\nN-2;;999\n"); }),
            "Kod kreskowy 999 (lokalizacja N-2) ma już inna lokalizacja.");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_lokalizacja"), 1);
}

TEST_F(WmsImport, EmptyTextAddsNothing) {
  EXPECT_EQ(Import(""), 0);
  EXPECT_TRUE(skipped_.empty());
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(Import("adres;strefa\r\n"), 0);
}

}  // namespace
}  // namespace trelvik
