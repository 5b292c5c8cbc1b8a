/*
 * Checks a list of database connections by feeding it text and files, then comparing its items,
 * default name and error messages with literals. Plain INI bytes go in through the fixture's
 * helpers, and saved results are decrypted or loaded again to prove the round trip. The fixture
 * supplies a temporary folder and a controlled environment, which matter most to the tests at the
 * end that choose file paths. Tests of failing loads begin with a filled list, so that an empty
 * one afterwards is a result and not just the starting state.
 */
#include "foundation/connection_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "foundation/app_data_folder.h"
#include "foundation/file_encryption.h"
#include "platform/argument_error.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "support/killed_writer.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace trelvik {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, so tests can name nested paths directly. An existing file is
// truncated. The stream is a temporary, so it is flushed and closed at the end of the statement,
// before the code under test opens the file.
void WriteBytes(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that can't be opened gives an empty string rather than an error, so a comparison with
// non-empty text also proves that the file exists.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Encodes with a leading byte order mark. Each code point becomes one 16-bit unit and no surrogate
// pairs are made, so the input must stay at or below U+FFFF. For example, Ł is U+0141 and comes
// out as 41 01 in little-endian order, 01 41 in big-endian.
std::string Utf16(const std::string& utf8, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char32_t c : Utf8ToUtf32(utf8)) {
    char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    // The two-character initializer lists keep zero bytes. ASCII letters have a zero high byte,
    // which a C string would treat as its end.
    out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

// The defaults equal the values a section without those keys is expected to load with, so the
// tables spell out just the fields that matter. Windows authentication comes last and is false
// unless given.
TDbConnectionParams P(std::string name, std::string provider, std::string server = "", int port = 0,
                      std::string database = "", std::string user = "", std::string password = "",
                      std::string options = "", bool windows = false) {
  return {name, provider, server, port, database, user, password, options, windows};
}

// Copies the items in index order, so one vector comparison checks count, order and every compared
// field together.
std::vector<TDbConnectionParams> ItemsOf(const TDbConnectionConfig& config) {
  std::vector<TDbConnectionParams> items;
  for (int i = 0; i < config.Count(); ++i) items.push_back(config.Items(i));
  return items;
}

// Turns a thrown message into a value that can be compared. The fallback text makes a call that
// wrongly succeeds fail the comparison. Exceptions not derived from TrelvikError pass through and
// fail the test themselves.
std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const TrelvikError& e) {
    return e.what();
  }
  return "(no error)";
}

// Members are destroyed in reverse order, so env_ goes before temp_, the folder its ProgramData
// value points into.
class ConnectionConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points the data folder into the temporary one, so the path tests neither read nor write the
    // machine's real folder. The expected paths in the last two tests start from this "pd" folder.
    env_.Set("ProgramData", temp_.File("pd"));
    for (const char* name : {"ProgramFiles", "ProgramW6432", "ProgramFiles(x86)"}) env_.Unset(name);
    // Done before and after each test, because this state lives outside the fixture and a choice
    // made under one test's environment must not reach the next.
    ResetDataDirectoryDecisionForTesting();
  }
  void TearDown() override {
    ResetDataDirectoryDecisionForTesting();
    // Undoes the executable path that the file name test sets, which would otherwise outlive that
    // test.
    SetRunningExecutableForTesting("");
  }

  // Goes through a real file, so the loading path is the one used in production calls. The same
  // file name is overwritten each time, and a load error is left to reach the caller, which the
  // damaged-file test relies on.
  TDbConnectionConfig LoadPlain(const std::string& bytes) {
    WriteBytes(temp_.File("plain.dat"), bytes);
    TDbConnectionConfig config;
    config.LoadFromFile(temp_.File("plain.dat"));
    return config;
  }
  // Looks inside a saved file without using the configuration's own parser, so a mistake shared by
  // writing and reading can't hide.
  std::string DecryptedText(const std::string& path) {
    TBytes plain = TFileEncryption::Decrypt(BytesOf(ReadBytes(path)));
    return {plain.begin(), plain.end()};
  }
  // A is added first and therefore becomes the default. Several tests depend on that, on A being
  // at index 0 and on B being at index 1.
  TDbConnectionConfig TwoConnections() {
    TDbConnectionConfig config;
    config.AddOrUpdate(P("A", "SQL Server", "srv", 1433, "Firma", "", "", "", true));
    config.AddOrUpdate(P("B", "SQLite", "", 0, "/data/b.db"));
    return config;
  }

  testing::TempDir temp_;
  testing::ScopedEnv env_;
};

