#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/http/http_server.h"
#include "platform/http/tls_certificate.h"
#include "platform/text.h"
#include "support/http_test_client.h"
#include "support/temp_dir.h"
#include "support/test_certificate.h"

namespace trelvik {
namespace {

using testing::MakeTestCertificate;
using testing::TempDir;
using testing::TTestCertificate;

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class HttpsServer : public ::testing::Test {
 protected:
  HttpsServer() : certs_(data_.Path() / "certs"), cert_(MakeTestCertificate()) {}

  THttpServer MakeServer(const std::string& thumbprint) {
    THttpServerOptions options;
    options.Prefixes = {"https://127.0.0.1:0/"};
    options.CertificateFolder = certs_.string();
    options.CertificateThumbprint = thumbprint;
    return THttpServer(options, [](const THttpServerRequest& request) {
      THttpServerResponse answer;
      answer.Status = 200;
      answer.Reason = "OK";
      answer.Body = request.Secure ? "tls" : "plain";
      return answer;
    });
  }
  std::string StartError(const std::string& thumbprint) {
    THttpServer server = MakeServer(thumbprint);
    try {
      server.Start();
    } catch (const EHttpServerError& e) {
      EXPECT_FALSE(server.Active());
      return e.what();
    }
    return "started";
  }

  TempDir data_;
  std::filesystem::path certs_;
  TTestCertificate cert_;
};

TEST_F(HttpsServer, ServesTheCertificateChosenByThumbprint) {
  TTestCertificate other = MakeTestCertificate("inny");
  WriteText(certs_ / "a-other.pem", other.CertificatePem + other.PrivateKeyPem);
  WriteText(certs_ / "notes.txt", "nie certyfikat");
  WriteText(certs_ / "server.pem", cert_.PrivateKeyPem + cert_.CertificatePem);
  // Written as the certificate dialog shows it: blanks, lower case.
  std::string thumbprint;
  for (size_t i = 0; i < cert_.Thumbprint.size(); i += 2)
    thumbprint += (i ? " " : "") + cert_.Thumbprint.substr(i, 2);
  THttpServer server = MakeServer(LowerAscii(thumbprint));
  server.Start();
  for (int i = 0; i < 2; ++i) {  // keep-alive over TLS
    testing::THttpTestClient client(server.BoundPort(), true, cert_.CertificatePem);
    EXPECT_EQ(client.Request("GET", "/").Body, "tls");
    EXPECT_EQ(client.Request("GET", "/again").Body, "tls");
  }
  // A client that trusts only the other certificate refuses this server.
  EXPECT_ANY_THROW(testing::THttpTestClient(server.BoundPort(), true, other.CertificatePem));
}

TEST_F(HttpsServer, TakesTheKeyFromTheFileOfTheSameNameWithKeyExtension) {
  WriteText(certs_ / "server.crt", cert_.CertificatePem);
  WriteText(certs_ / "server.key", cert_.PrivateKeyPem);
  THttpServer server = MakeServer(cert_.Thumbprint);
  server.Start();
  testing::THttpTestClient client(server.BoundPort(), true, cert_.CertificatePem);
  EXPECT_EQ(client.Request("GET", "/").Body, "tls");
}

TEST_F(HttpsServer, FailsTheStartWhenTheCertificateCannotBeUsed) {
  std::string folder = certs_.string();
  EXPECT_EQ(StartError(cert_.Thumbprint), "Nie znaleziono certyfikatu HTTPS o odcisku " +
                                              cert_.Thumbprint + ": brak folderu " + folder + ".");
  WriteText(certs_ / "other.pem", MakeTestCertificate("inny").CertificatePem);
  EXPECT_EQ(StartError(cert_.Thumbprint), "Nie znaleziono certyfikatu HTTPS o odcisku " +
                                              cert_.Thumbprint + " w folderze " + folder + ".");
  EXPECT_EQ(StartError(""),
            "Nie podano odcisku certyfikatu HTTPS (ustawienie Certyfikat); bez niego serwer nie "
            "może przyjmować połączeń HTTPS.");
  EXPECT_EQ(StartError("12AB"), "Nieprawidłowy odcisk certyfikatu HTTPS: 12AB (oczekiwano 40 "
                                "znaków szesnastkowych).");

  WriteText(certs_ / "server.pem", cert_.CertificatePem);
  std::string pem = (certs_ / "server.pem").string();
  std::string key = (certs_ / "server.key").string();
  EXPECT_EQ(StartError(cert_.Thumbprint), "Brak klucza prywatnego certyfikatu HTTPS o odcisku " +
                                              cert_.Thumbprint + " (szukano w plikach " + pem +
                                              " i " + key + ").");
  WriteText(certs_ / "server.key", MakeTestCertificate().PrivateKeyPem);
  EXPECT_EQ(StartError(cert_.Thumbprint), "Klucz prywatny z pliku " + key +
                                              " nie pasuje do certyfikatu HTTPS o odcisku " +
                                              cert_.Thumbprint + ".");
  WriteText(certs_ / "server.key", "-----BEGIN PRIVATE KEY-----\nzzzz\n-----END PRIVATE KEY-----\n");
  EXPECT_EQ(StartError(cert_.Thumbprint).rfind("Nie można odczytać klucza prywatnego certyfikatu "
                                               "HTTPS z pliku " + key + ": ", 0),
            0u);
}

TEST(TlsCertificate, NormalizesThumbprints) {
  std::string upper(40, 'A');
  EXPECT_EQ(NormalizeThumbprint(std::string(40, 'a')), upper);
  EXPECT_EQ(NormalizeThumbprint("AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA:AA"), upper);
  EXPECT_EQ(NormalizeThumbprint(std::string(39, 'A')), "");
  EXPECT_EQ(NormalizeThumbprint(std::string(39, 'A') + "G"), "");
}

}  // namespace
}  // namespace trelvik
