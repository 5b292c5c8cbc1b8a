// Reservations of open take-out lines, pick candidates, and the product,
// code contents and location of a terminal step.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plan_fixture.h"

namespace trelvik {
namespace {

using testing::PlanDb;
using testing::Qty;
using testing::TaskErrorOf;
using K = TWmsTaskKind;
using S = TWmsTaskState;
using LS = TWmsTaskLineState;

// A resolver answering every code with one fixed result and remembering the
// supplier it was asked for.
class FixedResolver : public IWmsCodeResolver {
 public:
  explicit FixedResolver(TWmsScanResult result) : result_(std::move(result)) {}
  // The fixed result is copied before the code is written into it, so every call starts from the
  // same prepared result, and the supplier's name is noted on each call.
  TWmsScanResult Resolve(int, int, const std::string& code, const TStockParty& supplier) override {
    lastSupplier = supplier.Name;
    TWmsScanResult r = result_;
    r.Code = code;
    return r;
  }
  void AssignCode(int, const std::string&, int, const std::string&, const TStockParty&,
                  const std::string&) override {}
  // The starting text differs from an empty name, so a test can tell "never asked" from "asked
  // without a supplier".
  std::string lastSupplier = "(brak)";

 private:
  TWmsScanResult result_;
};

// Joins location, batch, free quantity and zone kind into one string, with "-" for a location
// without a zone, e.g. "A-01|P1|7|-". Comparing lists of these strings checks the order of the
// candidates together with their contents.
std::string CandidateText(const TWmsPickCandidate& c) {
  return c.LocationCode + "|" + c.Batch + "|" + c.Available.ToShortString() + "|" +
         (c.HasZone ? std::to_string(WmsZoneKindToDb(c.ZoneKind)) : "-");
}

std::vector<std::string> Texts(const std::vector<TWmsPickCandidate>& list) {
  std::vector<std::string> out;
  for (const TWmsPickCandidate& c : list) out.push_back(CandidateText(c));
  return out;
}

// Each test starts from 10 pieces of batch P1 in A-01. The quantities expected below are worked
// out from that 10, less the 3 that ReservingTask leaves open.
class LookupsTest : public PlanDb {
 protected:
  void SetUp() override {
    PlanDb::SetUp();
    l1_ = AddPlace("A-01", 1);
    PutStock(l1_, productB_, "10", "P1", EncodeDate(2025, 9, 1));
  }

  // An open picking task of company 1 taking 4 of batch P1 from A-01, with
  // 1 done; its line id.
  int ReservingTask(K kind = K::wtkPicking) {
    TWmsTask task = Draft(kind);
    TWmsTaskLine line = PlanLine(productB_, "4");
    line.FromLocationId = l1_;
    line.Batch = "p1";  // another case, the same batch
    // The stock carries the plain date while the line has 15:00 on the same day. The expected 7
    // free pieces show that the time of day does not keep the line from reserving.
    line.Expiry = EncodeDateTime(2025, 9, 1, 15, 0, 0);
    task.Lines.push_back(line);
    // Inserting comes first because the execution below needs the ids of the task and of its line.
    task = Insert(task);
    taskId_ = task.Id;
    TWmsTaskExecution done;
    done.TaskId = task.Id;
    done.LineId = task.Lines[0].Id;
    done.ProductId = productB_;
    done.Quantity = Qty("1");
    // Only the execution is recorded and the stock stays at 10, so the line still reserves 4 - 1 =
    // 3.
    Tasks().InsertTaskExecution(done);
    return task.Lines[0].Id;
  }

  // Gives the free quantity of the first candidate, or zero when there is none. It tells the whole
  // story only while the product lies in a single stock row.
  Currency Candidate() {
    auto list = Tasks().PickCandidates(1, 0, productB_, {});
    return list.empty() ? Currency() : list[0].Available;
  }

