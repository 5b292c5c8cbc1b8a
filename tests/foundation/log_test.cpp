/*
 * Tests the program's text log by writing entries and reading the file back byte for byte. The log
 * folder is one setting for the whole process: the fixture points it at a new temporary path
 * before each test and resets it afterwards. Around the basic entry format, the tests cover
 * formatting errors, moving a full file aside, removing old ones, file permissions, locking
 * between writers and the thinning out of repeated diagnostics. The last test leaves the file and
 * checks the database table for the log, on real SQLite and on a recording SQL Server connection.
 */
#include "foundation/log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "foundation/db_dialect.h"
#include "foundation/migrator.h"
#include "platform/diagnostics.h"
#include "foundation/table_cache.h"
#include "platform/datetime.h"
#include "platform/text.h"
#include "schema_test_util.h"
#include "support/temp_dir.h"

namespace trelvik {
namespace {

namespace fs = std::filesystem;

const std::string kBom = "\xEF\xBB\xBF";
// Matches 23 characters, such as "2024-01-01 10:00:00.000". The tests rely on that length when
// they cut a line at 23 or 24.
const std::string kTime = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})";

// Binary mode keeps the byte order mark and the CR LF pairs for the tests to check. A file that
// cannot be opened reads as empty text.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The file's lines after the byte order mark, each without its CR LF.
std::vector<std::string> LogLines(const std::string& path) {
  std::string text = ReadFile(path);
  EXPECT_EQ(text.substr(0, 3), kBom);
  std::vector<std::string> lines;
  size_t pos = 3;
  // pos moves past each CR LF, so it ends at the size of the text only if the last line is
  // complete; the check after the loop uses that to find a partly written entry.
  for (size_t end; (end = text.find("\r\n", pos)) != std::string::npos; pos = end + 2) {
    lines.push_back(text.substr(pos, end - pos));
  }
  EXPECT_EQ(pos, text.size()) << "text after the last CR LF";
  return lines;
}

// A file of `size` bytes starting with the byte order mark, the rest a hole.
void PreGrow(const std::string& path, int64_t size) {
  { std::ofstream(path, std::ios::binary) << kBom; }
  // The stream above is already closed, so the mark is in the file before it is stretched.
  // Resizing gives a file near the 100 MB limit without writing that much data.
  fs::resize_file(path, static_cast<uintmax_t>(size));
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // None of the three levels exists yet, so the first entry has to create them all.
    folder_ = dir_.File("a/b/log");
    SetLogFolder(folder_);
    // Read after the folder is set, because the name is built from the current setting.
    file_ = LogFileName();
  }
  // An empty folder brings back the default one, so later tests do not write into this test's
  // folder.
  void TearDown() override { SetLogFolder(""); }

  // Lists everything in the folder except the current log file, by name, which for the stamped
  // files means oldest first. The folder must exist, or the iterator throws.
  std::vector<std::string> Rotated() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_)) {
      if (e.path().string() != file_) names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempDir dir_;
  std::string folder_;
  std::string file_;
};

TEST_F(LogTest, FileIsNamedAfterTheExecutable) {
  EXPECT_EQ(file_, (fs::path(folder_) / "foundation_tests.log").string());
  SetLogFolder("");
  EXPECT_EQ(LogFileName(), (fs::path(DefaultLogFolder()) / "foundation_tests.log").string());
}

TEST_F(LogTest, FirstEntryCreatesTheFolderAndTheFile) {
  // Setting the folder does not create it; that is left to the first entry.
  ASSERT_FALSE(fs::exists(folder_));
  EXPECT_TRUE(LogInfo("Serwer WMS uruchomiony."));
  std::string text = ReadFile(file_);
  EXPECT_TRUE(std::regex_match(text, std::regex(kBom + kTime + R"( \[INFORMACJA\] Serwer WMS uruchomiony\.\r\n)")))
      << text;
  // The log's folder is the program's data folder: its owner's alone; the
  // folders made above it are readable by all.
  EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms::owner_all);
  // That is mode 0755 for the folders above, against 0700 for the log folder itself.
  EXPECT_EQ(fs::status(dir_.File("a/b")).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);
}

