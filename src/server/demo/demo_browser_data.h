// Data the browser tests of the web client need on top of the demonstration
// data, written through the repositories as the office program would: a
// batch-tracked product ("Ser żółty", batch L123) received on its own PW,
// stock put away into two locations, and two count sheets of the
// warehouse: an open one of A-01-01 and A-01-02 showing the located stock,
// and a blind one of A-02-01. trelvik_demo writes it with its hidden option
// "/dane-testow-przegladarki" right after the demonstration data.
#pragma once

#include <string>

#include "platform/db/connection.h"

namespace trelvik::demo {

inline constexpr char kBrowserBatchProductCode[] = "T021";
inline constexpr char kBrowserBatch[] = "L123";

// Writes the data above; the demonstration data must be in the database.
// Every part raises its repository's error.
void FillBrowserTestData(TUniConnection& connection);

}  // namespace trelvik::demo
