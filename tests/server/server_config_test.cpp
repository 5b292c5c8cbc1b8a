/*
 * Checks how the server's settings are read from an ini file, written back and validated, and what
 * is computed from them: the addresses, the data folder and the version. The file tests share a
 * fixture with a temporary folder and one path in it; they put raw text there, go through
 * ReadServerConfig or WriteServerConfig, and compare single fields, whole structs or exact bytes.
 * The validation and address tests build the settings in memory and need no file.
 */
#include "server/server_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/environment.h"
#include "server_test_util.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace trelvik {
namespace {

using testing::ReadText;
using testing::WriteText;

class ServerConfigTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  // Built from dir_, so it has to stay declared after it: members are initialised in the order of
  // their declaration.
  std::string file_ = dir_.File("Trelvik.ini");
};

TEST_F(ServerConfigTest, MissingFileGivesTheDefaults) {
  TWmsServerConfig settings = ReadServerConfig(file_);
  EXPECT_EQ(settings.Port, 8443);
  EXPECT_TRUE(settings.Https);
  EXPECT_EQ(settings.BalanceCheckHour, 3);
  EXPECT_EQ(settings, DefaultConfig());
  // The joined text is empty only when all four parts are, so one comparison covers them.
  EXPECT_EQ(settings.CertificateHash + settings.ConnectionFile + settings.PublicAddress +
                settings.UrlPrefix,
            "");
}

TEST_F(ServerConfigTest, OnlyThePortKeyChangesOnlyThePort) {
  WriteText(file_, "[Serwer]\r\nPort=8080\r\n");
  TWmsServerConfig settings = ReadServerConfig(file_);
  EXPECT_EQ(settings.Port, 8080);
  EXPECT_TRUE(settings.Https);
}

TEST_F(ServerConfigTest, ReadsEveryKeyIgnoringCaseAndTheByteOrderMark) {
  // Port=1 stands in another section and must lose to 9000 under [SERWER]. In the literal, the
  // \xBF escape would swallow any hex digits after it; the bracket that follows ends it.
  WriteText(file_,
            "\xEF\xBB\xBF[inne]\nPort=1\n[SERWER]\nport=9000\nHTTPS=0\ncertyfikat=AB12\n"
            "PlikPolaczen=/srv/Kalvena_Polaczenia.dat\nAdres=https://magazyn:9000/\n"
            "Prefiks=http://+:9000/wms/\nkontrolasald=-1\n");
  TWmsServerConfig settings = ReadServerConfig(file_);
  EXPECT_EQ(settings.BalanceCheckHour, -1);
  EXPECT_EQ(settings.Port, 9000);
  EXPECT_FALSE(settings.Https);
  EXPECT_EQ(settings.CertificateHash, "AB12");
  EXPECT_EQ(settings.ConnectionFile, "/srv/Kalvena_Polaczenia.dat");
  EXPECT_EQ(settings.PublicAddress, "https://magazyn:9000/");
  EXPECT_EQ(settings.UrlPrefix, "http://+:9000/wms/");
}

TEST_F(ServerConfigTest, NumbersThatAreNotNumbersKeepTheDefaults) {
  // A number with a letter after it counts as no number at all: 80a does not become 80.
  WriteText(file_, "[Serwer]\nPort=80a\nHttps=tak\nKontrolaSald=rano\n");
  EXPECT_EQ(ReadServerConfig(file_), DefaultConfig());
  // 99999999999 does not fit a 32-bit int, and 2 is neither of the values 0 and 1 used for Https.
  WriteText(file_, "[Serwer]\nPort=99999999999\nHttps=2\n");
  TWmsServerConfig settings = ReadServerConfig(file_);
  EXPECT_EQ(settings.Port, 8443);
  EXPECT_TRUE(settings.Https);
}

