/*
 * Checks how company records are stored, found, listed and deleted in the table firma, and how
 * that table is built step by step. The fixture migrates a fresh SQLite file and hands its
 * connection to a repository; tests then go through the repository and use raw SQL to see what
 * really reached the table. SQL Server is covered without a server, by a connection that records
 * statements instead of running them. The migration steps live in a process-wide migrator, so they
 * must be registered before a step is looked up or a schema created.
 */
#include "foundation/company_repository.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/migrator.h"
#include "platform/db/query.h"
#include "support/temp_dir.h"

namespace trelvik {
namespace {

// Both numbers pass the check digit rule. Two are needed because a NIP may occur only once in the
// table.
constexpr const char* kNip = "1234563218";
constexpr const char* kOtherNip = "5260250995";

// Fills just what a business company needs to pass validation. The Id stays 0, which makes Save
// insert a new row.
TCompany Business(const std::string& shortName, const std::string& nip) {
  TCompany c = NewCompany(TCompanyKind::ckBusiness);
  c.ShortName = shortName;
  c.Name = shortName + " Sp. z o.o.";
  c.Nip = nip;
  return c;
}

// This kind is identified by its e-mail address, so it has no NIP unless a test adds one.
TCompany RevenueRecords(const std::string& shortName, const std::string& email) {
  TCompany c = NewCompany(TCompanyKind::ckRevenueRecords);
  c.ShortName = shortName;
  c.Name = shortName;
  c.Email = email;
  return c;
}

std::vector<std::string> ShortNames(const std::vector<TCompany>& companies) {
  std::vector<std::string> names;
  for (const TCompany& c : companies) names.push_back(c.ShortName);
  return names;
}

// Gives nullptr for an unknown version. Tests that use the result directly must have called
// RegisterCompanySchema before.
const TDbMigration* Step(int version) {
  for (const TDbMigration& m : TDbMigrator::Global().Migrations())
    if (m.Module == "Firmy" && m.Version == version) return &m;
  return nullptr;
}

// Table firma migrated in a SQLite file.
class CompanyRepositoryTest : public ::testing::Test {
 protected:
  // The order matters: the connection is described before it is opened, and the steps are
  // registered before CreateSchema applies them. The database file does not exist yet, hence the
  // option that creates it.
  void SetUp() override {
    SetLogFolder(dir_.File("log"));
    conn_.ProviderName = "SQLite";
    conn_.Database = dir_.File("firmy.db");
    conn_.SpecificOptions = {"SQLite.ForceCreateDatabase=True"};
    conn_.Connect();
    RegisterCompanySchema();
    repo_ = std::make_unique<TCompanyRepository>(&conn_);
    repo_->CreateSchema();
  }

  // Works on its own copy and returns it as Save left it, with the new Id and normalised fields,
  // so a test can keep the result const.
  TCompany Saved(TCompany c) {
    repo_->Save(c);
    return c;
  }

  // Reads the first field without checking for a row, so it suits queries such as COUNT that
  // return one in any case.
  int64_t Scalar(const std::string& sql) {
    TUniQuery q(conn_, sql);
    q.Open();
    return q.Field(0).AsInt64();
  }

  // Goes past the repository and its validation, which lets a test reach the table's own
  // constraints or prepare rows that Save would not write.
  void Exec(const std::string& sql) {
    TUniQuery q(conn_, sql);
    q.Execute();
  }

  // Save must raise ECompanyError with `message` and change neither the
  // table nor the record.
  void ExpectRefused(TCompany company, const std::string& message) {
    // Save takes a reference and may normalise the record, so a copy is kept to show that a
    // refused one comes back unaltered.
    const TCompany before = company;
    const int64_t rows = Scalar("SELECT COUNT(*) FROM firma");
    const int64_t changed = Scalar("SELECT COUNT(*) FROM firma WHERE data_modyfikacji > '2000'");
    try {
      repo_->Save(company);
      // Not FAIL, which would leave the function: the comparisons below should still report what
      // the unexpected save changed.
      ADD_FAILURE() << "saved: " << message;
    } catch (const ECompanyError& e) {
      EXPECT_EQ(e.what(), message);
    }
    EXPECT_EQ(company, before);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM firma"), rows);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM firma WHERE data_modyfikacji > '2000'"), changed);
  }