TEST_F(ConnectionConfigTest, ReadsPlainIniTextAndWritesItBackToReadTheSame) {
  // Lines are split at the first equals sign and trimmed, so "  tajne=hasło  " loads as
  // "tajne=hasło". Unknown sections and keys are skipped. A port that isn't wholly a number that
  // fits gives 0: "0x5DD" is 5*256 + 13*16 + 13 = 1501, while "14 33", "0x" and 99999999999 give
  // 0. Without a usable flag, Windows authentication is on for SQL Server with no user name. "yes"
  // falls back to that rule, but 2 counts as true even for SQLite.
  struct Case {
    const char* what;
    std::string text;
    std::vector<TDbConnectionParams> items;
    std::string defaultName;
  } cases[] = {
      {"full record",
       "; zapisane ręcznie\r\n"
       "[General]\r\nDefault=Baza\r\n\r\n"
       "[Inne]\r\nProvider=x\r\n"
       "  [ Connection:Baza ]  \r\n"
       "Provider = SQL Server\r\nServer=srv\\SQL\r\nPort=1433\r\nDatabase=Firma\r\n"
       "UserName=sa\r\nPassword=  tajne=hasło  \r\nWindowsAuthentication=0\r\n"
       "Option.SQL Server.Provider=prCompact\r\noption.Timeout=30\r\nNieznany=1\r\n",
       {P("Baza", "SQL Server", "srv\\SQL", 1433, "Firma", "sa", "tajne=hasło",
          "SQL Server.Provider=prCompact\r\nTimeout=30\r\n", false)},
       "Baza"},
      {"default named in another case",
       "[general]\ndefault=BAZA\n[Connection:Pierwsza]\n[Connection:Baza]\n",
       {P("Pierwsza", ""), P("Baza", "")},
       "Baza"},
      {"default empty",
       "[General]\nDefault=\n[Connection:X]\n[Connection:Y]\n",
       {P("X", ""), P("Y", "")},
       "X"},
      {"default unknown", "[General]\nDefault=Z\n[Connection:X]\n", {P("X", "")}, "X"},
      {"no connections", "[General]\nDefault=Z\n", {}, ""},
      {"empty file", "", {}, ""},
      {"first of equal names wins",
       "[Connection:A]\nServer=1\n[connection:a]\nServer=2\n[CONNECTION:Łódź]\n[Connection:łÓDŹ]\n",
       {P("A", "", "1"), P("Łódź", "")},
       "A"},
      {"section without a name", "[Connection:]\nServer=1\n[Connection:B]\n", {P("B", "")}, "B"},
      {"blanks around a name", "[Connection:   B ]\nServer=1\n[Connection:B]\nServer=2\n",
       {P("B", "", "1")}, "B"},
      {"option keys without a name",
       "[Connection:A]\r\nOption.=\r\noption. = x\r\nOption.a=1\r\nOption.=b=2\r\n",
       {P("A", "", "", 0, "", "", "", "a=1\r\n")},
       "A"},
      {"Windows authentication by default",
       "[Connection:a]\nProvider=SQL Server\n"
       "[Connection:b]\nProvider=sql server\nUserName=sa\n"
       "[Connection:c]\nProvider=SQL Server Compact\n"
       "[Connection:d]\nProvider=SQL Server\nWindowsAuthentication=yes\n"
       "[Connection:e]\nProvider=SQLite\nWindowsAuthentication=yes\n"
       "[Connection:f]\nProvider=SQLite\nWindowsAuthentication=2\n"
       "[Connection:g]\nProvider=SQL Server\nWindowsAuthentication=0\n",
       {P("a", "SQL Server", "", 0, "", "", "", "", true),
        P("b", "sql server", "", 0, "", "sa", "", "", false), P("c", "SQL Server Compact"),
        P("d", "SQL Server", "", 0, "", "", "", "", true), P("e", "SQLite"),
        P("f", "SQLite", "", 0, "", "", "", "", true), P("g", "SQL Server")},
       "a"},
      {"ports",
       "[Connection:a]\n[Connection:b]\nPort=abc\n[Connection:c]\nPort=0x5DD\n"
       "[Connection:d]\nPort=  1433 \n[Connection:e]\nPort=99999999999\n[Connection:f]\nPort=0x\n"
       "[Connection:g]\nPort=14 33\n",
       {P("a", ""), P("b", ""), P("c", "", "", 1501), P("d", "", "", 1433), P("e", ""), P("f", ""),
        P("g", "")},
       "a"},
  };
  for (const Case& c : cases) {
    TDbConnectionConfig config = LoadPlain(c.text);
    EXPECT_EQ(ItemsOf(config), c.items) << c.what;
    EXPECT_EQ(config.DefaultName(), c.defaultName) << c.what;
    // Filled with other values beforehand, so the name check below also proves that a failed
    // lookup clears the caller's record.
    TDbConnectionParams params = P("x", "y");
    EXPECT_EQ(config.GetDefault(params), !c.defaultName.empty()) << c.what;
    EXPECT_EQ(params.Name, c.defaultName) << c.what;
    // The second pass proves that writing loses nothing the first pass read. It also shows that
    // derived values, such as a default that fell back to the first connection, stay the same once
    // written out.
    TDbConnectionConfig again;
    again.LoadFromBytes(config.ToBytes());
    EXPECT_EQ(ItemsOf(again), c.items) << c.what;
    EXPECT_EQ(again.DefaultName(), c.defaultName) << c.what;
  }
}

