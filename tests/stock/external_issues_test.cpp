// External issues and the sales invoices that bill them: the lists, the
// look-up by a typed number, linking with warnings, unlinking, and a failed
// link leaving the previous links in place.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "injected_failure.h"
#include "stock/document_save_fixture.h"
#include "stock_test_util.h"

namespace trelvik {
namespace {

using ::testing::HasSubstr;
using testing::DocumentSpec;
using testing::March;
using testing::RefusalOf;

class ExternalIssuesTest : public testing::DocumentDb {
 protected:
  void SetUp() override {
    // The base must run first: it opens the database and creates the tables that the rows below go
    // into.
    DocumentDb::SetUp();
    // Numbered 1, 2, ... in the order made (WZ n/2026 is wz[n - 1]).
    wz_.push_back(Issue({.Date = March(10), .PartyId = 5}));
    wz_.push_back(Issue({.Date = March(9), .PartyId = 6, .InvoiceId = 77,
                         .InvoiceNumber = "FV 77/2026"}));
    wz_.push_back(Issue({.Date = March(11), .PartyId = 5}));
    wz_.push_back(Issue({.Date = March(8), .Source = 4, .SourceId = 3}));  // a fiscal receipt
    other_ = Issue({.Date = March(10), .Company = 2});
    const int product = Product("A", "Farba");
    // Only the first issue has a line, which lets the list test see whether lines are loaded with
    // the headers.
    AddLine(wz_[0], product, "-1", "2");
  }

  // Kind and party name are set here for every issue, so a caller's spec gives only what differs.
  int Issue(DocumentSpec spec) {
    spec.Kind = testing::kWZ;
    spec.PartyName = "Odbiorca";
    return Document(spec);
  }
  static std::vector<int> Ids(const std::vector<TStockDocument>& documents) {
    std::vector<int> ids;
    for (const TStockDocument& d : documents) ids.push_back(d.Id);
    return ids;
  }
  // Reads the row again, so the checks see what is stored and not an object held by the test.
  TStockDocument Stored(int id) { return Repo().RequireDocument(id); }

  std::vector<int> wz_;
  int other_ = 0;
};

TEST_F(ExternalIssuesTest, ListsLeaveOutIssuesOfSourceDocuments) {
  // The order is by date: 9, 10 and 11 March. The fourth issue has the earliest date, 8 March, but
  // is left out because it comes from a fiscal receipt.
  EXPECT_EQ(Ids(Repo().GetExternalIssues(1, false, 0)),
            (std::vector<int>{wz_[1], wz_[0], wz_[2]}));
  // The flag keeps only issues that are not billed yet, which drops WZ 2; the last argument is a
  // party id, with 0 for all parties.
  EXPECT_EQ(Ids(Repo().GetExternalIssues(1, true, 0)), (std::vector<int>{wz_[0], wz_[2]}));
  EXPECT_EQ(Ids(Repo().GetExternalIssues(1, false, 6)), (std::vector<int>{wz_[1]}));
  EXPECT_EQ(Ids(Repo().GetExternalIssues(1, true, 6)), (std::vector<int>{}));
  EXPECT_EQ(Repo().GetExternalIssues(1, false, 5)[0].Lines.size(), 1u);
  EXPECT_EQ(Ids(Repo().GetInvoiceIssues(1, 77)), (std::vector<int>{wz_[1]}));
  // Unbilled issues read back with invoice id 0, so a search for 0 must give nothing and not all
  // of them.
  EXPECT_TRUE(Repo().GetInvoiceIssues(1, 0).empty());
  EXPECT_TRUE(Repo().GetInvoiceIssues(2, 77).empty());
}

TEST_F(ExternalIssuesTest, TypedNumbersFindTheIssue) {
  struct Case {
    const char* number;
    int found;  // index into wz_, -1 for none
  };
  // Letter case, spaces and leading zeros do not matter, while a tab, a hyphen or an extra part
  // does. WZ 4/2026 exists but belongs to a fiscal receipt, so it is not found. 99999999999 does
  // not fit in a 32-bit int and must count as not found, not wrap round to another number.
  const Case cases[] = {
      {"WZ 1/2026", 0},    {" wz1/2026 ", 0},   {"WZ 1 / 2026", 0},  {"Wz 3/2026", 2},
      {"WZ 2/2026", 1},    {"WZ 01/2026", 0},   {"12/2026", -1},     {"WZ/2026", -1},
      {"WZ 1-2026", -1},   {"WZ 4/2026", -1},   {"WZ 9/2026", -1},   {"WZ 1/2025", -1},
      {"", -1},            {"WZ", -1},          {"WZ 1/", -1},       {"WZ 1/2026/1", -1},
      {"WZ\t1/2026", -1},  {"PW 1/2026", -1},   {"WZ x/2026", -1},   {"WZ 99999999999/2026", -1},
  };
  for (const Case& c : cases) {
    TStockDocument document;
    // A leftover id that a failed search has to reset to 0, so callers cannot go on with an old
    // document.
    document.Id = 123;
    EXPECT_EQ(Repo().FindExternalIssue(1, c.number, document), c.found >= 0) << c.number;
    EXPECT_EQ(document.Id, c.found >= 0 ? wz_[c.found] : 0) << c.number;
  }
  TStockDocument document;
  EXPECT_FALSE(Repo().FindExternalIssue(2, "WZ 1/2026", document));
}

TEST_F(ExternalIssuesTest, LinkingWarnsAboutUnknownAndBilledIssuesAndLinksTheRest) {
  const int version = Stored(wz_[0]).Version;
  // The old entry shows that the call empties the list before adding its own warnings.
  std::vector<std::string> warnings{"stare"};
  // The blank entry is skipped and the repeated number is linked once, both without a warning. The
  // repeat raises the version only once, and the spaces in the invoice number are collapsed.
  const std::vector<TStockDocument> linked = Repo().LinkInvoice(
      1, {"WZ 1/2026", "WZ 2/2026", "WZ 9/2026", "   ", "wz 1/2026"}, 88, " FV  88/2026 ",
      warnings);
  EXPECT_EQ(Ids(linked), (std::vector<int>{wz_[0]}));
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "do wydania WZ 2/2026 wystawiono już fakturę FV 77/2026",
                          "nie znaleziono wydania zewnętrznego WZ 9/2026"}));
  EXPECT_EQ(linked[0].InvoiceId, 88);
  EXPECT_EQ(linked[0].InvoiceNumber, "FV 88/2026");
  EXPECT_EQ(linked[0].Version, version + 1);
  EXPECT_EQ(Stored(wz_[1]).InvoiceId, 77);
  // A billed issue is closed to edits.
  TStockDocument edited = Stored(wz_[0]);
  edited.Description = "zmiana";
  EXPECT_THAT(RefusalOf([&] { Repo().SaveDocument(edited, "Jan"); }), HasSubstr("FV 88/2026"));

  // Linking sets the whole list of the invoice's issues, it does not add to it. WZ 1 is missing
  // from the new list, so it is released, which raises its version a second time.
  EXPECT_EQ(Ids(Repo().LinkInvoice(1, {"WZ 3/2026"}, 88, "FV 88/2026", warnings)),
            (std::vector<int>{wz_[2]}));
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(Stored(wz_[0]).InvoiceId, 0);
  EXPECT_EQ(Stored(wz_[0]).InvoiceNumber, "");
  EXPECT_EQ(Stored(wz_[0]).Version, version + 2);

  // An empty list therefore releases the last issue as well, and both are open to billing again.
  EXPECT_TRUE(Repo().LinkInvoice(1, {}, 88, "FV 88/2026", warnings).empty());
  EXPECT_TRUE(Repo().GetInvoiceIssues(1, 88).empty());
  EXPECT_EQ(Ids(Repo().GetExternalIssues(1, true, 0)), (std::vector<int>{wz_[0], wz_[2]}));
}