  // Destruction runs in reverse: first the repository, which holds a pointer to the connection,
  // then the connection, then the folder with the database file.
  testing::TempDir dir_;
  TUniConnection conn_;
  std::unique_ptr<TCompanyRepository> repo_;
};

TEST(CompanyRepositoryCreate, RefusesMissingConnectionAndOtherProviders) {
  try {
    TCompanyRepository repo(nullptr);
    FAIL();
  } catch (const EArgumentNilException& e) {
    EXPECT_STREQ(e.what(), "Repozytorium firm wymaga połączenia z bazą danych.");
  }
  // Never connected: the provider's name alone is enough for the constructor to refuse it.
  TUniConnection oracle;
  oracle.ProviderName = "Oracle";
  try {
    TCompanyRepository repo(&oracle);
    FAIL();
  } catch (const ECompanyError& e) {
    EXPECT_STREQ(e.what(), "Firmy są obsługiwane w bazach SQL Server i SQLite (wybrano: Oracle).");
  }

  // Case is ignored, but otherwise the whole name must match. A leading blank or a longer name
  // that merely starts with a supported one is refused.
  const struct {
    const char* provider;
    bool supported;
  } cases[] = {{"SQL Server", true}, {"sql server", true}, {"SQLite", true}, {"SQLITE", true},
               {"ODBC", false},      {"", false},          {"SQL Server Compact", false},
               {" SQLite", false}};
  for (const auto& c : cases)
    EXPECT_EQ(TCompanyRepository::IsSupportedProvider(c.provider), c.supported) << c.provider;

  TUniConnection server;
  server.ProviderName = "Sql Server";
  EXPECT_EQ(TCompanyRepository(&server).Dialect(), TCompanySqlDialect::cpdSqlServer);
  TUniConnection sqlite;
  sqlite.ProviderName = "sqlite";
  EXPECT_EQ(TCompanyRepository(&sqlite).Dialect(), TCompanySqlDialect::cpdSQLite);
}

// The step checks the provider by itself, so running the migration without a repository gives the
// same message.
TEST(CompanySchema, FirstStepRefusesOtherProviders) {
  RegisterCompanySchema();
  TUniConnection odbc;
  odbc.ProviderName = "ODBC";
  try {
    Step(1)->Proc(odbc);
    FAIL();
  } catch (const ECompanyError& e) {
    EXPECT_STREQ(e.what(), "Firmy są obsługiwane w bazach SQL Server i SQLite (wybrano: ODBC).");
  }
}

TEST(CompanySchema, SqlServerStatements) {
  RegisterCompanySchema();
  // Registering twice must do no harm, since every fixture test registers again in the same
  // process.
  RegisterCompanySchema();
  const char* descriptions[] = {"Tabela firm",
                                "REGON firmy",
                                "Data rozpoczęcia działalności firmy",
                                "Numer rejestrowy BDO firmy",
                                "Adres do korespondencji firmy",
                                "Województwo, powiat i gmina firmy",
                                "Nazwa skrócona płatnika w ZUS"};
  std::unique_ptr<TUniConnection> conn = TUniConnection::CreateRecording();
  for (int v = 1; v <= 7; ++v) {
    ASSERT_NE(Step(v), nullptr) << v;
    EXPECT_EQ(Step(v)->Description, descriptions[v - 1]);
    Step(v)->Proc(*conn);
  }
  // Pins the number of steps. A new one needs its description and statements added above.
  EXPECT_EQ(Step(8), nullptr);
  std::vector<std::string> sql;
  for (const auto& s : conn->Recorded()) sql.push_back(s.SQL);
  // Seven steps give twelve statements: three from the first, one each from steps 2 to 4, two from
  // step 5, three from step 6 and one from step 7. The NIP index skips NULLs because SQL Server
  // would otherwise accept only one row without a NIP. The e-mail index covers kind 2 alone.
  const std::vector<std::string> expected = {
      "CREATE TABLE firma (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, rodzaj SMALLINT DEFAULT 1 "
      "NOT NULL, nazwa_skrocona NVARCHAR(100) NOT NULL, nazwa NVARCHAR(512) NOT NULL, nip "
      "NVARCHAR(10), email NVARCHAR(255), imie NVARCHAR(100), nazwisko NVARCHAR(100), "
      "data_urodzenia DATETIME2, telefon NVARCHAR(16), adres_linia1 NVARCHAR(512), adres_linia2 "
      "NVARCHAR(512), data_utworzenia DATETIME2, data_modyfikacji DATETIME2, CONSTRAINT "
      "ck_firma_rodzaj CHECK (rodzaj BETWEEN 1 AND 2), CONSTRAINT ck_firma_identyfikator CHECK "
      "((rodzaj = 1 AND nip IS NOT NULL) OR (rodzaj = 2 AND email IS NOT NULL)))",
      "CREATE UNIQUE INDEX uq_firma_nip ON firma (nip) WHERE nip IS NOT NULL",
      "CREATE UNIQUE INDEX uq_firma_email ON firma (email) WHERE rodzaj = 2",
      "ALTER TABLE firma ADD regon NVARCHAR(14)",
      "ALTER TABLE firma ADD data_rozpoczecia DATETIME2",
      "ALTER TABLE firma ADD bdo NVARCHAR(9)",
      "ALTER TABLE firma ADD koresp_adres_linia1 NVARCHAR(512)",
      "ALTER TABLE firma ADD koresp_adres_linia2 NVARCHAR(512)",
      "ALTER TABLE firma ADD wojewodztwo NVARCHAR(36)",
      "ALTER TABLE firma ADD powiat NVARCHAR(36)",
      "ALTER TABLE firma ADD gmina NVARCHAR(36)",
      "ALTER TABLE firma ADD nazwa_skrocona_zus NVARCHAR(31)",
  };
  EXPECT_EQ(sql, expected);

  // The compact mode keeps the COLUMN keyword.
  std::unique_ptr<TUniConnection> compact =
      TUniConnection::CreateRecording({"SQL Server.Provider=prCompact"});
  // One step is enough to see the difference in syntax, as the others add their columns in the
  // same way.
  Step(2)->Proc(*compact);
  ASSERT_EQ(compact->Recorded().size(), 1u);
  EXPECT_EQ(compact->Recorded()[0].SQL, "ALTER TABLE firma ADD COLUMN regon NVARCHAR(14)");
}

