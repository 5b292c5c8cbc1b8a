/*
 * Turns the command line into one action and a set of changes to the settings record the caller
 * passes in. Arguments are handled from left to right, so a later option overrides an earlier one,
 * while help and errors end the walk at once. The settings are validated after the last argument,
 * since the options may come in any order. The help text is kept by hand: an option added to or
 * renamed in the parser has to be changed there too.
 */
#include "server/server_options.h"

#include <cstdint>

#include "platform/paths.h"
#include "platform/text.h"

namespace trelvik {

namespace {

// The value after "=", trimmed; a value in double quotes loses them and a
// doubled quote inside stands for one.
std::string OptionValue(std::string_view raw) {
  std::string value = Trim(raw);
  // The length test keeps a lone quotation mark, which is both first and last character, from
  // being taken for a quoted value.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return value;
  std::string unquoted;
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    unquoted += value[i];
    // Skips the second quote of a pair, so "a""b" gives a"b. The bound i + 2 keeps the closing
    // quote from counting as that second one: in "a"" the inner quote is kept as it is.
    if (value[i] == '"' && i + 2 < value.size() && value[i + 1] == '"') ++i;
  }
  return unquoted;
}

// Lets a thumbprint be given in groups: "01 23" becomes "0123". Other separators, such as colons,
// stay and are left for ValidateConfig to refuse.
std::string WithoutSpaces(const std::string& text) {
  std::string result;
  for (char c : text) {
    if (c != ' ') result += c;
  }
  return result;
}

}  // namespace

// The whole argument must match, so "/help=x" is not help and ParseOptions reports it as unknown.
bool IsHelpOption(const std::string& argument) {
  const std::string lowered = LowerAscii(Trim(argument));
  return lowered == "/?" || lowered == "-?" || lowered == "/h" || lowered == "-h" ||
         lowered == "/help" || lowered == "-help" || lowered == "--help";
}

// The message is non-empty exactly when the result is saError. Options are written to the settings
// as they are met, so those before a faulty argument or a help option stay applied on return.
TWmsServerAction ParseOptions(const std::vector<std::string>& arguments,
                              TWmsServerConfig& settings, std::string& message) {
  message.clear();
  TWmsServerAction action = TWmsServerAction::saNone;
  for (const std::string& argument : arguments) {
    std::string trimmed = Trim(argument);
    if (trimmed.empty()) continue;
    // Help wins over whatever stands to its right, but an error to its left has already returned:
    // "/port=x /?" gives saError.
    if (IsHelpOption(trimmed)) return TWmsServerAction::saHelp;
    std::string name = trimmed;
    std::string value;
    // The search starts at 1 so that the name cannot be empty, which front() below relies on; "=x"
    // stays whole and ends as an unknown option. The first "=" splits, so an address may itself
    // contain further ones.
    size_t equals = trimmed.find('=', 1);
    if (equals != std::string::npos) {
      name = trimmed.substr(0, equals);
      value = OptionValue(std::string_view(trimmed).substr(equals + 1));
    }
    name = LowerAscii(name);
    // One leading sign is removed and it may be missing: "/port=1", "-port=1" and "port=1" mean
    // the same, while "--port=1" leaves "-port" and is refused.
    if (name.front() == '/' || name.front() == '-') name.erase(0, 1);
    if (name == "instaluj") {
      // The last action named wins: "/instaluj /konsola" gives saConsole.
      action = TWmsServerAction::saInstall;
    } else if (name == "odinstaluj") {
      action = TWmsServerAction::saUninstall;
    } else if (name == "konsola") {
      action = TWmsServerAction::saConsole;
    } else if (name == "sprawdz-salda") {
      action = TWmsServerAction::saCheckBalances;
    } else if (name == "http") {
      settings.Https = false;
    } else if (name == "https") {
      settings.Https = true;
    } else if (name == "port") {
      // Only the number's form is tested here; 70000 parses and is caught by the range check after
      // the loop.
      if (!TryParseInt32(value, settings.Port)) {
        message = "Nieprawidłowy port: " + value + ".";
        return TWmsServerAction::saError;
      }
    } else if (name == "certyfikat") {
      settings.CertificateHash = UpperAscii(WithoutSpaces(value));
    } else if (name == "polaczenia") {
      settings.ConnectionFile = value;
    } else if (name == "adres") {
      settings.PublicAddress = value;
    } else {
      message = "Nieznana opcja: " + trimmed + ". Opcje: Trelvik.exe /?";
      return TWmsServerAction::saError;
    }
  }
  // Values that came from the settings file are judged here as well as the options. The other
  // actions skip this, so a port of 0 in the file does not keep /odinstaluj from being returned.
  if (action == TWmsServerAction::saInstall || action == TWmsServerAction::saConsole) {
    message = ValidateConfig(settings);
    if (!message.empty()) return TWmsServerAction::saError;
  }
  return action;
}