TEST_F(LogTest, EachLevelWritesItsText) {
  TDateTime before = Now();
  EXPECT_TRUE(LogInfo("jeden"));
  EXPECT_TRUE(LogWarning("dwa"));
  EXPECT_TRUE(LogError("trzy\r\ncztery"));
  EXPECT_TRUE(LogWarningFmt("Towar %s: %d szt. po %.2f zł (%u%%)", "Śruba", 5, 2.5, 7u));
  // A long text must come through whole, not cut to the size of some fixed buffer.
  const std::string longText(600, 'a');
  // A width is a minimum: "%-4s" does not shorten the 600 letters, and "%5ld" pads -42 to "  -42".
  EXPECT_TRUE(LogWarningFmt("[%-4s|%5ld|%X|%s]", longText, int64_t{-42}, 255u, std::string("x")));
  std::vector<std::string> lines = LogLines(file_);
  // Five entries make six lines, since the error text contains a line break of its own.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_THAT(lines[0], ::testing::EndsWith(" [INFORMACJA] jeden"));
  EXPECT_THAT(lines[1], ::testing::EndsWith(" [OSTRZEŻENIE] dwa"));
  EXPECT_THAT(lines[2], ::testing::EndsWith(" [BŁĄD] trzy"));
  EXPECT_EQ(lines[3], "cztery");  // the text is written unchanged
  EXPECT_THAT(lines[4], ::testing::EndsWith(" [OSTRZEŻENIE] Towar Śruba: 5 szt. po 2.50 zł (7%)"));
  EXPECT_THAT(lines[5], ::testing::EndsWith(" [OSTRZEŻENIE] [" + longText + "|  -42|FF|x]"));
  auto written = ParseDbDateTime(lines[0].substr(0, 23));
  ASSERT_TRUE(written.has_value());
  // The written time is kept to the millisecond and may therefore lie slightly before the moment
  // taken above. Times are counted in days, so 1.0 / 86400000 allows one millisecond.
  EXPECT_GE(written->Value(), before.Value() - 1.0 / 86400000);
}

TEST_F(LogTest, BadFormatLogsTheFormatWithTheReason) {
  // A format that does not suit its arguments neither throws nor loses the entry: the raw format
  // is logged with the reason, and the call still returns true. Arguments are counted from 1.
  // Types are not converted, so the whole number 3 is refused for "%5.2f".
  struct Case {
    std::function<bool()> Log;
    std::string Text;
  } cases[] = {
      {[] { return LogWarningFmt("Ilość %d", "dużo"); },
       "Ilość %d [błąd formatu komunikatu: \"%d\" nie pasuje do argumentu nr 1]"},
      {[] { return LogWarningFmt("%s i %s", "jeden"); },
       "%s i %s [błąd formatu komunikatu: brak argumentu nr 2 dla \"%s\"]"},
      {[] { return LogWarningFmt("Cena %5.2f", 3); },
       "Cena %5.2f [błąd formatu komunikatu: \"%5.2f\" nie pasuje do argumentu nr 1]"},
      {[] { return LogWarningFmt("Zły %q", 1); },
       "Zły %q [błąd formatu komunikatu: nieznany format \"%q\"]"},
      {[] { return LogWarningFmt("Koniec %"); },
       "Koniec % [błąd formatu komunikatu: niepełny format \"%\"]"},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.Log());
  std::vector<std::string> lines = LogLines(file_);
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_THAT(lines[i], ::testing::EndsWith(" [OSTRZEŻENIE] " + cases[i].Text));
  }
}

