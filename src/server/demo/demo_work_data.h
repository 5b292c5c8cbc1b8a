// Work in progress on top of the demonstration data, so that every flow of
// the terminal has something to do on a first run; written through the
// repositories as the office program would:
// - stock placed in locations by put-aways covering the PWs that brought it
//   in: 20 of the water (T001) in A-01-01, the flour (T003) and T007 to
//   T020 in A-01-03, the batch-tracked "Ser żółty" (T021, batch L123) in
//   A-01-02, milk (T022) in two batches and all the tea (T006) in A-02-02,
//   sugar (T004) in K-01, coffee (T005) in K-02 and A-02-03, the weighed
//   sausage (code 1001) in K-02; 100 of the water and all the juice (T002)
//   wait to be put away;
// - a PZ of flour (T003) from a delivery with its put-away task;
// - a customer order of sugar and coffee with an urgent picking task (the
//   warehouse checks packing);
// - a WZ of tea waiting to be taken out of A-02-02;
// - an open count sheet of A-01-01 and A-01-02 showing the located stock,
//   and a blind one of A-02-01;
// - the code schemes of GS1 labels and of EAN-13 weight codes.
// The codes a newcomer scans are the constants below.
#pragma once

#include <string>

#include "platform/db/connection.h"

namespace trelvik::demo {

inline constexpr char kWorkBatchProductCode[] = "T021";
inline constexpr char kWorkBatch[] = "L123";
inline constexpr char kWorkTwoBatchProductCode[] = "T022";
inline constexpr char kWorkPutAwayProductCode[] = "T003";
inline constexpr char kWorkPickProductCode[] = "T004";
inline constexpr char kWorkShortProductCode[] = "T005";
inline constexpr char kWorkIssueProductCode[] = "T006";
inline constexpr char kWorkWeighedProductCode[] = "1001";
// The GS1 label of the cheese: GTIN, batch L123, expiry 2030-12-31.
inline constexpr char kWorkGs1Label[] = "(01)05901234000215(10)L123(17)301231";
// An EAN-13 weight code of the sausage: prefix 28, product 01001, 1,250 kg.
inline constexpr char kWorkWeightCode[] = "2801001012508";

// Writes the data above; the demonstration data must be in the database.
// Every part raises its repository's error.
void FillWorkData(TUniConnection& connection);

}  // namespace trelvik::demo