// The same text is given unmarked, with a UTF-8 mark and in both UTF-16 orders. Unmarked bytes
// must be read as UTF-8. The Polish letters lie outside ASCII, so a wrong encoding or byte order
// would change the name or password.
TEST_F(ConnectionConfigTest, ByteOrderMarksSelectTheEncoding) {
  const std::string text = "[General]\r\nDefault=Łódź\r\n[Connection:Łódź]\r\nPassword=zażółć\r\n";
  for (const std::string& bytes :
       {text, "\xEF\xBB\xBF" + text, Utf16(text, false), Utf16(text, true)}) {
    TDbConnectionConfig config = LoadPlain(bytes);
    TDbConnectionParams params;
    ASSERT_TRUE(config.GetDefault(params));
    EXPECT_EQ(params.Name, "Łódź");
    EXPECT_EQ(params.Password, "zażółć");
  }
}

TEST_F(ConnectionConfigTest, NewFileIsTheOwnersAloneAndAReplacedOneKeepsItsMode) {
  TDbConnectionConfig config;
  TDbConnectionParams params;
  params.Name = "A";
  params.Provider = "SQLite";
  params.Password = "tajne";
  config.AddOrUpdate(params);
  // The folder doesn't exist yet, so this first save has to create both it and the file.
  const std::string file = temp_.File("nowy/c.dat");
  config.SaveToFile(file);
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // Group read differs from the mode a new file gets, so the second save passes only if it carries
  // the old file's mode over to the replacement.
  const fs::perms shared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(file, shared);
  config.SaveToFile(file);
  EXPECT_EQ(fs::status(file).permissions(), shared);
}