TEST(CompanyRepositorySqlServer, InsertReturnsTheIdThroughOutput) {
  RegisterCompanySchema();
  std::unique_ptr<TUniConnection> conn = TUniConnection::CreateRecording();
  TCompanyRepository repo(conn.get());
  TCompany c = Business("Vexo", kNip);
  // The new Id is read from the row that OUTPUT returns. The recording has none, so Save raises
  // after the statement has been noted.
  EXPECT_THROW(repo.Save(c), EDatabaseError);  // a recording returns no row
  const auto& recorded = conn->Recorded();
  ASSERT_FALSE(recorded.empty());
  // The insert is the last statement sent, so anything Save asks beforehand does not disturb the
  // check.
  const std::string& insert = recorded.back().SQL;
  // Searching backwards from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(insert.rfind("INSERT INTO firma (rodzaj, nazwa_skrocona, nazwa, nip, email, ", 0), 0u)
      << insert;
  EXPECT_NE(insert.find("nazwa_skrocona_zus) OUTPUT INSERTED.id VALUES (:rodzaj, "),
            std::string::npos)
      << insert;
  // One parameter per column except id: 13 from the first step, then 1 + 1 + 1 + 2 + 3 + 1 from
  // the later ones, which makes 22.
  EXPECT_EQ(recorded.back().Params.size(), 22u);
  // A failed insert must not leave the record looking as if it were stored.
  EXPECT_EQ(c.Id, 0);
}