TEST_F(ExternalIssuesTest, LinkNeedsASavedInvoice) {
  const std::string before = Dump();
  std::vector<std::string> warnings{"stare"};
  EXPECT_EQ(RefusalOf([&] { Repo().LinkInvoice(1, {"WZ 1/2026"}, 0, "FV", warnings); }),
            "Wydanie łączy się tylko z zapisaną fakturą.");
  // The old warnings are cleared even though the call is refused.
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(Dump(), before);
}

TEST_F(ExternalIssuesTest, UnlinkingFreesEveryIssueOfTheInvoice) {
  std::vector<std::string> warnings;
  Repo().LinkInvoice(1, {"WZ 1/2026", "WZ 3/2026"}, 90, "FV 90", warnings);
  const int version = Stored(wz_[2]).Version;
  const std::string before = Dump();
  // Invoice 0, another company and an unknown invoice each free nothing, return 0 and leave every
  // row as it was.
  EXPECT_EQ(Repo().UnlinkInvoice(1, 0), 0);
  EXPECT_EQ(Repo().UnlinkInvoice(2, 90), 0);
  EXPECT_EQ(Repo().UnlinkInvoice(1, 91), 0);
  EXPECT_EQ(Dump(), before);

  // The result is the number of issues freed. WZ 2 is billed by invoice 77 and has to keep its
  // link.
  EXPECT_EQ(Repo().UnlinkInvoice(1, 90), 2);
  EXPECT_EQ(Stored(wz_[2]).InvoiceId, 0);
  EXPECT_EQ(Stored(wz_[2]).Version, version + 1);
  EXPECT_EQ(Stored(wz_[1]).InvoiceId, 77);
}

TEST_F(ExternalIssuesTest, FailedLinkKeepsThePreviousLinks) {
  std::vector<std::string> warnings;
  Repo().LinkInvoice(1, {"WZ 1/2026"}, 90, "FV 90", warnings);
  const std::string before = Dump();
  {
    // The failure hits the update of WZ 3, the issue being added. The same call also has to
    // release WZ 1, so the dump stays equal only if both changes are undone together.
    testing::InjectedFailure failure(
        Db(), {{"BEFORE UPDATE OF id_faktura_wz ON magazyn_dokument",
                "NEW.id = " + std::to_string(wz_[2])}});
    // A database error passes through as it is, not turned into a refusal with a message for the
    // user.
    EXPECT_THROW(Repo().LinkInvoice(1, {"WZ 3/2026"}, 90, "FV 90", warnings), EDatabaseError);
  }
  EXPECT_EQ(Dump(), before);
  EXPECT_FALSE(Db().InTransaction());
}

}  // namespace
}  // namespace trelvik