TEST_F(ConnectionConfigTest, SavesAnEnvelopeWithTheExactLayoutAndReadsItBack) {
  // Starts as plain text at the path that is later saved to, so the test also covers an
  // unencrypted file being replaced by an encrypted one. "Default=b" has to come back spelled "B",
  // as in the section heading.
  WriteBytes(temp_.File("c.dat"),
             "[General]\nDefault=b\n[Connection:A]\nProvider=SQL Server\nServer=srv\nPort=1433\n"
             "Database=Firma\n[Connection:B]\nProvider=SQLite\nDatabase=/data/b.db\n");
  TDbConnectionConfig config;
  config.LoadFromFile(temp_.File("c.dat"));
  TDbConnectionParams a = config.Items(0);
  // Of these four lines, the one without an equals sign and the one with an empty name must be
  // dropped on saving, since neither can form a key. The other two keep their order, and the
  // missing final line break is no obstacle.
  a.SpecificOptions = "Timeout=30\r\nbez znaku\r\n=pusta nazwa\nSQL Server.Provider=prCompact";
  config.AddOrUpdate(a);
  config.SaveToFile(temp_.File("c.dat"));

  EXPECT_TRUE(TFileEncryption::IsEncrypted(BytesOf(ReadBytes(temp_.File("c.dat")))));
  // Compares the complete text, which fixes key order, CRLF endings and the blank line after each
  // section. Empty fields are still written. A has no flag in its source, so the 1 comes from the
  // SQL Server default.
  EXPECT_EQ(DecryptedText(temp_.File("c.dat")),
            "[General]\r\nDefault=B\r\n\r\n"
            "[Connection:A]\r\nProvider=SQL Server\r\nServer=srv\r\nPort=1433\r\n"
            "Database=Firma\r\nUserName=\r\nPassword=\r\nWindowsAuthentication=1\r\n"
            "Option.Timeout=30\r\nOption.SQL Server.Provider=prCompact\r\n\r\n"
            "[Connection:B]\r\nProvider=SQLite\r\nServer=\r\nPort=0\r\n"
            "Database=/data/b.db\r\nUserName=\r\nPassword=\r\nWindowsAuthentication=0\r\n\r\n");
  // Saving goes through a neighbouring file with this suffix, and a successful save must not leave
  // it behind.
  EXPECT_FALSE(fs::exists(temp_.File("c.dat.tmp")));

  TDbConnectionConfig reread;
  reread.LoadFromFile(temp_.File("c.dat"));
  // The expected record changes because loading rebuilds the options from the surviving keys, each
  // ended with CRLF, including the last.
  a.SpecificOptions = "Timeout=30\r\nSQL Server.Provider=prCompact\r\n";
  EXPECT_EQ(ItemsOf(reread),
            (std::vector<TDbConnectionParams>{a, P("B", "SQLite", "", 0, "/data/b.db")}));
  EXPECT_EQ(reread.DefaultName(), "B");
}

