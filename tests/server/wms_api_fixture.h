// The API fixture (support/api_fixture.h) as the dispatcher's tests use it,
// without HTTP and without the codes: besides user jan (terminal right),
// users ewa (no right, no full name) and piotr (inactive); sessions made
// through the terminal repository (Login).
#pragma once

#include <string>

#include "support/api_fixture.h"

namespace trelvik::testing {

inline constexpr int kApiEwa = 2;    // active, no WMS right
inline constexpr int kApiPiotr = 3;  // inactive account

class WmsApiDb : public ApiFixture {
 protected:
  void SetUp() override {
    ApiFixture::SetUp();
    Exec("INSERT INTO uzytkownik (id, login, imie_nazwisko, skrot_hasla, aktywny) "
         "VALUES (2, 'ewa', '', 'x', 1)");
    Exec("INSERT INTO uzytkownik (id, login, imie_nazwisko, skrot_hasla, aktywny) "
         "VALUES (3, 'piotr', 'Piotr Nowak', 'x', 0)");
  }

  TWmsLocation AddLocation(const std::string& code, int warehouseId,
                           const std::string& barcode = "") {
    return NewLocation(code, warehouseId, barcode);
  }
};

}  // namespace trelvik::testing
