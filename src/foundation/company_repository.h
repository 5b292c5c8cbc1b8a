// TCompanyRepository: the companies of the shared database, table firma.
// It lists them in Polish order of short names, finds one by id or by NIP,
// counts them, saves a company after normalising and validating it and
// refusing duplicate NIPs and revenue-records e-mail addresses, and deletes
// one. It keeps no cache: every call reads the database.
//
// The table belongs to schema module "Firmy" (seven steps), registered by
// RegisterCompanySchema(). Storage: empty texts are written as NULL and NULL
// reads as ""; a date 0 is written as NULL and NULL reads as 0; the start of
// activity is a date without time.
//
// The repository borrows the connection (which must outlive it), runs on
// its caller's thread and holds no lock. Save and Delete open no transaction
// of their own; they join the caller's. The uniqueness tests of Save read and
// then write without a lock: the unique indexes and CHECK constraints are the
// final guard, and their errors propagate as EDatabaseError.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/company.h"
#include "platform/db/connection.h"

namespace trelvik {

inline constexpr const char* kCompanyModule = "Firmy";

enum class TCompanySqlDialect { cpdSqlServer, cpdSQLite };

// Registers the module's schema steps with TDbMigrator::Global(); repeated
// calls change nothing.
void RegisterCompanySchema();

class TCompanyRepository {
 public:
  // "SQL Server" (its compact mode too) and "SQLite", A-Z case ignored.
  static bool IsSupportedProvider(const std::string& provider);

  // Raises EArgumentNilException "Repozytorium firm wymaga połączenia z bazą
  // danych." for a null connection, and ECompanyError "Firmy są obsługiwane
  // w bazach SQL Server i SQLite (wybrano: %s)." for another provider.
  explicit TCompanyRepository(TUniConnection* connection);

  TCompanySqlDialect Dialect() const { return FDialect; }

  // Whether table firma exists.
  bool SchemaExists();
  // Brings module "Firmy" up to date; a failure raises ECompanyError with
  // the migrator's message.
  void CreateSchema();

  // Every company, by short name in Polish order ignoring case, equal names
  // by id.
  std::vector<TCompany> GetCompanies();
  // False (and the empty company) when there is no such row.
  bool FindById(int32_t id, TCompany& company);
  // The NIP is reduced to its digits first; no digits answer false without
  // a query.
  bool FindByNip(const std::string& nip, TCompany& company);
  int32_t CompanyCount();
  // The NIPs of business companies in the database's order.
  std::vector<std::string> GetNips();

  // Inserts a company with Id 0, updates any other; on return `company` holds
  // the stored row (normalised values, id, time stamps). Raises ECompanyError
  // for a validation failure, a vanished row, a changed kind or a duplicate;
  // then nothing is written and `company` is unchanged.
  void Save(TCompany& company);
  // Raises ECompanyError when the company does not exist or is still
  // referred to by other tables.
  void Delete(int32_t id);

 private:
  std::vector<TCompany> ReadCompanies(const std::string& condition, const std::string& param,
                                      const TDbValue& value);
  void CheckUnique(const TCompany& company);
  int32_t Insert(const TCompany& company);
  void Update(const TCompany& company);

  TUniConnection* FConnection;  // borrowed
  TCompanySqlDialect FDialect;
};

}  // namespace trelvik