// Damage is sorted by how far reading gets. Cuts to 4 or 40 bytes are too short to be an envelope,
// while 53 bytes hold the header and tag and fail later, as changed content does. An altered salt
// is noticed as well, although it isn't part of the ciphertext.
TEST_F(ConnectionConfigTest, DamagedFilesLeaveTheConfigurationEmpty) {
  const std::string path = temp_.File("c.dat");
  TwoConnections().SaveToFile(path);
  const std::string good = ReadBytes(path);
  const std::string kDamaged =
      "Nie można odszyfrować danych: plik jest uszkodzony, został zmodyfikowany lub klucz jest "
      "nieprawidłowy.";
  const std::string kNotEnvelope = "Dane nie są zaszyfrowane lub mają nieprawidłowy format.";
  // Works on a copy, so the cases stay independent of one another. The callers that flip a bit
  // with ^ 1 are certain to change the byte, whatever the random-looking content holds.
  auto altered = [&](size_t index, char value) {
    std::string bytes = good;
    bytes[index] = value;
    return bytes;
  };
  // The version is read from the byte at offset 4, straight after the four-byte magic. In the
  // plain text case that byte is the "L" of "VEXEL", whose code is 76, hence the version in its
  // message. That text has 59 bytes, more than the 53 of header and tag, so it isn't turned away
  // for its length.
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"last byte cut", good.substr(0, good.size() - 1), kDamaged},
      {"cut to the header and tag", good.substr(0, 53), kDamaged},
      {"cut inside the header", good.substr(0, 40), kNotEnvelope},
      {"magic only", good.substr(0, 4), kNotEnvelope},
      {"ciphertext altered", altered(60, static_cast<char>(good[60] ^ 1)), kDamaged},
      {"tag altered", altered(40, static_cast<char>(good[40] ^ 1)), kDamaged},
      {"salt altered", altered(10, static_cast<char>(good[10] ^ 1)), kDamaged},
      {"version 2", altered(4, 2), "Nieobsługiwana wersja formatu szyfrowania: 2."},
      {"magic altered", altered(0, 'W'), kNotEnvelope},
      {"count out of range", altered(7, 0), "Nieprawidłowy nagłówek danych zaszyfrowanych."},
      {"plain text that begins with the magic",
       "VEXEL=1\r\n[General]\r\nDefault=A\r\n[Connection:A]\r\nServer=srv\r\n",
       "Nieobsługiwana wersja formatu szyfrowania: 76."},
  };
  for (const Case& c : cases) {
    TDbConnectionConfig config;
    // Loads the good file first. A failed load must discard these two connections instead of
    // leaving old data that looks current.
    config.LoadFromFile(path);
    ASSERT_EQ(config.Count(), 2);
    WriteBytes(temp_.File("bad.dat"), c.bytes);
    EXPECT_EQ(ErrorOf([&] { config.LoadFromFile(temp_.File("bad.dat")); }), c.message) << c.what;
    EXPECT_EQ(config.Count(), 0) << c.what;
    EXPECT_EQ(config.DefaultName(), "") << c.what;
  }
  // The message comparisons accept any TrelvikError, so the concrete exception type needs its own
  // check.
  EXPECT_THROW(LoadPlain(good.substr(0, 30)), EFileEncryption);
}

// A missing file is a normal state and not an error, but the load still has to drop what the
// object held before. The caller's record is likewise reset when there is no default to return.
TEST_F(ConnectionConfigTest, MissingFileIsAnEmptyConfiguration) {
  TDbConnectionConfig config = TwoConnections();
  config.LoadFromFile(temp_.File("missing.dat"));
  EXPECT_EQ(config.Count(), 0);
  TDbConnectionParams params = P("x", "y");
  EXPECT_FALSE(config.GetDefault(params));
  EXPECT_EQ(params, TDbConnectionParams{});
  config = TwoConnections();
  config.LoadFromFile(temp_.Path().string());  // a folder is not a file
  EXPECT_EQ(config.Count(), 0);
}

TEST_F(ConnectionConfigTest, UnreadableFileRaisesTheFileError) {
  // Root ignores permission bits, so the open would succeed and the expected error would never
  // come.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string path = temp_.File("locked.dat");
  WriteBytes(path, "[Connection:A]\n");
  fs::permissions(path, fs::perms::none);
  TDbConnectionConfig config = TwoConnections();
  // The path exists, so this must not be treated like a missing file. The message carries the
  // system's text for EACCES, and the old connections are dropped even though nothing could be
  // read.
  EXPECT_EQ(ErrorOf([&] { config.LoadFromFile(path); }),
            "Nie można otworzyć pliku \"" + path + "\": " + SystemErrorMessage(EACCES));
  EXPECT_EQ(config.Count(), 0);
}