// Neighbouring literals without a comma between them form one line, as in the first entry, so a
// dropped comma silently merges two lines. The defaults 8443 and 3 are plain text here and must
// follow the constants in server_config.h.
std::string HelpText(const std::string& settingsFile, const std::string& dataFolder) {
  const std::string certs = CombinePath(dataFolder, "certs");
  const std::vector<std::string> lines = {
      "Vexo WMS - serwer terminali (Trelvik.exe) - serwer dla terminali magazynierów "
      "(przeglądarka na terminalu Android).",
      "Usługa systemd na komputerze z bazą danych Kalvena albo programu Magazyn; terminale łączą się",
      "z adresem https://<komputer>:<port>/ w sieci lokalnej.",
      "",
      "Opcje:",
      "  /?                     ta pomoc, bez uruchamiania (także -?, /h, -h, /help, -help, --help)",
      "  /instaluj [opcje]      zapis ustawień, usługa systemd VexoTrelvik.service (start automatyczny)",
      "                         i reguła zapory (ufw albo nft) - uruchamiać jako root",
      "  /odinstaluj            zatrzymanie i usunięcie usługi i reguły zapory",
      "  /konsola [opcje]       serwer w oknie konsoli (diagnostyka) do naciśnięcia Enter",
      "  /sprawdz-salda         porównanie sald i wycen FIFO z dziennikiem ruchów i pozycjami",
      "                         dokumentów, naprawa różnic (także przy działającym serwerze);",
      "                         codziennie o godzinie KontrolaSald z pliku ustawień (domyślnie 3,",
      "                         -1 wyłącza)",
      "  (bez parametrów)       uruchomienie usługi przez systemd",
      "  /port=<numer>          port serwera (domyślnie 8443)",
      "  /https, /http          HTTPS (domyślnie) albo HTTP (tylko w zamkniętej sieci)",
      "  /certyfikat=<odcisk>   odcisk SHA-1 certyfikatu z folderu " + certs + " (40 znaków)",
      "  /polaczenia=<plik>     plik połączeń z bazą (domyślnie Kalvena_Polaczenia.dat obok programu)",
      "  /adres=<adres>         adres dla terminali (domyślnie https://<komputer>:<port>/)",
      "",
      "Ustawienia: " + settingsFile,
      "Certyfikat (przykład, openssl):",
      "  openssl req -x509 -newkey rsa:2048 -nodes -days 825 -subj /CN=<komputer> "
      "-addext subjectAltName=DNS:<komputer> -keyout <komputer>.key -out <komputer>.crt",
      "  openssl x509 -in <komputer>.crt -noout -fingerprint -sha1",
      "  - oba pliki PEM położyć w " + certs + ", odcisk (SHA1 Fingerprint, bez dwukropków) podać",
      "    w /certyfikat=, a certyfikat zainstalować na terminalach jako zaufany.",
      "",
      "Przykłady:",
      "  Trelvik.exe /instaluj /port=8443 /certyfikat=0123456789ABCDEF0123456789ABCDEF01234567",
      "  Trelvik.exe /konsola /http /port=8080",
      "  Trelvik.exe /odinstaluj",
  };
  // Line ends go between the lines only; the text does not end with one.
  return JoinStrings(lines, "\r\n");
}

}  // namespace trelvik