TEST_F(CompanyRepositoryTest, SchemaHasEveryStepAndItsGuards) {
  EXPECT_TRUE(repo_->SchemaExists());
  EXPECT_EQ(TDbMigrator::Global().CurrentVersion(conn_, "Firmy"), 7);
  repo_->CreateSchema();  // up to date: nothing more
  // One row per applied step. A second run that repeated a step would raise this count or fail on
  // an existing column.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wersja_bazy WHERE modul = 'Firmy'"), 7);

  // The rows break the CHECK constraints one by one: a kind outside 1 to 2, a business without a
  // NIP, and revenue records without an e-mail address.
  const char* refused[] = {
      "INSERT INTO firma (rodzaj, nazwa_skrocona, nazwa, nip) VALUES (3, 'a', 'a', '1')",
      "INSERT INTO firma (rodzaj, nazwa_skrocona, nazwa, email) VALUES (1, 'a', 'a', 'e')",
      "INSERT INTO firma (rodzaj, nazwa_skrocona, nazwa, nip) VALUES (2, 'a', 'a', '1')",
  };
  for (const char* sql : refused) EXPECT_THROW(Exec(sql), EDatabaseError) << sql;
  Exec("INSERT INTO firma (rodzaj, nazwa_skrocona, nazwa, nip) VALUES (1, 'a', 'a', '1')");
  EXPECT_THROW(
      Exec("INSERT INTO firma (rodzaj, nazwa_skrocona, nazwa, nip) VALUES (1, 'b', 'b', '1')"),
      EDatabaseError);
  Exec("INSERT INTO firma (rodzaj, nazwa_skrocona, nazwa, email) VALUES (2, 'c', 'c', 'e')");
  EXPECT_THROW(
      Exec("INSERT INTO firma (rodzaj, nazwa_skrocona, nazwa, email) VALUES (2, 'd', 'd', 'e')"),
      EDatabaseError);
  // The address is already used by the kind 2 row, yet a business may repeat it because the unique
  // index covers only kind 2.
  Exec("INSERT INTO firma (rodzaj, nazwa_skrocona, nazwa, nip, email) VALUES (1, 'e', 'e', '2', "
       "'e')");
}

TEST_F(CompanyRepositoryTest, MissingSchemaIsReported) {
  // A connection of its own, because the fixture's database is migrated already. The in-memory
  // database is gone when it closes.
  TUniConnection fresh;
  fresh.ProviderName = "SQLite";
  fresh.Database = ":memory:";
  fresh.Connect();
  TCompanyRepository repo(&fresh);
  EXPECT_FALSE(repo.SchemaExists());
  repo.CreateSchema();
  EXPECT_TRUE(repo.SchemaExists());
}

TEST_F(CompanyRepositoryTest, SaveInsertsTheNormalisedRecord) {
  TCompany c = Business("  Vexo \t", "PL 123-456-32-18");
  c.Regon = "123 456 785";
  c.Email = " Biuro@Vexo.PL ";
  c.Phone = "600 100 200";
  c.BirthDate = EncodeDateTime(1980, 5, 6, 14, 0, 0);
  // One minute before midnight: the time must be cut off, not rounded up to the next day.
  c.StartDate = EncodeDateTime(2020, 1, 2, 23, 59, 0);
  c.CorrAddressLine1 = " Polna 1 ";
  c.ZusShortName = "VEXO";
  const TDateTime before = Now();
  repo_->Save(c);

  EXPECT_GT(c.Id, 0);
  EXPECT_EQ(c.ShortName, "Vexo");
  EXPECT_EQ(c.Nip, kNip);
  EXPECT_EQ(c.Regon, "123456785");
  EXPECT_EQ(c.Email, "biuro@vexo.pl");
  EXPECT_EQ(c.Phone, "600100200");
  EXPECT_EQ(c.CorrAddressLine1, "Polna 1");
  EXPECT_EQ(c.BirthDate.Value(), EncodeDate(1980, 5, 6).Value());
  EXPECT_EQ(c.StartDate.Value(), EncodeDate(2020, 1, 2).Value());
  // Dates count in days, so 1.0 / 86400 allows one second for rounding in the stored time.
  EXPECT_GE(c.CreatedAt.Value(), before.Value() - 1.0 / 86400);
  EXPECT_EQ(c.CreatedAt.Value(), c.ModifiedAt.Value());

  TCompany found;
  ASSERT_TRUE(repo_->FindById(c.Id, found));
  // Compares every field, so the record Save hands back must equal what a fresh read gives.
  EXPECT_EQ(found, c);
  // Empty texts and dates are NULL; the start of activity carries no time.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM firma WHERE imie IS NULL AND bdo IS NULL AND "
                   "koresp_adres_linia2 IS NULL AND gmina IS NULL"),
            1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM firma WHERE data_rozpoczecia LIKE '2020-01-02 00:00%'"),
            1);

  TCompany bare = Saved(RevenueRecords("Jan", "jan@nowak.pl"));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM firma WHERE nip IS NULL AND data_urodzenia IS NULL"), 1);
  ASSERT_TRUE(repo_->FindById(bare.Id, found));
  // The NULLs come back as empty text and a zero date, the same values a new record starts with.
  EXPECT_EQ(found.Nip, "");
  EXPECT_EQ(found.BirthDate.Value(), 0);
}