// A line break inside a value would start a new line in the INI text: the password used here would
// add a section of its own on the next load. Brackets would break the section heading. Name errors
// quote the name as given, while field errors quote it trimmed, so " A " appears as "A". A name
// with a line break gets the field message.
TEST_F(ConnectionConfigTest, AddOrUpdateRefusesBadNamesAndLineBreaks) {
  const std::string kName =
      "Nieprawidłowa nazwa połączenia \"%s\". Nazwa nie może być pusta ani zawierać znaków [ ].";
  struct Case {
    TDbConnectionParams params;
    std::string message;
  } cases[] = {
      {P("", "SQLite"), Format(kName.c_str(), std::string())},
      {P(" \t ", "SQLite"), Format(kName.c_str(), std::string(" \t "))},
      {P("a[b", "SQLite"), Format(kName.c_str(), std::string("a[b"))},
      {P(" Baza] ", "SQLite"), Format(kName.c_str(), std::string(" Baza] "))},
      {P("A\r\nB", "SQLite"),
       "Nieprawidłowa wartość pola \"Name\" połączenia \"A\r\nB\": tekst nie może zawierać znaków "
       "końca wiersza."},
      {P(" A ", "SQLite", "", 0, "", "", "x\n[Connection:Obca]"),
       "Nieprawidłowa wartość pola \"Password\" połączenia \"A\": tekst nie może zawierać znaków "
       "końca wiersza."},
      {P("A", "SQLite", "srv\r"),
       "Nieprawidłowa wartość pola \"Server\" połączenia \"A\": tekst nie może zawierać znaków "
       "końca wiersza."},
  };
  for (const Case& c : cases) {
    TDbConnectionConfig config = TwoConnections();
    // Leaves B as the sole item and the default, a state in which a partly applied add would show
    // up in either check below.
    config.Delete("A");
    EXPECT_EQ(ErrorOf([&] { config.AddOrUpdate(c.params); }), c.message) << c.params.Name;
    EXPECT_EQ(ItemsOf(config),
              (std::vector<TDbConnectionParams>{P("B", "SQLite", "", 0, "/data/b.db")}));
    EXPECT_EQ(config.DefaultName(), "B");
  }
}

// Names match without regard to case, also beyond ASCII, so "ŁÓDŹ" replaces "Łódź" at index 0
// instead of being appended. Accents do count, which is why "Lodz" isn't found.
TEST_F(ConnectionConfigTest, AddOrUpdateReplacesInPlace) {
  TDbConnectionConfig config;
  EXPECT_EQ(config.DefaultName(), "");
  config.AddOrUpdate(P("Łódź", "SQLite", "", 0, "a.db"));
  EXPECT_EQ(config.DefaultName(), "Łódź");
  config.AddOrUpdate(P("Kraków", "SQLite"));
  config.AddOrUpdate(P("ŁÓDŹ", "SQL Server", "srv"));
  EXPECT_EQ(ItemsOf(config), (std::vector<TDbConnectionParams>{P("ŁÓDŹ", "SQL Server", "srv"),
                                                               P("Kraków", "SQLite")}));
  EXPECT_EQ(config.DefaultName(), "ŁÓDŹ");  // follows the new spelling
  EXPECT_EQ(config.IndexOf("łódź"), 0);
  EXPECT_EQ(config.IndexOf("Lodz"), -1);
  // The old entry proves that the output vector is replaced and not appended to.
  std::vector<std::string> names = {"stale"};
  config.GetNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"ŁÓDŹ", "Kraków"}));
}

// When the default is deleted, the first remaining connection takes over, or the empty name if
// none is left. Deleting an unknown name changes nothing.
TEST_F(ConnectionConfigTest, DeleteMovesTheDefault) {
  struct Case {
    std::vector<std::string> deleted;
    std::vector<std::string> left;
    std::string defaultName;
  } cases[] = {
      {{"b"}, {"A", "C"}, "A"},
      {{"a"}, {"B", "C"}, "B"},
      {{"A", "B", "C"}, {}, ""},
      {{"X"}, {"A", "B", "C"}, "A"},
  };
  for (const Case& c : cases) {
    TDbConnectionConfig config;
    for (const char* name : {"A", "B", "C"}) config.AddOrUpdate(P(name, "SQLite"));
    // True for the first case alone, since the comparison is case-sensitive. There the default
    // becomes B, so deleting "b" must move it back to A. The other cases keep A, the first one
    // added.
    if (c.deleted.front() == "b") config.SetDefaultName("B");
    for (const std::string& name : c.deleted) config.Delete(name);
    std::vector<std::string> names;
    config.GetNames(names);
    EXPECT_EQ(names, c.left);
    EXPECT_EQ(config.DefaultName(), c.defaultName);
  }
}