TEST_F(ServerConfigTest, ConnectionsPerAddressAreReadAsANumberZeroOrMore) {
  // No fixed count unless the administrator sets one: each address holds
  // its fair share of the server's cap.
  EXPECT_EQ(DefaultConfig().ConnectionsPerAddress, 0);
  // The empty first line stands for a file without the key. A negative number, a word and an empty
  // value end at 0 as well, so a bad entry means no fixed count.
  struct Case {
    const char* Line;
    int Expected;
  } cases[] = {{"", 0},
               {"PolaczeniaNaAdres=10\r\n", 10},
               {"polaczenianaadres=64\r\n", 64},
               {"PolaczeniaNaAdres=0\r\n", 0},
               {"PolaczeniaNaAdres=-5\r\n", 0},
               {"PolaczeniaNaAdres=dużo\r\n", 0},
               {"PolaczeniaNaAdres=\r\n", 0}};
  for (const Case& c : cases) {
    // The first literal is wrapped in std::string because Line is a plain pointer, and two
    // pointers cannot be added.
    WriteText(file_, std::string("[Serwer]\r\nPort=8080\r\n") + c.Line);
    EXPECT_EQ(ReadServerConfig(file_).ConnectionsPerAddress, c.Expected) << c.Line;
  }
  // Writing the settings leaves the administrator's value in the file.
  WriteText(file_, "[Serwer]\r\nPolaczeniaNaAdres=7\r\n");
  TWmsServerConfig settings = ReadServerConfig(file_);
  settings.Port = 9000;
  WriteServerConfig(settings, file_);
  EXPECT_EQ(ReadServerConfig(file_), settings);
  EXPECT_EQ(ReadServerConfig(file_).ConnectionsPerAddress, 7);
}

TEST_F(ServerConfigTest, WriteKeepsOtherContentAndReadsBackTheSame) {
  // Port is there already and is replaced where it stands; the foreign section and the unknown key
  // Wlasny must survive.
  WriteText(file_, "[Inne]\r\nKlucz=wartość\r\n\r\n[Serwer]\r\nPort=1\r\nWlasny=x\r\n");
  TWmsServerConfig settings;
  settings.Port = 8080;
  settings.Https = false;
  settings.CertificateHash = "0123456789ABCDEF0123456789ABCDEF01234567";
  settings.ConnectionFile = "/srv/Łódź_Polaczenia.dat";
  settings.PublicAddress = "http://magazyn:8080/";
  WriteServerConfig(settings, file_);
  // The missing keys follow Wlasny at the end of the section, empty ones included, and the file
  // gains a byte order mark. KontrolaSald and PolaczeniaNaAdres are not added here, where both
  // hold their defaults.
  EXPECT_EQ(ReadText(file_),
            "\xEF\xBB\xBF[Inne]\r\nKlucz=wartość\r\n\r\n[Serwer]\r\nPort=8080\r\nWlasny=x\r\n"
            "Https=0\r\nCertyfikat=0123456789ABCDEF0123456789ABCDEF01234567\r\n"
            "PlikPolaczen=/srv/Łódź_Polaczenia.dat\r\nAdres=http://magazyn:8080/\r\n"
            "Prefiks=\r\n\r\n");
  // Holds without those two keys in the file, since reading gives their defaults.
  EXPECT_EQ(ReadServerConfig(file_), settings);
}

TEST_F(ServerConfigTest, WriteCreatesMissingFoldersAndKeysInOrder) {
  std::string deep = dir_.File("a/b/Trelvik.ini");
  WriteServerConfig(DefaultConfig(), deep);
  EXPECT_EQ(ReadText(deep),
            "\xEF\xBB\xBF[Serwer]\r\nPort=8443\r\nHttps=1\r\nCertyfikat=\r\nPlikPolaczen=\r\n"
            "Adres=\r\nPrefiks=\r\n\r\n");
}

TEST_F(ServerConfigTest, WriteIntoAFolderThatCannotBeMadeRaises) {
  // A plain file takes the place of the folder, so creating it fails whatever rights the test runs
  // with.
  WriteText(dir_.File("plik"), "x");
  try {
    WriteServerConfig(DefaultConfig(), dir_.File("plik/Trelvik.ini"));
    FAIL() << "no error";
  } catch (const EWmsServerConfigError& e) {
    EXPECT_EQ(std::string(e.what()), "Nie można utworzyć katalogu \"" + dir_.File("plik") + "\".");
  }
}

