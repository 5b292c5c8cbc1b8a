// Data the browser tests of the web client need on top of the demonstration
// data, written through the repositories as the office program would: a
// batch-tracked product ("Ser żółty", batch L123) received on its own PW,
// stock put away into two locations, and two count sheets of the
// warehouse: an open one of A-01-01 and A-01-02 showing the located stock,
// and a blind one of A-02-01; the packing check on, and two tasks to take:
// a put-away of a fresh PW of T003 and an urgent picking of T004 (from K-01)
// and T005 (from K-02, also held in A-02-03). trelvik_demo writes it with its hidden option
// "/dane-testow-przegladarki" right after the demonstration data.
#pragma once

#include <string>

#include "platform/db/connection.h"

namespace trelvik::demo {

inline constexpr char kBrowserBatchProductCode[] = "T021";
inline constexpr char kBrowserBatch[] = "L123";
inline constexpr char kBrowserPutAwayProductCode[] = "T003";
inline constexpr char kBrowserPickProductCode[] = "T004";
inline constexpr char kBrowserShortProductCode[] = "T005";

// Writes the data above; the demonstration data must be in the database.
// Every part raises its repository's error.
void FillBrowserTestData(TUniConnection& connection);

}  // namespace trelvik::demo