TEST_F(LogTest, FullFileIsMovedAsideBeforeItWouldPassTheLimit) {
  // The 39 bytes are 23 for the time, a space, 12 for "[INFORMACJA]", another space and the CR LF.
  const std::string line(200 - 39, 'x');  // 200 bytes with time, level and CR LF
  fs::create_directories(folder_);

  // Exactly at the limit afterwards: no rotation.
  PreGrow(file_, 104857600 - 200);
  EXPECT_TRUE(LogInfo(line));
  // 104857600 bytes is the limit, and a file may reach it exactly.
  EXPECT_EQ(fs::file_size(file_), 104857600u);
  EXPECT_TRUE(Rotated().empty());

  // One line more would pass it.
  fs::resize_file(file_, 104857500);
  // 104857500 + 200 is 100 bytes over the limit. The file is moved before the write, so it keeps
  // its old size and the new line opens a fresh file.
  EXPECT_TRUE(LogInfo(line));
  std::vector<std::string> rotated = Rotated();
  ASSERT_EQ(rotated.size(), 1u);
  EXPECT_TRUE(std::regex_match(rotated[0], std::regex(R"(foundation_tests_\d{8}-\d{6}\.log)")))
      << rotated[0];
  EXPECT_EQ(fs::file_size(fs::path(folder_) / rotated[0]), 104857500u);
  std::vector<std::string> lines = LogLines(file_);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size() + 2, 200u);
}

TEST_F(LogTest, TakenRotationNameGetsANumber) {
  fs::create_directories(folder_);
  // Occupy the names of this second and the next few, so whenever the
  // rotation happens its first choice is taken.
  TDateTime now = Now();
  std::set<std::string> taken;
  for (int s = 0; s < 5; ++s) {
    // Dates count in days, so s / 86400.0 adds s seconds. Adding before decoding keeps the names
    // right across a minute or midnight.
    TCivilDateTime t = DecodeDateTime(TDateTime(now.Value() + s / 86400.0));
    std::string name = Format("foundation_tests_%04d%02d%02d-%02d%02d%02d", t.Year, t.Month, t.Day,
                              t.Hour, t.Minute, t.Second);
    std::ofstream(fs::path(folder_) / (name + ".log")) << "stary";
    taken.insert(name);
  }
  PreGrow(file_, 104857500);
  EXPECT_TRUE(LogInfo(std::string(200, 'y')));
  int numbered = 0;
  for (const std::string& name : Rotated()) {
    // The ending is six characters long. Without it the name must be one of those taken above,
    // which shows that the number was added to the first choice.
    if (name.size() > 6 && name.substr(name.size() - 6) == "-1.log") {
      EXPECT_TRUE(taken.count(name.substr(0, name.size() - 6))) << name;
      EXPECT_EQ(fs::file_size(fs::path(folder_) / name), 104857500u);
      ++numbered;
    }
  }
  EXPECT_EQ(numbered, 1);
}

TEST_F(LogTest, OnlyTheTenNewestMovedAsideFilesAreKept) {
  fs::create_directories(folder_);
  // Twelve older files of this log, one numbered, and two that only look alike.
  std::vector<std::string> old;
  // Eleven days and one numbered file make twelve. The rotation below adds a thirteenth, so three
  // have to go to leave ten.
  for (int day = 1; day <= 11; ++day)
    old.push_back(Format("foundation_tests_202401%02d-120000.log", day));
  old.push_back("foundation_tests_20240101-120000-1.log");
  for (const std::string& name : old) std::ofstream(fs::path(folder_) / name) << "stary";
  // Neither has this program's name followed by a time stamp, so the clean-up must leave both in
  // place.
  const std::vector<std::string> others = {"foundation_tests_notatki.log", "inny_20240101-120000.log"};
  for (const std::string& name : others) std::ofstream(fs::path(folder_) / name) << "obcy";

  PreGrow(file_, 104857500);
  EXPECT_TRUE(LogInfo(std::string(200, 'y')));
  std::vector<std::string> kept;
  for (const std::string& name : Rotated()) {
    if (std::find(others.begin(), others.end(), name) == others.end()) kept.push_back(name);
  }
  ASSERT_EQ(kept.size(), 10u);
  // The oldest three went: the 1st of January (plain, then -1) and the 2nd.
  EXPECT_EQ(kept.front(), "foundation_tests_20240103-120000.log");
  // The newest name sorts last, and its size shows that it is the file just moved aside.
  EXPECT_EQ(fs::file_size(fs::path(folder_) / kept.back()), 104857500u);
  for (const std::string& name : others) EXPECT_TRUE(fs::exists(fs::path(folder_) / name)) << name;
}