// The port is checked before the fingerprint, and its characters before its length: "01 23" is too
// short too, but the space is what gets reported.
TEST(ServerConfigValidation, FirstBrokenRuleIsTheMessage) {
  const std::string kPort = "Port serwera musi być liczbą 1-65535.";
  const std::string kHex = "Odcisk certyfikatu - same znaki szesnastkowe (40 znaków, bez spacji).";
  const std::string kLength = "Odcisk certyfikatu ma 40 znaków szesnastkowych.";
  // Exactly 40 digits in both letter cases; cutting one off or adding one gives the cases just
  // outside the limit.
  const std::string k40 = "0123456789abcdefABCDEF0123456789ABCDEF01";
  struct Case {
    int port;
    std::string hash;
    std::string message;
  } cases[] = {
      {8443, "", ""},
      {1, k40, ""},
      {65535, "", ""},
      {0, "", kPort},
      {65536, "zz", kPort},
      {-1, "", kPort},
      {8443, k40.substr(0, 39), kLength},
      {8443, k40 + "0", kLength},
      {8443, k40.substr(0, 39) + "G", kHex},
      {8443, "01 23", kHex},
      {8443, "ab", kLength},
  };
  for (const Case& c : cases) {
    TWmsServerConfig settings;
    settings.Port = c.port;
    settings.CertificateHash = c.hash;
    EXPECT_EQ(ValidateConfig(settings), c.message) << c.port << " " << c.hash;
  }
}

TEST(ServerConfigValidation, TheBalanceCheckHourIsAnHourOrMinusOne) {
  const std::string kHour =
      "Godzina kontroli sald (KontrolaSald) musi być liczbą 0-23 albo -1 (bez kontroli).";
  // Takes the last good and the first bad value at both ends: -1 and -2, 23 and 24.
  const std::pair<int, std::string> cases[] = {
      {-1, ""}, {0, ""}, {3, ""}, {23, ""}, {24, kHour}, {-2, kHour}};
  for (const auto& [hour, message] : cases) {
    TWmsServerConfig settings;
    settings.BalanceCheckHour = hour;
    EXPECT_EQ(ValidateConfig(settings), message) << hour;
  }
  TWmsServerConfig settings;
  settings.Port = 0;
  settings.BalanceCheckHour = 99;
  EXPECT_EQ(ValidateConfig(settings), "Port serwera musi być liczbą 1-65535.") << "the port first";
}

TEST(ServerConfigAddresses, ComputedFromSchemeComputerAndPort) {
  testing::ScopedEnv env;
  // Set in capitals to show that the address has the name in lower case. The prefix has + in place
  // of the computer.
  env.Set("COMPUTERNAME", "MAGAZYN-PC");
  TWmsServerConfig settings;
  EXPECT_EQ(TerminalAddress(settings), "https://magazyn-pc:8443/");
  EXPECT_EQ(RegistrationPrefix(settings), "https://+:8443/");
  settings.Https = false;
  settings.Port = 8080;
  EXPECT_EQ(TerminalAddress(settings), "http://magazyn-pc:8080/");
  EXPECT_EQ(RegistrationPrefix(settings), "http://+:8080/");
  // Set values come back as they are: both results say https although Https is false and Port is
  // 8080.
  settings.PublicAddress = "https://wms.firma.pl/";
  settings.UrlPrefix = "https://+:443/wms/";
  EXPECT_EQ(TerminalAddress(settings), "https://wms.firma.pl/");
  EXPECT_EQ(RegistrationPrefix(settings), "https://+:443/wms/");
}

TEST(ServerConfigFolders, DataFolderUnderProgramDataElseBesideTheExecutable) {
  testing::ScopedEnv env;
  env.Set("ProgramData", "/srv/dane");
  EXPECT_EQ(DataFolder(), "/srv/dane/Vexo Software/Trelvik");
  EXPECT_EQ(SettingsFile(), "/srv/dane/Vexo Software/Trelvik/Trelvik.ini");
  // With the variable empty, the folder of the running executable takes its place, here /opt/vexo.
  env.Set("ProgramData", "");
  SetRunningExecutableForTesting("/opt/vexo/trelvik");
  EXPECT_EQ(DataFolder(), "/opt/vexo/Vexo Software/Trelvik");
  // Takes the replacement path back, so that tests run later in this process do not inherit it.
  SetRunningExecutableForTesting("");
}

TEST(ServerConfigVersion, FourNumbers) { EXPECT_EQ(AppVersion(), "1.0.0.0"); }

}  // namespace
}  // namespace trelvik