TEST_F(ConnectionConfigTest, DefaultNameAndItemsRefuseUnknownNamesAndIndexes) {
  TDbConnectionConfig config = TwoConnections();
  config.SetDefaultName("b");
  EXPECT_EQ(config.DefaultName(), "B");
  EXPECT_EQ(ErrorOf([&] { config.SetDefaultName("Z"); }), "Połączenie \"Z\" nie istnieje.");
  EXPECT_EQ(config.DefaultName(), "B");
  // The empty name is accepted, unlike an unknown one, and means no default: GetDefault then fails
  // although two connections exist.
  config.SetDefaultName("");
  TDbConnectionParams params;
  EXPECT_FALSE(config.GetDefault(params));
  EXPECT_TRUE(config.Find("a", params));
  EXPECT_EQ(params.Name, "A");
  EXPECT_FALSE(config.Find("Z", params));
  EXPECT_EQ(params, TDbConnectionParams{});
  // The values just outside both ends of the range. With two items the valid indexes are 0 and 1,
  // and the message states that range.
  for (int index : {-1, 2}) {
    EXPECT_EQ(ErrorOf([&] { config.Items(index); }),
              Format("Indeks połączenia %d jest poza zakresem 0..1.", index));
    EXPECT_THROW(config.Items(index), EArgumentOutOfRangeException);
  }
  config.Clear();
  EXPECT_EQ(config.Count(), 0);
}

TEST_F(ConnectionConfigTest, SaveFailuresLeaveTheTargetAsItWas) {
  TDbConnectionConfig config = TwoConnections();
  // A regular file stands where a folder is needed, so creating "file/sub" must fail, for root
  // too.
  WriteBytes(temp_.File("file"), "x");
  EXPECT_EQ(ErrorOf([&] { config.SaveToFile(temp_.File("file/sub/c.dat")); }),
            "Nie można utworzyć katalogu \"" + temp_.File("file/sub") + "\".");

  const std::string busy = temp_.File("busy.dat");
  // A folder at the target path lets the temporary file be written but makes the final rename fail
  // with EISDIR. The checks then require that the folder survives and the temporary file is
  // removed.
  fs::create_directories(busy + "/inside");
  EXPECT_EQ(ErrorOf([&] { config.SaveToFile(busy); }),
            "Nie można zapisać pliku \"" + busy + "\": " + SystemErrorMessage(EISDIR));
  EXPECT_TRUE(fs::is_directory(busy + "/inside"));
  EXPECT_FALSE(fs::exists(busy + ".tmp"));

  const std::string target = temp_.File("c.dat");
  WriteBytes(target, "[Connection:Stara]\n");
  // Blocks the temporary file itself by putting a folder at its name. The save fails before it
  // reaches the target, whose old text must remain unchanged.
  fs::create_directories(target + ".tmp");
  EXPECT_THROW(config.SaveToFile(target), EFileError);
  EXPECT_EQ(ReadBytes(target), "[Connection:Stara]\n");
}

// Two levels are missing here, so creating just the last folder wouldn't be enough.
TEST_F(ConnectionConfigTest, SaveCreatesMissingFolders) {
  const std::string path = temp_.File("a/b/c.dat");
  TwoConnections().SaveToFile(path);
  TDbConnectionConfig config;
  config.LoadFromFile(path);
  EXPECT_EQ(ItemsOf(config), ItemsOf(TwoConnections()));
}