TEST_F(LogTest, TheFileIsTheOwnersOnly) {
  EXPECT_TRUE(LogInfo("pierwszy"));
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Loosens the file by hand. The next entry must bring it back to owner only, so the mode is also
  // corrected on a file that already exists.
  fs::permissions(file_, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
  EXPECT_TRUE(LogInfo("drugi"));
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(LogTest, FileLockedByAnotherWriterFailsAfterRetries) {
  EXPECT_TRUE(LogInfo("przed"));
  // flock locks belong to the open file and not to the process, so a lock taken through this
  // separate descriptor blocks the logger even within the same program.
  int fd = ::open(file_.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // LOCK_NB fails at once if the lock is held, so this also shows that the logger let go of its
  // own lock after the first entry.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(LogInfo("zablokowany"));  // waits the retries out, then gives up
  ::close(fd);
  EXPECT_TRUE(LogInfo("po"));
  std::vector<std::string> lines = LogLines(file_);
  // The refused entry is dropped, not kept for later: only the lines before and after it are
  // there.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[1], ::testing::EndsWith("] po"));
}

TEST_F(LogTest, UnusableFolderMakesEntriesFalseWithoutRaising) {
  // A plain file stands where a folder would be needed, so the log folder cannot be created. The
  // entry returns false and does not throw.
  std::ofstream(dir_.File("plik")) << "x";
  SetLogFolder(dir_.File("plik/log"));
  EXPECT_FALSE(LogError("nie da się"));
}

TEST_F(LogTest, LinesFromManyThreadsNeverInterleave) {
  constexpr int kThreads = 8, kLines = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, because the loop changes it while the threads are already running.
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) LogWarningFmt("wątek %d wiersz %d", t, i);
    });
  }
  for (auto& t : threads) t.join();
  std::vector<std::string> lines = LogLines(file_);
  ASSERT_EQ(lines.size(), size_t{kThreads * kLines});
  std::regex shape(kTime + R"( \[OSTRZEŻENIE\] wątek \d wiersz \d+)");
  std::set<std::string> seen;
  for (const std::string& line : lines) {
    EXPECT_TRUE(std::regex_match(line, shape)) << line;
    // Cuts off the time and the space after it. What is left is different for each thread and row,
    // so 800 distinct texts mean that no line was lost or written twice.
    seen.insert(line.substr(24));
  }
  EXPECT_EQ(seen.size(), size_t{kThreads * kLines});
}

