/*
 * Checks the rules for batch data and the figures and texts worked out from a batch, without a
 * database. ValidateBatch answers with a message, empty when the input is accepted, and the tests
 * compare it word for word. The TStockBatch tests fill only the fields that a method reads and
 * compare its result, so the tables double as a list of edge cases: blanks, wide characters, times
 * of day, no expiry and no source line.
 */
#include "stock/stock_batch.h"

#include <limits>

#include <gtest/gtest.h>

#include "platform/text.h"

namespace trelvik {
namespace {

// The text has to be a valid amount, since the result is unwrapped here without a message of its
// own.
Currency C(const char* text) { return Currency::Parse(text).value(); }

// Repeats a whole UTF-8 string, so count is a number of characters even where one takes several
// bytes.
std::string Repeat(const std::string& unit, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += unit;
  return text;
}

TEST(ValidateBatch, RefusesLongBatchesAndExpiriesOutsideTheCentury) {
  const std::string kTooLong = "Numer partii może mieć najwyżej 50 znaków.";
  const std::string kBadDate = "Data ważności jest nieprawidłowa.";
  struct Case {
    const char* name;
    std::string batch;
    TDateTime expiry;
    std::string message;
  };
  // Length is counted in UTF-16 units after outer blanks are trimmed: 50 times "ż" passes although
  // it is 100 bytes, while 26 emoji make 52 units and fail. Expiry 0 means none, but a negative
  // one is refused even without a batch.
  const Case cases[] = {
      {"nothing", "", 0, ""},
      {"50 characters", Repeat("x", 50), 0, ""},
      {"51 characters", Repeat("x", 51), 0, kTooLong},
      {"50 characters between blanks", "  " + Repeat("x", 50) + " ", 0, ""},
      {"50 Polish letters", Repeat("ż", 50), 0, ""},
      {"51 Polish letters", Repeat("ż", 51), 0, kTooLong},
      {"25 characters outside the BMP", Repeat("😀", 25), 0, ""},
      {"26 characters outside the BMP fill 52 units", Repeat("😀", 26), 0, kTooLong},
      {"first day of 2000", "A", EncodeDate(2000, 1, 1), ""},
      {"last moment of 2099", "A", EncodeDateTime(2099, 12, 31, 23, 59, 59), ""},
      {"1999", "A", EncodeDate(1999, 12, 31), kBadDate},
      {"2100", "A", EncodeDate(2100, 1, 1), kBadDate},
      {"before 1899-12-30", "", -5.0, kBadDate},
      {"length is checked first", Repeat("x", 51), EncodeDate(1999, 1, 1), kTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ValidateBatch(c.batch, c.expiry), c.message);
  }
}

TEST(StockBatch, DaysLeftAndExpiryCountWholeDays) {
  const TDateTime expiry = EncodeDate(2025, 3, 10);
  struct Case {
    const char* name;
    TDateTime expiry;
    TDateTime date;
    int days_left;
    bool expired;
  };
  // The time of day is dropped on both sides, so 23:00 on the eve still leaves 1 day and the
  // expiry day itself leaves 0 without being expired. From 8 February to 10 March 2025 it is 20 +
  // 10 = 30 days. No expiry gives the largest int32_t, which sorts after any real date.
  const Case cases[] = {
      {"on the expiry day", expiry + 0.9, EncodeDateTime(2025, 3, 10, 14, 0, 0), 0, false},
      {"the day before", expiry, EncodeDateTime(2025, 3, 9, 23, 0, 0), 1, false},
      {"the day after", expiry, EncodeDate(2025, 3, 11), -1, true},
      {"a month before", expiry, EncodeDate(2025, 2, 8), 30, false},
      {"without expiry", 0, EncodeDate(2025, 3, 11), std::numeric_limits<int32_t>::max(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStockBatch batch;
    batch.Expiry = c.expiry;
    EXPECT_EQ(batch.DaysLeft(c.date), c.days_left);
    EXPECT_EQ(batch.IsExpired(c.date), c.expired);
  }
}

TEST(StockBatch, ValueAndProductText) {
  TStockBatch batch;
  batch.Quantity = C("3");
  batch.Price = C("0.3333");
  // The value is rounded to two decimals: 3 x 0.3333 = 0.9999 becomes 1.00, and 0.0049 becomes 0.
  EXPECT_EQ(batch.Value(), C("1"));
  batch.Quantity = C("1");
  batch.Price = C("0.0049");
  EXPECT_EQ(batch.Value(), Currency());

  batch.Code = "A-1";
  batch.Name = "Śruba M6";
  EXPECT_EQ(batch.ProductText(), "A-1 Śruba M6");
  batch.Code = "";
  // An empty code leaves no blank in front of the name.
  EXPECT_EQ(batch.ProductText(), "Śruba M6");
}

TEST(StockBatch, CaptionNamesBatchExpiryOriginAndQuantity) {
  struct Case {
    const char* name;
    std::string batch;
    TDateTime expiry;
    int source_line;
    std::string number;
    TDateTime date;
    const char* quantity;
    std::string caption;
  };
  const TDateTime may31 = EncodeDate(2025, 5, 31), march1 = EncodeDate(2025, 3, 1);
  const Case cases[] = {
      {"everything", "A1", may31, 5, "PZ 3/2025", march1, "12.5",
       "partia A1, ważna do 31.05.2025 (PZ 3/2025 z 01.03.2025) - 12,5 kg"},
      {"opening balance", "", 0, 0, "", 0, "7", "(stan sprzed wyceny FIFO) - 7 kg"},
      {"opening balance moved by a transfer", "", 0, 0, "MM 1/2025", march1, "7",
       "(stan sprzed wyceny FIFO) - 7 kg"},
      {"expiry only, no date", "", may31, 5, "PZ 3/2025", 0, "1234.5",
       "ważna do 31.05.2025 (PZ 3/2025) - 1 234,5 kg"},
      {"no document number", "X", 0, 5, "", march1, "2", "partia X (z 01.03.2025) - 2 kg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStockBatch batch;
    batch.Batch = c.batch;
    batch.Expiry = c.expiry;
    batch.SourceLineId = c.source_line;
    batch.DocumentNumber = c.number;
    batch.Date = c.date;
    batch.Quantity = C(c.quantity);
    batch.UnitName = "kg";
    EXPECT_EQ(batch.Caption(), c.caption);
  }
}

}  // namespace
}  // namespace trelvik