  int l1_ = 0;
  int taskId_ = 0;
};

// In a reservation Available is the quantity held back (3), while in a candidate it is what is
// left to take (10 - 3 = 7).
TEST_F(LookupsTest, AnOpenLineReservesWhatItStillLacks) {
  ReservingTask();
  auto reservations = Tasks().OpenPickReservations(1, 0, productB_);
  ASSERT_EQ(reservations.size(), 1u);
  EXPECT_EQ(reservations[0].LocationId, l1_);
  EXPECT_EQ(reservations[0].Available, Qty("3"));
  EXPECT_EQ(Candidate(), Qty("7"));
}

// An expected 7 means that the 3 open pieces count, and 10 that they do not. Both the kind and
// state of the task and the state of the line have a say.
TEST_F(LookupsTest, WhatReservesAndWhatDoesNot) {
  struct Case {
    const char* name;
    K kind;
    S taskState;
    LS lineState;
    const char* expected;
  } cases[] = {
      {"open line of a new picking task", K::wtkPicking, S::wtsNew, LS::wlsOpen, "7"},
      {"paused task", K::wtkPicking, S::wtsPaused, LS::wlsOpen, "7"},
      {"replenishment", K::wtkReplenish, S::wtsInProgress, LS::wlsOpen, "7"},
      {"collection", K::wtkCollect, S::wtsAssigned, LS::wlsOpen, "7"},
      {"short line", K::wtkPicking, S::wtsNew, LS::wlsShort, "10"},
      {"done line", K::wtkPicking, S::wtsNew, LS::wlsDone, "10"},
      {"finished task", K::wtkPicking, S::wtsDone, LS::wlsOpen, "10"},
      {"cancelled task", K::wtkPicking, S::wtsCancelled, LS::wlsOpen, "10"},
      {"put-away task", K::wtkPutAway, S::wtsNew, LS::wlsOpen, "10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Tasks of earlier cases would otherwise go on reserving: a second open line would leave 4
    // instead of 7. Executions go before lines and lines before tasks, so that no row points at a
    // deleted one.
    Exec("DELETE FROM wms_zadanie_wykonanie");
    Exec("DELETE FROM wms_zadanie_pozycja");
    Exec("DELETE FROM wms_zadanie");
    const int line = ReservingTask(c.kind);
    // The states are set after the insert, so each case has the same line of 4 with 1 done and
    // differs only in kind and state.
    Tasks().SetTaskState(taskId_, "Jan", c.taskState, false);
    Tasks().SetTaskLineState(line, c.lineState);
    EXPECT_EQ(Candidate(), Qty(c.expected));
  }
}

// Only the P1 row in A-01 gives up the 3 pieces (10 - 3 = 7). The other batch in that location and
// the same batch in A-02 stay whole.
TEST_F(LookupsTest, AReservationOfAnotherBatchOrLocationLeavesTheStock) {
  const int l2 = AddPlace("A-02", 2);
  PutStock(l2, productB_, "5", "P1", EncodeDate(2025, 9, 1));
  PutStock(l1_, productB_, "6", "P2", EncodeDate(2025, 9, 1));
  ReservingTask();
  EXPECT_EQ(Texts(Tasks().PickCandidates(1, 0, productB_, {})),
            (std::vector<std::string>{"A-01|P1|7|-", "A-01|P2|6|-", "A-02|P1|5|-"}));
}

// Stock rows of one batch that differ only by letter case share the
// reservation: 10 of "P1" and 4 of "p1" with 3 reserved leave 11 free, the
// reservation taken where it fits and only once.
TEST_F(LookupsTest, AReservationCountsOncePerBatchWhateverTheCaseOfItsRows) {
  PutStock(l1_, productB_, "4", "p1", EncodeDate(2025, 9, 1));
  ReservingTask();
  EXPECT_EQ(Texts(Tasks().PickCandidates(1, 0, productB_, {})),
            (std::vector<std::string>{"A-01|P1|7|-", "A-01|p1|4|-"}));
  // A reservation larger than one row goes on to the row of the other case.
  PutStock(l1_, productB_, "-8", "P1", EncodeDate(2025, 9, 1));
  // P1 is down to 10 - 8 = 2, so the reservation of 3 uses it up and its row drops out. The
  // remaining 1 comes off p1, which leaves 4 - 1 = 3.
  EXPECT_EQ(Texts(Tasks().PickCandidates(1, 0, productB_, {})),
            (std::vector<std::string>{"A-01|p1|3|-"}));
}

// Every location here gets stock of the same batch, so one that slipped through would show up as
// an extra entry in the list.
TEST_F(LookupsTest, UnusableLocationsGiveNoCandidate) {
  const int receiving = AddPlace("PRZ", 0);
  const int shipping = AddPlace("WYD", 0);
  const int inactive = AddPlace("N-01", 3);
  const int blocked = AddPlace("B-01", 4);
  const int excluded = AddPlace("X-01", 5);
  const int quarantine = AddZone("KW", TWmsZoneKind::wzkQuarantine, 0, false);
  const int inZone = AddPlace("K-01", 6, quarantine);
  SetSiteLocations(0, receiving, shipping);
  SetLocationFlags(inactive, false, false);
  // Unlike N-01, this location stays active and is only blocked, so the two flags are tried
  // separately.
  SetLocationFlags(blocked, true, true);
  for (int l : {receiving, shipping, inactive, blocked, excluded, inZone})
    PutStock(l, productB_, "2", "P1", EncodeDate(2025, 9, 1));
  // Another warehouse's location never counts, whatever its stock.
  const int other = AddPlace("M-01", 1, 0, warehouseA_);
  PutStock(other, productB_, "9", "P1", EncodeDate(2025, 9, 1), warehouseA_);

  // The inactive quarantine zone still gives its kind (5); the allocator
  // decides about it.
  EXPECT_EQ(Texts(Tasks().PickCandidates(1, 0, productB_, {excluded})),
            (std::vector<std::string>{"A-01|P1|10|-", "K-01|P1|2|5"}));
}

// A code takes precedence over the id and the unit: a known one brings its own factor, and an
// unknown one finds nothing even when a valid id is given. The unit counts only when the product
// comes from its id.
TEST_F(LookupsTest, StepProductFromCodesAndIds) {
  SetGtin(productA_, "5901234123457");
  // The carton has its own GTIN, so scanning it gives the same product as the piece code but with
  // a factor of 12.
  AddUnit(productA_, "karton", "12", "15901234123454");
  const int foreign = AddProduct("OBCY", 2);
  struct Case {
    const char* name;
    std::string code;
    int productId;
    std::string unit;
    bool found;
    int product;
    const char* factor;
  } cases[] = {
      {"unit GTIN", "15901234123454", 0, "", true, productA_, "12"},
      {"own GTIN, the unit given is ignored", "5901234123457", 0, "karton", true, productA_, "1"},
      {"product code", " T1 ", 0, "", true, productA_, "1"},
      {"id with a unit", "", productA_, " karton ", true, productA_, "12"},
      {"id of another company", "", foreign, "", false, 0, "1"},
      {"no code, no id", "", 0, "", false, 0, "1"},
      {"unknown code", "XYZ-404", productA_, "", false, 0, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TProduct product;
    // Starting from 7 shows that the factor is always written, going back to 1 even when no
    // product is found.
    Currency factor = Qty("7");
    EXPECT_EQ(Tasks().ResolveStepProduct(1, 0, c.code, c.productId, c.unit, TStockParty(),
                                         product, factor),
              c.found);
    EXPECT_EQ(product.Id, c.product);
    EXPECT_EQ(factor, Qty(c.factor));
  }
}

// No unit is added to the product in this test. The step is refused instead of quietly counting
// cartons as pieces with a factor of 1.
TEST_F(LookupsTest, StepWithAUnitTheProductLacksIsRefused) {
  TProduct product;
  Currency factor;
  EXPECT_EQ(TaskErrorOf([&] {
              Tasks().ResolveStepProduct(1, 0, "", productA_, "karton", TStockParty(), product,
                                         factor);
            }),
            "Towar T1 Towar T1 nie ma jednostki „karton”.");
}

TEST_F(LookupsTest, StepTakesFromTheCodeOnlyWhatItLacks) {
  TWmsScanResult scanned;
  scanned.Kind = TWmsScanKind::wskProduct;
  scanned.ProductId = productB_;
  scanned.Batch = "KOD";
  scanned.Expiry = EncodeDate(2026, 1, 31);
  scanned.Quantity = Qty("5");
  // The test keeps its own pointer to the installed resolver, to read lastSupplier after each
  // step.
  auto resolver = std::make_shared<FixedResolver>(scanned);
  Wms().InstallCodeResolver(resolver);
  TWmsTask receipt = Draft(K::wtkReceipt);
  receipt.Party = TStockParty::Make(3, "Dostawca", "");

  TWmsStepInput empty;
  empty.ProductCode = " 0105901234123457 ";
  Tasks().CompleteStepFromCode(receipt, empty);
  EXPECT_EQ(empty.Batch, "KOD");
  EXPECT_EQ(empty.Expiry.Value(), EncodeDate(2026, 1, 31).Value());
  EXPECT_EQ(empty.Quantity, Qty("5"));
  EXPECT_EQ(resolver->lastSupplier, "Dostawca");

  TWmsStepInput given;
  given.ProductCode = "X";
  given.Batch = "WŁASNA";
  given.Quantity = Qty("2");
  Tasks().CompleteStepFromCode(Draft(K::wtkPicking), given);
  EXPECT_EQ(given.Batch, "WŁASNA");
  // The expiry stays empty although the code offers 2026-01-31: once the step names its own batch,
  // the date that came with the code's batch is not taken over.
  EXPECT_EQ(given.Expiry.Value(), 0);
  EXPECT_EQ(given.Quantity, Qty("2"));
  EXPECT_EQ(resolver->lastSupplier, "");  // only a receipt has a supplier

  TWmsStepInput noCode;
  noCode.ProductCode = "  ";
  // The previous step left an empty name here, so the marker is put back to show whether the
  // resolver is called at all.
  resolver->lastSupplier = "(brak)";
  Tasks().CompleteStepFromCode(receipt, noCode);
  EXPECT_EQ(noCode.Batch, "");
  EXPECT_EQ(resolver->lastSupplier, "(brak)");  // nothing was resolved
  Wms().RemoveCodeResolver();
}

// A location is first looked up by its own code, whatever the letter case, and this works with no
// resolver installed. Only other codes need resolving.
TEST_F(LookupsTest, StepLocationByCodeOrThroughResolution) {
  const int other = AddPlace("M-01", 1, 0, warehouseA_);
  TWmsLocation found;
  EXPECT_TRUE(Tasks().FindStepLocation(1, 0, "a-01", found));
  EXPECT_EQ(found.Id, l1_);

  TWmsScanResult scanned;
  scanned.Kind = TWmsScanKind::wskLocation;
  scanned.LocationId = l1_;
  Wms().InstallCodeResolver(std::make_shared<FixedResolver>(scanned));
  EXPECT_TRUE(Tasks().FindStepLocation(1, 0, "]C1LOK-A01", found));
  EXPECT_EQ(found.Id, l1_);

  scanned.LocationId = other;  // a location of another warehouse
  // The resolver holds a copy of the result, so a changed result needs a new resolver.
  Wms().InstallCodeResolver(std::make_shared<FixedResolver>(scanned));
  EXPECT_FALSE(Tasks().FindStepLocation(1, 0, "]C1LOK-M01", found));
  // The location found earlier must be cleared on failure, or a caller could go on with A-01.
  EXPECT_EQ(found.Id, 0);
  Wms().RemoveCodeResolver();
  EXPECT_FALSE(Tasks().FindStepLocation(1, 0, "NIC", found));
}

}  // namespace
}  // namespace trelvik