TEST_F(ConnectionConfigTest, WriterKilledBeforeTheRenameLeavesTheOldFileWhole) {
  const std::string path = temp_.File("c.dat");
  TwoConnections().SaveToFile(path);
  TDbConnectionConfig next;
  // The database field is 100,000 characters long, which makes the new file far larger than the
  // old one, so a partly replaced file couldn't pass for the old content.
  next.AddOrUpdate(P("Nowa", "SQLite", "", 0, std::string(100000, 'n')));
  // Fatal if it fails, because the checks below mean nothing unless the writer was really stopped
  // before the replacement.
  ASSERT_TRUE(testing::KillWriterBeforeReplace([&] { next.SaveToFile(path); }));

  TDbConnectionConfig config;
  config.LoadFromFile(path);
  EXPECT_EQ(ItemsOf(config), ItemsOf(TwoConnections()));
  EXPECT_EQ(config.DefaultName(), "A");
}

TEST_F(ConnectionConfigTest, FileNames) {
  // An empty program path stands for the running executable, so the expectations with "" take both
  // their folder and their file name from this path.
  SetRunningExecutableForTesting(temp_.File("server") + "/Trelvik");
  fs::create_directories(temp_.File("server"));
  // The file name is the program's base name without folder and extension, followed by a fixed
  // ending.
  EXPECT_EQ(TDbConnectionConfig::FileNameOf("/opt/Kalvena/Kalvena.exe"), "Kalvena_Polaczenia.dat");
  EXPECT_EQ(TDbConnectionConfig::FileNameOf(""), "Trelvik_Polaczenia.dat");
  EXPECT_EQ(TDbConnectionConfig::DefaultFileName(""),
            temp_.File("server") + "/Trelvik_Polaczenia.dat");

  // An installed program keeps the file in its data folder and moves an old
  // one there.
  const std::string installed = temp_.File("installed");
  // The uninstaller beside the program is what marks this folder as installed. The "server" folder
  // above has none, so its file stays next to the executable.
  WriteBytes(installed + "/unins000.exe", "");
  WriteBytes(installed + "/Kalvena_Polaczenia.dat", "[Connection:A]\n");
  const std::string data = temp_.File("pd") + "/Vexo Software/Kalvena/Kalvena_Polaczenia.dat";
  EXPECT_EQ(TDbConnectionConfig::DefaultFileName(installed + "/Kalvena.exe"), data);
  EXPECT_EQ(ReadBytes(data), "[Connection:A]\n");
}

// A path is redirected to the data folder when its folder is an installed one and its name has the
// exact form built for a program. Other spelling, an empty program part or another extension
// returns the path unchanged, as does a folder without the uninstaller, even if the named file
// doesn't exist there.
TEST_F(ConnectionConfigTest, LocateFileFindsTheLiveFile) {
  const std::string installed = temp_.File("installed");
  const std::string portable = temp_.File("portable");
  WriteBytes(installed + "/unins000.exe", "");
  WriteBytes(portable + "/Kalvena_Polaczenia.dat", "x");
  const std::string data = temp_.File("pd") + "/Vexo Software/Kalvena/Kalvena_Polaczenia.dat";
  // The redirected file exists from the start, and the installed folder holds no copy of its own,
  // so the first case tests finding the file and not moving it.
  WriteBytes(data, "x");
  struct Case {
    std::string named, found;
  } cases[] = {
      {installed + "/Kalvena_Polaczenia.dat", data},
      {installed + "/kalvena_POLACZENIA.DAT", installed + "/kalvena_POLACZENIA.DAT"},
      {portable + "/Kalvena_Polaczenia.dat", portable + "/Kalvena_Polaczenia.dat"},
      {portable + "/Inny_Polaczenia.dat", portable + "/Inny_Polaczenia.dat"},
      {installed + "/_Polaczenia.dat", installed + "/_Polaczenia.dat"},
      {installed + "/Kalvena.ini", installed + "/Kalvena.ini"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TDbConnectionConfig::LocateFile(c.named), c.found) << c.named;
}

}  // namespace
}  // namespace trelvik