// A database locked by another program for a minute must not fill the log
// with a line for every write that found it so.
TEST_F(LogTest, ARepeatedDiagnosticIsWrittenOnceASecondWithItsRepeatsCounted) {
  auto now = std::chrono::steady_clock::now();
  // The clock reads the local variable by reference, so time moves only when the test moves it. It
  // must be removed before the function returns, as is done below.
  SetDiagnosticClock([&now] { return now; });
  RegisterPlatformDiagnostics();
  // The folder path makes the text unique to this test, so it cannot be counted together with a
  // note from another one.
  const std::string locked = "SQLite (5): database is locked [test " + dir_.Path().string() + "]";
  const std::string other = "SQLite (517): database is locked [test " + dir_.Path().string() + "]";
  // 1000 reports half a millisecond apart take 0.5 s, all within one second of the first. One is
  // written and 999 are held back.
  for (int i = 0; i < 1000; ++i) {
    ReportDiagnostic(locked);
    now += std::chrono::microseconds(500);
  }
  ReportDiagnostic(other);  // another note is a line of its own
  // Brings the time to 1.1 s after the first report, so the next one is written and carries the
  // count of 999.
  now += std::chrono::milliseconds(600);
  ReportDiagnostic(locked);  // a second after the first: the repeats' count
  // Comes at the same moment as the report just written, so it is held back and waits for the
  // later look round.
  ReportDiagnostic(locked);
  now += std::chrono::seconds(2);
  // Writes its own line first and then the held one. That one stands for a single report, so it
  // has no count, as the last expected line shows.
  ReportDiagnostic(other);  // the look round writes what the second left
  SetDiagnosticClock({});
  SetDiagnosticSink(nullptr);
  std::vector<std::string> lines = LogLines(file_);
  for (std::string& line : lines) line = line.substr(24);
  const std::vector<std::string> expected = {
      "[OSTRZEŻENIE] " + locked,
      "[OSTRZEŻENIE] " + other,
      "[OSTRZEŻENIE] " + locked + " (pominiętych powtórzeń: 999)",
      "[OSTRZEŻENIE] " + other,
      "[OSTRZEŻENIE] " + locked,
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(DiagnosticLine("x", 1), "x");
  // The number passed includes the report being written, so 2 means one was skipped.
  EXPECT_EQ(DiagnosticLine("x", 2), "x (pominiętych powtórzeń: 1)");
}

TEST(LogSchemaTest, LogModuleCreatesTableDziennik) {
  RegisterLogSchema();
  RegisterLogSchema();  // a second call registers nothing
  TDbMigrator& global = TDbMigrator::Global();
  ASSERT_TRUE(global.HasModule("Log"));
  testing::TempDir dir;
  // This test does not use the fixture, so it sets the folder itself and resets it at the end.
  SetLogFolder(dir.File("log"));
  auto conn = testing::OpenSQLite(dir.File("baza.db"));
  std::string error;
  ASSERT_TRUE(global.MigrateModule(*conn, "Log", error)) << error;
  EXPECT_TRUE(TableExists(*conn, "dziennik"));
  EXPECT_TRUE(testing::SchemaHas(*conn, "ix_dziennik_czas"));
  EXPECT_EQ(global.CurrentVersion(*conn, "Log"), 1);
  // Once the step has run it must no longer be listed as pending for this database.
  EXPECT_THAT(global.GetPending(*conn), ::testing::Not(::testing::Contains("Log v1 - Tabela logu programu")));
  // Fills every column except id, which the database supplies. A missing or differently named
  // column would throw and fail the test.
  ExecParamSQL(*conn,
               "INSERT INTO dziennik (czas, poziom, program, komputer, uzytkownik_windows, tresc) "
               "VALUES ('2024-01-01 10:00:00.000', 'BŁĄD', 'p', 'k', 'u', 't')");

  // On SQL Server the step writes its own statements.
  auto server = TUniConnection::CreateRecording();
  ASSERT_TRUE(global.MigrateModule(*server, "Log", error)) << error;
  // Only these two statements are required to be among those recorded; the migrator may send
  // others of its own around them.
  EXPECT_THAT(testing::RecordedSql(*server),
              ::testing::IsSupersetOf(
                  {std::string("CREATE TABLE dziennik (id BIGINT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
                               "czas DATETIME2 NOT NULL, poziom NVARCHAR(20) NOT NULL, program "
                               "NVARCHAR(100), komputer NVARCHAR(100), uzytkownik_windows "
                               "NVARCHAR(100), tresc NVARCHAR(MAX))"),
                   std::string("CREATE INDEX ix_dziennik_czas ON dziennik (czas)")}));
  SetLogFolder("");
}

}  // namespace
}  // namespace trelvik
