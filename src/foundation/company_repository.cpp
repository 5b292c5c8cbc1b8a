/*
 * Stores companies as rows of table firma in SQL Server or SQLite and registers the migration
 * steps that build the table. Save is the central path: it normalises and validates, checks the
 * stored row and uniqueness, then inserts or updates and reads the row back. Company rows are read
 * through ReadCompanies and ReadRow, while both write statements are generated from one column
 * list and filled by BindCompany. A new column therefore needs a schema step and an entry in the
 * select, that list, ReadRow and BindCompany. RegisterCompanySchema has to run before
 * CreateSchema, which migrates the registered module.
 */
#include "foundation/company_repository.h"

#include <algorithm>

#include "foundation/db_dialect.h"
#include "foundation/migrator.h"
#include "foundation/table_cache.h"
#include "platform/datetime.h"
#include "platform/db/query.h"
#include "platform/polish_text.h"
#include "platform/text.h"

namespace trelvik {

namespace {

// Ends after the table name so that ReadCompanies can append a WHERE clause. ReadRow fetches by
// column name, so the order here is free, but each name it asks for must be listed.
constexpr const char* kSelectColumns =
    "SELECT id, rodzaj, nazwa_skrocona, nazwa, nip, email, imie, nazwisko, data_urodzenia, "
    "telefon, adres_linia1, adres_linia2, data_utworzenia, data_modyfikacji, regon, "
    "data_rozpoczecia, bdo, koresp_adres_linia1, koresp_adres_linia2, wojewodztwo, powiat, "
    "gmina, nazwa_skrocona_zus FROM firma";

// The written columns in the order of the insert; the update sets all of
// them but data_utworzenia.
constexpr const char* kWriteColumns[] = {
    "rodzaj",          "nazwa_skrocona",      "nazwa",        "nip",
    "email",           "imie",                "nazwisko",     "data_urodzenia",
    "telefon",         "adres_linia1",        "adres_linia2", "data_utworzenia",
    "data_modyfikacji", "regon",              "data_rozpoczecia", "bdo",
    "koresp_adres_linia1", "koresp_adres_linia2", "wojewodztwo", "powiat",
    "gmina",           "nazwa_skrocona_zus"};

std::string UnsupportedProviderMessage(const std::string& provider) {
  return Format("Firmy są obsługiwane w bazach SQL Server i SQLite (wybrano: %s).", provider);
}

// Empty text must become NULL: the check constraint and the unique index on nip test for NULL, so
// two companies storing "" as their NIP would collide and a missing identifier would pass the
// constraint.
TDbValue TextOrNull(const std::string& text) {
  return text.empty() ? TDbValue::Null() : TDbValue(text);
}

// The value 0 stands for "no date" in the record and NULL does so in the table; ReadDate makes the
// opposite conversion.
TDbValue DateOrNull(TDateTime date) {
  return date.Value() == 0 ? TDbValue::Null() : TDbValue(date);
}

std::string ReadText(TUniQuery& q, const char* column) { return q.FieldByName(column).AsString(); }

TDateTime ReadDate(TUniQuery& q, const char* column) {
  TDbField& field = q.FieldByName(column);
  return field.IsNull() ? TDateTime() : field.AsDateTime();
}

TCompany ReadRow(TUniQuery& q) {
  TCompany c;
  c.Id = q.FieldByName("id").AsInteger();
  // A code other than 1 or 2 raises here, so one damaged row makes the whole read fail instead of
  // turning into a company of the wrong kind.
  c.Kind = CompanyKindFromCode(q.FieldByName("rodzaj").AsInteger());
  c.ShortName = ReadText(q, "nazwa_skrocona");
  c.Name = ReadText(q, "nazwa");
  c.Nip = ReadText(q, "nip");
  c.Email = ReadText(q, "email");
  c.FirstName = ReadText(q, "imie");
  c.LastName = ReadText(q, "nazwisko");
  c.BirthDate = ReadDate(q, "data_urodzenia");
  c.Phone = ReadText(q, "telefon");
  c.AddressLine1 = ReadText(q, "adres_linia1");
  c.AddressLine2 = ReadText(q, "adres_linia2");
  c.CreatedAt = ReadDate(q, "data_utworzenia");
  c.ModifiedAt = ReadDate(q, "data_modyfikacji");
  c.Regon = ReadText(q, "regon");
  // The time of day is cut off on reading, as BindCompany does on writing, so a stored time cannot
  // make two equal start dates differ.
  c.StartDate = DateOf(ReadDate(q, "data_rozpoczecia"));
  c.Bdo = ReadText(q, "bdo");
  c.CorrAddressLine1 = ReadText(q, "koresp_adres_linia1");
  c.CorrAddressLine2 = ReadText(q, "koresp_adres_linia2");
  c.Voivodeship = ReadText(q, "wojewodztwo");
  c.County = ReadText(q, "powiat");
  c.Commune = ReadText(q, "gmina");
  c.ZusShortName = ReadText(q, "nazwa_skrocona_zus");
  return c;
}

// Binds every written column of the company (the statement may lack some).
void BindCompany(TUniQuery& q, const TCompany& c) {
  // The parameter names equal the column names, because InsertSql and UpdateSql build ":" plus the
  // column. A name missing here would leave its parameter in the statement unbound.
  q.SetParamIfPresent("rodzaj", static_cast<int32_t>(CompanyKindCode(c.Kind)));
  q.SetParamIfPresent("nazwa_skrocona", TextOrNull(c.ShortName));
  q.SetParamIfPresent("nazwa", TextOrNull(c.Name));
  q.SetParamIfPresent("nip", TextOrNull(c.Nip));
  q.SetParamIfPresent("email", TextOrNull(c.Email));
  q.SetParamIfPresent("imie", TextOrNull(c.FirstName));
  q.SetParamIfPresent("nazwisko", TextOrNull(c.LastName));
  q.SetParamIfPresent("data_urodzenia", DateOrNull(c.BirthDate));
  q.SetParamIfPresent("telefon", TextOrNull(c.Phone));
  q.SetParamIfPresent("adres_linia1", TextOrNull(c.AddressLine1));
  q.SetParamIfPresent("adres_linia2", TextOrNull(c.AddressLine2));
  // Present in the insert only; the update leaves the column out.
  q.SetParamIfPresent("data_utworzenia", DateOrNull(c.CreatedAt));
  q.SetParamIfPresent("data_modyfikacji", DateOrNull(c.ModifiedAt));
  q.SetParamIfPresent("regon", TextOrNull(c.Regon));
  q.SetParamIfPresent("data_rozpoczecia", DateOrNull(DateOf(c.StartDate)));
  q.SetParamIfPresent("bdo", TextOrNull(c.Bdo));
  q.SetParamIfPresent("koresp_adres_linia1", TextOrNull(c.CorrAddressLine1));
  q.SetParamIfPresent("koresp_adres_linia2", TextOrNull(c.CorrAddressLine2));
  q.SetParamIfPresent("wojewodztwo", TextOrNull(c.Voivodeship));
  q.SetParamIfPresent("powiat", TextOrNull(c.County));
  q.SetParamIfPresent("gmina", TextOrNull(c.Commune));
  q.SetParamIfPresent("nazwa_skrocona_zus", TextOrNull(c.ZusShortName));
  // Present in the update's WHERE clause only; on insert the database assigns the key.
  q.SetParamIfPresent("id", c.Id);
}

// Builds "INSERT INTO firma (rodzaj, ...) VALUES (:rodzaj, ...)" from the column list, so columns
// and parameters cannot get out of step. With `outputId` the OUTPUT clause goes between the column
// list and VALUES, where SQL Server's syntax requires it.
std::string InsertSql(bool outputId) {
  std::string columns, params;
  for (const char* column : kWriteColumns) {
    if (!columns.empty()) {
      columns += ", ";
      params += ", ";
    }
    columns += column;
    params += std::string(":") + column;
  }
  return "INSERT INTO firma (" + columns + ")" + (outputId ? " OUTPUT INSERTED.id" : "") +
         " VALUES (" + params + ")";
}

std::string UpdateSql() {
  std::string sets;
  for (const char* column : kWriteColumns) {
    // The creation date keeps the value from the insert. Wrapping the name in a string_view
    // compares the text; comparing the bare pointers would compare addresses.
    if (std::string_view(column) == "data_utworzenia") continue;
    if (!sets.empty()) sets += ", ";
    sets += std::string(column) + " = :" + column;
  }
  return "UPDATE firma SET " + sets + " WHERE id = :id";
}

std::string VanishedMessage(int32_t id) {
  return Format("Firma o identyfikatorze %d nie istnieje - mogła zostać usunięta.", id);
}

// --- Schema steps -------------------------------------------------------------

void Exec(TUniConnection& c, const std::string& sql) {
  TUniQuery q(c, sql);
  q.Execute();
}

void CreateCompanyTable(TUniConnection& c) {
  // The migrator calls this with a connection that need not have passed the repository's
  // constructor, so the provider is checked here as well.
  if (!TCompanyRepository::IsSupportedProvider(c.ProviderName))
    throw ECompanyError(UnsupportedProviderMessage(c.ProviderName));
  const std::string date = SqlDateTime(c);
  // The lengths in the schema steps are literals that repeat the kCompany...Max limits. Changing a
  // limit there does not widen the column, so the two have to be kept in agreement through a
  // further step.
  auto text = [&c](int length) { return SqlNVarChar(c, length); };
  // Creates the columns of the first step only; the later ones are added by steps 2 to 7. The
  // codes 1 and 2 in the constraints are those of CompanyKindCode, and the second constraint
  // repeats the rule of ValidateCompany that a business has a NIP and revenue records an e-mail.
  Exec(c, "CREATE TABLE firma (id " + SqlIdentityKey(c, false) + ", " +
              "rodzaj SMALLINT DEFAULT 1 NOT NULL, " + "nazwa_skrocona " + text(100) +
              " NOT NULL, " + "nazwa " + text(512) + " NOT NULL, " + "nip " + text(10) + ", " +
              "email " + text(255) + ", " + "imie " + text(100) + ", " + "nazwisko " +
              text(100) + ", " + "data_urodzenia " + date + ", " + "telefon " + text(16) +
              ", " + "adres_linia1 " + text(512) + ", " + "adres_linia2 " + text(512) + ", " +
              "data_utworzenia " + date + ", " + "data_modyfikacji " + date + ", " +
              "CONSTRAINT ck_firma_rodzaj CHECK (rodzaj BETWEEN 1 AND 2), " +
              "CONSTRAINT ck_firma_identyfikator CHECK ((rodzaj = 1 AND nip IS NOT NULL) OR " +
              "(rodzaj = 2 AND email IS NOT NULL)))");
  // The filter is needed because a unique index in SQL Server treats NULLs as equal and would
  // allow just one company without a NIP. The index spans both kinds of company.
  Exec(c, "CREATE UNIQUE INDEX uq_firma_nip ON firma (nip) WHERE nip IS NOT NULL");
  // An address must be unique among revenue records only, so a business may share it with one of
  // them or with another business.
  Exec(c, "CREATE UNIQUE INDEX uq_firma_email ON firma (email) WHERE rodzaj = 2");
}

// "ALTER TABLE firma ADD [COLUMN ]name type": SQL Server proper takes no
// COLUMN keyword.
void AddColumn(TUniConnection& c, const std::string& column, const std::string& type) {
  // The column is added with the bare type, without NOT NULL or a default, so rows that already
  // exist hold NULL in it.
  Exec(c, "ALTER TABLE firma ADD " + std::string(IsSqlServerConnection(c) ? "" : "COLUMN ") +
              column + " " + type);
}

}  // namespace

void RegisterCompanySchema() {
  TDbMigrator& m = TDbMigrator::Global();
  // Makes repeated calls harmless: the steps are registered once, and a second call leaves the
  // migrator as it is.
  if (m.HasModule(kCompanyModule)) return;
  // The numbers give the order: step 1 creates the table that the following steps alter. Further
  // changes to the table belong in a new step with the next number.
  m.AddProc(kCompanyModule, 1, "Tabela firm", CreateCompanyTable);
  m.AddProc(kCompanyModule, 2, "REGON firmy",
            [](TUniConnection& c) { AddColumn(c, "regon", SqlNVarChar(c, 14)); });
  m.AddProc(kCompanyModule, 3, "Data rozpoczęcia działalności firmy",
            [](TUniConnection& c) { AddColumn(c, "data_rozpoczecia", SqlDateTime(c)); });
  m.AddProc(kCompanyModule, 4, "Numer rejestrowy BDO firmy",
            [](TUniConnection& c) { AddColumn(c, "bdo", SqlNVarChar(c, 9)); });
  m.AddProc(kCompanyModule, 5, "Adres do korespondencji firmy", [](TUniConnection& c) {
    AddColumn(c, "koresp_adres_linia1", SqlNVarChar(c, 512));
    AddColumn(c, "koresp_adres_linia2", SqlNVarChar(c, 512));
  });
  m.AddProc(kCompanyModule, 6, "Województwo, powiat i gmina firmy", [](TUniConnection& c) {
    AddColumn(c, "wojewodztwo", SqlNVarChar(c, 36));
    AddColumn(c, "powiat", SqlNVarChar(c, 36));
    AddColumn(c, "gmina", SqlNVarChar(c, 36));
  });
  m.AddProc(kCompanyModule, 7, "Nazwa skrócona płatnika w ZUS",
            [](TUniConnection& c) { AddColumn(c, "nazwa_skrocona_zus", SqlNVarChar(c, 31)); });
}

bool TCompanyRepository::IsSupportedProvider(const std::string& provider) {
  // Letter case is ignored, so "sqlite" is accepted too. The constructor's choice of dialect
  // relies on these two names being the full list.
  return SameTextAscii(provider, "SQL Server") || SameTextAscii(provider, "SQLite");
}

TCompanyRepository::TCompanyRepository(TUniConnection* connection) : FConnection(connection) {
  // The null test must come before the provider test, which already reads through the pointer.
  if (FConnection == nullptr)
    throw EArgumentNilException("Repozytorium firm wymaga połączenia z bazą danych.");
  if (!IsSupportedProvider(FConnection->ProviderName))
    throw ECompanyError(UnsupportedProviderMessage(FConnection->ProviderName));
  // Only two providers get past the check above, so whatever is not SQL Server is SQLite here.
  FDialect = SameTextAscii(FConnection->ProviderName, "SQL Server")
                 ? TCompanySqlDialect::cpdSqlServer
                 : TCompanySqlDialect::cpdSQLite;
}

bool TCompanyRepository::SchemaExists() { return TableExists(*FConnection, "firma"); }

void TCompanyRepository::CreateSchema() {
  std::string error;
  // The migrator reports failure by returning false with a text; it is turned into an exception
  // here so that callers need not check a result.
  if (!TDbMigrator::Global().MigrateModule(*FConnection, kCompanyModule, error))
    throw ECompanyError(error);
}

std::vector<TCompany> TCompanyRepository::ReadCompanies(const std::string& condition,
                                                        const std::string& param,
                                                        const TDbValue& value) {
  // The condition becomes part of the SQL text, so it must be a fixed string from this class;
  // values from outside go in through the parameter. An empty condition reads the whole table, and
  // an empty parameter name binds nothing.
  TUniQuery q(*FConnection,
              condition.empty() ? kSelectColumns : kSelectColumns + (" WHERE " + condition));
  if (!param.empty()) q.ParamByName(param) = value;
  std::vector<TCompany> companies;
  for (q.Open(); !q.Eof(); q.Next()) companies.push_back(ReadRow(q));
  return companies;
}

std::vector<TCompany> TCompanyRepository::GetCompanies() {
  std::vector<TCompany> companies = ReadCompanies("", "", {});
  // Sorted here and not in SQL, so the Polish alphabetical order does not depend on the database's
  // collation. Companies with equal short names are ordered by Id, which keeps the list the same
  // from one call to the next.
  std::sort(companies.begin(), companies.end(), [](const TCompany& a, const TCompany& b) {
    int order = ComparePolish(a.ShortName, b.ShortName, /*ignoreCase=*/true,
                              /*ignoreAccents=*/false);
    return order != 0 ? order < 0 : a.Id < b.Id;
  });
  return companies;
}

bool TCompanyRepository::FindById(int32_t id, TCompany& company) {
  std::vector<TCompany> found = ReadCompanies("id = :id", "id", id);
  // A miss overwrites the caller's record with an empty company, so no old data is left behind a
  // false result.
  company = found.empty() ? TCompany{} : found.front();
  return !found.empty();
}

bool TCompanyRepository::FindByNip(const std::string& nip, TCompany& company) {
  // Save stores digits only, so the argument is reduced the same way and "123-456-32-18" finds
  // "1234563218". Without any digits there is nothing to look up, and the query is skipped.
  const std::string digits = DigitsOnly(nip);
  company = TCompany{};
  if (digits.empty()) return false;
  std::vector<TCompany> found = ReadCompanies("nip = :nip", "nip", digits);
  if (found.empty()) return false;
  company = found.front();
  return true;
}

int32_t TCompanyRepository::CompanyCount() {
  TUniQuery q(*FConnection, "SELECT COUNT(*) FROM firma");
  q.Open();
  return q.Eof() ? 0 : q.Field(0).AsInteger();
}

std::vector<std::string> TCompanyRepository::GetNips() {
  // Lists businesses only; revenue records are left out even when they have a NIP.
  TUniQuery q(*FConnection,
              "SELECT nip FROM firma WHERE rodzaj = 1 AND nip IS NOT NULL ORDER BY nip");
  std::vector<std::string> nips;
  for (q.Open(); !q.Eof(); q.Next()) nips.push_back(q.Field(0).AsString());
  return nips;
}

void TCompanyRepository::CheckUnique(const TCompany& company) {
  // Compares with every stored company in order to name the one in the way, which an error from
  // the unique indexes would not do. The company must be normalised already, since the NIPs are
  // compared exactly.
  for (const TCompany& other : GetCompanies()) {
    // Skips the company's own row on an update. A new company has Id 0, which no stored row is
    // expected to carry, so it is compared with every row.
    if (other.Id == company.Id) continue;
    if (!company.Nip.empty() && company.Nip == other.Nip)
      throw ECompanyError(Format("Firma z NIP %s już istnieje (%s).", FormattedNip(company),
                                 other.ShortName));
    if (company.Kind == TCompanyKind::ckRevenueRecords &&
        other.Kind == TCompanyKind::ckRevenueRecords && !company.Email.empty() &&
        SameTextAscii(company.Email, other.Email))
      throw ECompanyError(Format("Ewidencja przychodów dla adresu %s już istnieje (%s).",
                                 company.Email, other.ShortName));
  }
}

int32_t TCompanyRepository::Insert(const TCompany& company) {
  if (FDialect == TCompanySqlDialect::cpdSqlServer) {
    // OUTPUT INSERTED.id makes the insert return a row, so the statement is opened like a query;
    // the new key arrives with the insert itself and needs no second statement.
    TUniQuery q(*FConnection, InsertSql(true));
    BindCompany(q, company);
    q.Open();
    if (q.Eof())
      throw EDatabaseError("Zapis firmy nie zwrócił identyfikatora nowego wiersza.");
    return q.Field(0).AsInteger();
  }
  TUniQuery insert(*FConnection, InsertSql(false));
  BindCompany(insert, company);
  insert.Execute();
  // last_insert_rowid() belongs to the connection, so it must be asked on the same one and before
  // anything else inserts a row through it.
  TUniQuery id(*FConnection, "SELECT last_insert_rowid()");
  id.Open();
  return id.Field(0).AsInteger();
}

void TCompanyRepository::Update(const TCompany& company) {
  TUniQuery q(*FConnection, UpdateSql());
  BindCompany(q, company);
  q.Execute();
  // Both databases count the rows matched, even if no value changes, so 0 means that the row is
  // gone, for example deleted after Save looked it up.
  if (q.RowsAffected() == 0) throw ECompanyError(VanishedMessage(company.Id));
}

void TCompanyRepository::Save(TCompany& company) {
  TCompany c = NormalizeCompany(company);
  // Runs before any database access, so an invalid company costs no query and changes nothing.
  TCompanyValidationResult check = ValidateCompany(c);
  if (!check.Valid()) throw ECompanyError(check.Message);

  TCompany stored;
  const bool existing = c.Id != 0;
  if (existing) {
    if (!FindById(c.Id, stored)) throw ECompanyError(VanishedMessage(c.Id));
    // The kind is fixed by the first save, because it decides which field identifies the company
    // and which uniqueness rule applies.
    if (stored.Kind != c.Kind)
      throw ECompanyError(Format("Nie można zmienić rodzaju firmy %s (%s).", stored.ShortName,
                                 CompanyKindCaption(stored.Kind)));
  }
  CheckUnique(c);

  // The clock is read once, so a new company gets exactly equal creation and modification times.
  const TDateTime now = Now();
  // On an update the creation time comes from the stored row; whatever the caller's record holds
  // there is ignored.
  c.CreatedAt = existing ? stored.CreatedAt : now;
  c.ModifiedAt = now;
  if (existing) {
    Update(c);
  } else {
    c.Id = Insert(c);
  }

  TCompany written;
  // The caller's record changes only here, so an exception from any earlier step leaves it as it
  // was, with Id still 0 for a new company. It receives the row as the database returns it, or the
  // values just written if the row cannot be found again.
  company = FindById(c.Id, written) ? written : c;
}

void TCompanyRepository::Delete(int32_t id) {
  TCompany company;
  // A DELETE that matches no row is not an error in SQL, so the row is looked up first to report
  // an unknown id.
  if (!FindById(id, company))
    throw ECompanyError(Format("Firma o identyfikatorze %d nie istnieje.", id));
  TUniQuery q(*FConnection, "DELETE FROM firma WHERE id = :id");
  q.ParamByName("id") = id;
  try {
    q.Execute();
  } catch (const EDatabaseError& e) {
    // Typically a foreign key from another table refuses the delete. Other database errors take
    // this path too, so the database's own text is appended to tell them apart.
    throw ECompanyError(
        std::string("Nie można usunąć firmy, która ma dane w programie (np. ustawienia "
                    "podatkowe). ") +
        e.what());
  }
}

}  // namespace trelvik