TEST_F(CompanyRepositoryTest, UpdateKeepsCreationTime) {
  TCompany c = Saved(Business("Vexo", kNip));
  // Moves both stamps far into the past. Otherwise insert and update could fall so close together
  // that a changed creation time went unnoticed.
  Exec("UPDATE firma SET data_utworzenia = '2001-01-01 10:00:00.000', "
       "data_modyfikacji = '2001-01-01 10:00:00.000'");
  ASSERT_TRUE(repo_->FindById(c.Id, c));
  const TDateTime created = c.CreatedAt;

  c.Name = " Vexo Nowa Nazwa ";
  c.CreatedAt = Now();  // the caller cannot move the creation time
  // The search for duplicates has to leave out the row being saved, or no company with a NIP could
  // be updated.
  c.Nip = "123-456-32-18";  // its own NIP is no duplicate
  repo_->Save(c);
  EXPECT_EQ(c.Name, "Vexo Nowa Nazwa");
  EXPECT_EQ(c.CreatedAt.Value(), created.Value());
  // The margin is 1000 days, far less than the time since 2001, so the check does not depend on
  // the exact clock.
  EXPECT_GT(c.ModifiedAt.Value(), created.Value() + 1000);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM firma WHERE data_utworzenia LIKE '2001-01-01 10:00%'"),
            1);
  EXPECT_EQ(repo_->CompanyCount(), 1);
}

TEST_F(CompanyRepositoryTest, RefusedSavesWriteNothing) {
  const TCompany vexo = Saved(Business("Vexo", kNip));
  const TCompany jan = Saved(RevenueRecords("Jan", "jan@nowak.pl"));

  // Gets a valid e-mail address so that the change of kind is refused, and not a missing
  // identifier.
  TCompany kindChanged = vexo;
  kindChanged.Kind = TCompanyKind::ckRevenueRecords;
  kindChanged.Email = "vexo@vexo.pl";
  TCompany vanished = Business("Nowa", kOtherNip);
  // A non-zero Id asks for an update. With no such row the save is refused and does not turn into
  // an insert.
  vanished.Id = 999;
  TCompany invalid = Business("Zła", "1234563219");
  TCompany noName = Business(" ", kOtherNip);
  // Equals the stored address only after trimming and lowering, so duplicates must be sought with
  // the normalised value.
  TCompany sameEmailUpper = RevenueRecords("Janek", " JAN@Nowak.pl ");
  TCompany revenueWithNip = RevenueRecords("Inny", "inny@x.pl");
  // This kind needs no NIP, but one that is given must be unique across both kinds.
  revenueWithNip.Nip = "PL 1234563218";
  TCompany updatedToOthersNip = jan;
  // The same rule on the update path, where the record already has a row of its own.
  updatedToOthersNip.Nip = kNip;

  ExpectRefused(kindChanged, "Nie można zmienić rodzaju firmy Vexo (Działalność gospodarcza).");
  ExpectRefused(vanished, "Firma o identyfikatorze 999 nie istnieje - mogła zostać usunięta.");
  ExpectRefused(invalid, "NIP 123-456-32-19 jest niepoprawny - sprawdź cyfry.");
  ExpectRefused(noName, "Podaj skróconą nazwę firmy - pokazywana na liście firm.");
  ExpectRefused(Business("Druga", kNip), "Firma z NIP 123-456-32-18 już istnieje (Vexo).");
  ExpectRefused(revenueWithNip, "Firma z NIP 123-456-32-18 już istnieje (Vexo).");
  ExpectRefused(updatedToOthersNip, "Firma z NIP 123-456-32-18 już istnieje (Vexo).");
  ExpectRefused(sameEmailUpper,
                "Ewidencja przychodów dla adresu jan@nowak.pl już istnieje (Jan).");
  EXPECT_EQ(repo_->CompanyCount(), 2);

  // A business company may share the address of a revenue-records company.
  TCompany shared = Business("Nowak", kOtherNip);
  shared.Email = "jan@nowak.pl";
  repo_->Save(shared);
  EXPECT_EQ(repo_->CompanyCount(), 3);
}

