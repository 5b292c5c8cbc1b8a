// The demonstration data of a fresh database, written through the
// repositories' own office-side operations, as the office program would:
// one company, one warehouse with WMS switched on, its zones and locations,
// 20 products with GTINs, their stock received on one PW document, an
// operator with a PIN and one approved terminal.
#pragma once

#include <string>
#include <vector>

#include "platform/db/connection.h"

namespace trelvik::demo {

// What a user needs to log in on the demonstration data.
inline constexpr char kDemoLogin[] = "magazynier";
inline constexpr char kDemoPassword[] = "magazynier";
inline constexpr char kDemoPin[] = "1234";
inline constexpr char kDemoTerminalId[] = "terminal-demo-01";
inline constexpr char kDemoCompany[] = "Hurtownia Demo";
inline constexpr char kDemoWarehouseCode[] = "MW";
// The description of the PW that brings in the opening stock.
inline constexpr char kDemoOpeningStock[] = "Stan początkowy (dane demonstracyjne)";

// Whether the database already holds a company (the demonstration or any
// other data); the tables must exist.
bool HasData(TUniConnection& connection);

// Writes the demonstration data; every part is written by its repository
// and raises that repository's error.
void FillDemo(TUniConnection& connection);

// Approves every terminal waiting for approval (registered, neither
// approved nor blocked), as the office would, and returns their names in
// the order of the list. Only on the demonstration data: a database without
// the company kDemoCompany raises EWmsTerminalError "Baza nie zawiera danych
// demonstracyjnych - terminale zatwierdza administrator w oknie „Terminale
// WMS” programu.".
std::vector<std::string> ApproveWaitingTerminals(TUniConnection& connection);

// The GTIN-13 of a 12-digit body with its check digit appended.
std::string Gtin13(const std::string& body);

}  // namespace trelvik::demo
