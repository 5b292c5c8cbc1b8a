/*
 * Checks how the command line turns into an action, settings and a message, and what the help text
 * says. A table drives ParseOptions through argument lists, with new settings for each, and
 * compares the action and the message. Further tests look at the values that land in the settings,
 * and the last one picks lines of HelpText by their index.
 */
#include "server/server_options.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace trelvik {
namespace {

using A = TWmsServerAction;

// The same texts that the settings tests expect from ValidateConfig; a change of wording has to be
// made in both places.
const char kBadPort[] = "Port serwera musi być liczbą 1-65535.";
const char kHashLength[] = "Odcisk certyfikatu ma 40 znaków szesnastkowych.";
const char kHashHex[] = "Odcisk certyfikatu - same znaki szesnastkowe (40 znaków, bez spacji).";

// One command line with what it must give; an empty message means that no error is reported.
struct ParseCase {
  std::vector<std::string> args;
  A action;
  std::string message;
};

TEST(ServerOptions, ActionsAndMessages) {
  // One digit short of the 40 a fingerprint needs.
  const std::string k39 = "0123456789ABCDEF0123456789ABCDEF0123456";
  // Of several actions the last one counts, while help and an unreadable option end the parsing at
  // once: "/?" before "/zle" gives help, the other order an error. A port that is no number fails
  // under any action, but the range is checked just for /konsola and /instaluj, so /port=70000
  // passes alone or with /odinstaluj.
  const ParseCase cases[] = {
      {{}, A::saNone, ""},
      {{"", "  "}, A::saNone, ""},
      {{"/http"}, A::saNone, ""},
      {{"/port=70000"}, A::saNone, ""},
      {{"/odinstaluj", "/port=70000"}, A::saUninstall, ""},
      {{"/konsola"}, A::saConsole, ""},
      {{"-KONSOLA"}, A::saConsole, ""},
      {{" /Instaluj "}, A::saInstall, ""},
      {{"/instaluj", "/konsola"}, A::saConsole, ""},
      {{"/konsola", "/odinstaluj"}, A::saUninstall, ""},
      {{"--konsola"}, A::saError, "Nieznana opcja: --konsola. Opcje: Trelvik.exe /?"},
      {{"/konsola", "/port=abc"}, A::saError, "Nieprawidłowy port: abc."},
      {{"/port="}, A::saError, "Nieprawidłowy port: ."},
      {{"/port=8 0"}, A::saError, "Nieprawidłowy port: 8 0."},
      {{"/konsola", "/port=70000"}, A::saError, kBadPort},
      {{"/instaluj", "/port=0"}, A::saError, kBadPort},
      {{"/konsola", "/certyfikat=" + k39}, A::saError, kHashLength},
      {{"/instaluj", "/certyfikat=" + k39}, A::saError, kHashLength},
      {{"/instaluj", "/certyfikat=01:23"}, A::saError, kHashHex},
      {{"/?", "/zle"}, A::saHelp, ""},
      {{"/zle", "/?"}, A::saError, "Nieznana opcja: /zle. Opcje: Trelvik.exe /?"},
      {{"/konsola", "-H"}, A::saHelp, ""},
      {{"--HELP"}, A::saHelp, ""},
      {{"-?"}, A::saHelp, ""},
      {{"/help"}, A::saHelp, ""},
      {{"-help"}, A::saHelp, ""},
      {{"/port=abc", "/?"}, A::saError, "Nieprawidłowy port: abc."},
      {{"  /cos=1  "}, A::saError, "Nieznana opcja: /cos=1. Opcje: Trelvik.exe /?"},
      {{"konsola"}, A::saConsole, ""},
      {{"=konsola"}, A::saError, "Nieznana opcja: =konsola. Opcje: Trelvik.exe /?"},
      {{"/sprawdz-salda"}, A::saCheckBalances, ""},
      {{"-SPRAWDZ-SALDA", "/polaczenia=a.dat"}, A::saCheckBalances, ""},
      {{"/konsola", "/sprawdz-salda"}, A::saCheckBalances, ""},
      // The check needs no valid port or certificate: it opens only the database.
      {{"/sprawdz-salda", "/port=70000"}, A::saCheckBalances, ""},
      {{"/sprawdz-salda", "/konsola"}, A::saConsole, ""},
      {{"/sprawdz-saldo"}, A::saError, "Nieznana opcja: /sprawdz-saldo. Opcje: Trelvik.exe /?"},
  };
  for (const ParseCase& c : cases) {
    // New for each case, so that a port or fingerprint from one line cannot spoil the next.
    TWmsServerConfig settings;
    // Filled beforehand to prove that a successful parse clears the message instead of leaving the
    // old one.
    std::string message = "stale";
    A action = ParseOptions(c.args, settings, message);
    std::string label = JoinStrings(c.args, " | ");
    EXPECT_EQ(action, c.action) << label;
    EXPECT_EQ(message, c.message) << label;
  }
}

TEST(ServerOptions, ValuesGoIntoTheSettings) {
  TWmsServerConfig settings;
  settings.UrlPrefix = "http://+:1/";
  std::string message;
  // Values are tidied on the way in: the port loses its outer spaces, the file its enclosing
  // quotes while each doubled quote inside becomes one, and the fingerprint its spaces, with its
  // letters raised to capitals, which leaves exactly 40 digits.
  A action = ParseOptions({"/KONSOLA", "-http", "/Port= 8080 ", "/polaczenia=\"/srv/a \"\"b\"\".dat\"",
                           "/adres=http://magazyn:8080/",
                           "/certyfikat=01 23 45 67 89 ab cd ef 01 23 45 67 89 ab cd ef 01 23 45 67"},
                          settings, message);
  EXPECT_EQ(action, A::saConsole);
  EXPECT_EQ(message, "");
  EXPECT_EQ(settings.Port, 8080);
  EXPECT_FALSE(settings.Https);
  EXPECT_EQ(settings.ConnectionFile, "/srv/a \"b\".dat");
  EXPECT_EQ(settings.PublicAddress, "http://magazyn:8080/");
  EXPECT_EQ(settings.CertificateHash, "0123456789ABCDEF0123456789ABCDEF01234567");
  EXPECT_EQ(settings.UrlPrefix, "http://+:1/") << "no option sets the prefix";

  // Goes on with the settings from above, where Https is false. The later option wins, and the
  // settings are filled even though no action is named.
  ParseOptions({"/http", "/https"}, settings, message);
  EXPECT_TRUE(settings.Https);
}

TEST(ServerOptions, AValueMayHoldFurtherEqualsSigns) {
  TWmsServerConfig settings;
  std::string message;
  // The option is split at its first equals sign, so the one in "?a=b" stays part of the value.
  ParseOptions({"/adres=https://h/?a=b"}, settings, message);
  EXPECT_EQ(settings.PublicAddress, "https://h/?a=b");
}

TEST(ServerOptions, HelpNamesTheSettingsFileAndTheLinuxTools) {
  std::string help = HelpText("/dane/Vexo Software/Trelvik/Trelvik.ini", "/dane/Vexo Software/Trelvik");
  std::vector<std::string> lines = SplitLines(help);
  ASSERT_EQ(lines.size(), 32u);
  // The first LF must directly follow the CR of the first CR LF pair.
  EXPECT_EQ(help.find('\n'), help.find("\r\n") + 1) << "lines end with CR LF";
  EXPECT_EQ(lines[0],
            "Vexo WMS - serwer terminali (Trelvik.exe) - serwer dla terminali magazynierów "
            "(przeglądarka na terminalu Android).");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[5],
            "  /?                     ta pomoc, bez uruchamiania (także -?, /h, -h, /help, -help, --help)");
  EXPECT_EQ(lines[6],
            "  /instaluj [opcje]      zapis ustawień, usługa systemd VexoTrelvik.service (start automatyczny)");
  EXPECT_EQ(lines[10],
            "  /sprawdz-salda         porównanie sald i wycen FIFO z dziennikiem ruchów i pozycjami");
  EXPECT_EQ(lines[12],
            "                         codziennie o godzinie KontrolaSald z pliku ustawień (domyślnie 3,");
  // The certificate folder is the second argument with /certs added; the settings file further
  // down is the first argument as given.
  EXPECT_EQ(lines[17],
            "  /certyfikat=<odcisk>   odcisk SHA-1 certyfikatu z folderu /dane/Vexo Software/Trelvik/certs "
            "(40 znaków)");
  EXPECT_EQ(lines[21], "Ustawienia: /dane/Vexo Software/Trelvik/Trelvik.ini");
  EXPECT_EQ(lines[22], "Certyfikat (przykład, openssl):");
  EXPECT_EQ(lines[24], "  openssl x509 -in <komputer>.crt -noout -fingerprint -sha1");
  EXPECT_EQ(lines[31], "  Trelvik.exe /odinstaluj");
  EXPECT_NE(help.back(), '\n') << "no line break after the last line";
}

}  // namespace
}  // namespace trelvik
