// The count API over real HTTP: the API fixture (support/api_fixture.h) with
// "WmsKody" and "WmsSpis" migrated, the code resolver installed, the count
// routes registered and the HTTP server on 127.0.0.1. WMS is on in
// warehouse "MA" too; jan's session is in company 1, main warehouse.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/api_fixture.h"
#include "wms/counts/wms_count_repository.h"

namespace trelvik::testing {

// One answer of the API: its status, its text and the text parsed.
using TApiAnswer = TApiReply;

class CountApi : public ApiFixture {
 protected:
  CountApi();
  void SetUp() override;
  void TearDown() override;
  void RegisterFeature() override;
  void OpenFeature() override;

  TWmsLocation AddLocation(const std::string& code, int warehouseId = 0, int zoneId = 0);
  // A move of company 1 into the location.
  void AddMove(int warehouseId, int to, int productId, const std::string& quantity,
               const std::string& batch = "", TDateTime expiry = TDateTime());
  // A sheet of company 1 over the listed locations, created by "Jan
  // Kowalski" in the repository.
  TWmsCountSheet NewSheet(const std::vector<int>& locationIds, bool blind, int warehouseId = 0,
                          TDateTime date = EncodeDate(2026, 3, 14));

  TWmsCountRepository& Counts() { return *counts_; }

  std::unique_ptr<TWmsCountRepository> counts_;
};

}  // namespace trelvik::testing