TEST_F(CompanyRepositoryTest, ListsInPolishOrderThenById) {
  // Saved out of order on purpose: "Ćma" before "cma" and "źródło" last. The current count goes
  // into each address, x0 to x8, to keep the addresses unique.
  for (const char* name : {"zeta", "Łódź", "lody", "Ćma", "cma", "Lody", "ala", "Żaba", "źródło"}) {
    TCompany c = RevenueRecords(name, std::string("x") + std::to_string(repo_->CompanyCount()) +
                                          "@firma.pl");
    repo_->Save(c);
  }
  const std::vector<TCompany> companies = repo_->GetCompanies();
  // Accented letters are letters of their own: ć follows c, ł follows l, and ź comes before ż.
  // Plain byte order would put capitals first and accented letters last.
  EXPECT_EQ(ShortNames(companies),
            (std::vector<std::string>{"ala", "cma", "Ćma", "lody", "Lody", "Łódź", "zeta",
                                      "źródło", "Żaba"}));
  // "lody" and "Lody" differ only in case, so the one saved first is listed first.
  EXPECT_LT(companies[3].Id, companies[4].Id);
}

TEST_F(CompanyRepositoryTest, FindAndCount) {
  EXPECT_EQ(repo_->CompanyCount(), 0);
  const TCompany vexo = Saved(Business("Vexo", kNip));
  Saved(Business("Alfa", kOtherNip));
  Saved(RevenueRecords("Jan", "jan@nowak.pl"));

  TCompany found;
  EXPECT_TRUE(repo_->FindByNip("PL 123-456-32 18", found));
  EXPECT_EQ(found.Id, vexo.Id);
  // No digits are left of this text. It must find nothing, not a company stored without a NIP.
  EXPECT_FALSE(repo_->FindByNip("PL --", found));
  // A failed search resets the output, so the company found before cannot be mistaken for a match.
  EXPECT_EQ(found, TCompany{});
  EXPECT_FALSE(repo_->FindByNip("1234563219", found));
  EXPECT_TRUE(repo_->FindById(vexo.Id, found));
  EXPECT_FALSE(repo_->FindById(vexo.Id + 100, found));
  EXPECT_EQ(found, TCompany{});

  EXPECT_EQ(repo_->CompanyCount(), 3);
  // The company known only by e-mail is left out. The order is not that of the short names, which
  // would put the second NIP first.
  EXPECT_EQ(repo_->GetNips(), (std::vector<std::string>{kNip, kOtherNip}));
}

TEST_F(CompanyRepositoryTest, DeleteMissingReferencedAndFree) {
  const TCompany vexo = Saved(Business("Vexo", kNip));
  const TCompany alfa = Saved(Business("Alfa", kOtherNip));
  try {
    repo_->Delete(alfa.Id + 10);
    FAIL();
  } catch (const ECompanyError& e) {
    EXPECT_EQ(e.what(), "Firma o identyfikatorze " + std::to_string(alfa.Id + 10) + " nie istnieje.");
  }

  // A table that refers to firma, standing in for settings kept per company. The test needs
  // foreign keys to be enforced on this connection, which SQLite does only when they are switched
  // on.
  Exec("CREATE TABLE ustawienia (id_firma INTEGER NOT NULL REFERENCES firma (id))");
  Exec("INSERT INTO ustawienia (id_firma) VALUES (" + std::to_string(vexo.Id) + ")");
  try {
    repo_->Delete(vexo.Id);
    FAIL();
  } catch (const ECompanyError& e) {
    // Only the fixed beginning is compared. The text after it comes with the database error, so it
    // merely has to be present.
    const std::string prefix =
        "Nie można usunąć firmy, która ma dane w programie (np. ustawienia podatkowe). ";
    EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
    EXPECT_GT(std::string(e.what()).size(), prefix.size());
  }
  EXPECT_EQ(repo_->CompanyCount(), 2);

  repo_->Delete(alfa.Id);
  TCompany found;
  EXPECT_FALSE(repo_->FindById(alfa.Id, found));
  EXPECT_EQ(repo_->CompanyCount(), 1);
}

TEST_F(CompanyRepositoryTest, SaveJoinsTheCallersTransaction) {
  conn_.StartTransaction();
  TCompany c = Saved(Business("Vexo", kNip));
  EXPECT_GT(c.Id, 0);
  // Save must neither commit nor close a transaction that the caller opened. If it did, the
  // rollback below would leave one company behind.
  EXPECT_TRUE(conn_.InTransaction());
  conn_.Rollback();
  EXPECT_EQ(repo_->CompanyCount(), 0);
}

}  // namespace
}  // namespace trelvik
