#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "platform/diagnostics.h"

#include "platform/http/http_server.h"
#include "platform/http/tls_certificate.h"
#include "platform/text.h"
#include "support/http_test_client.h"
#include "support/raw_http_client.h"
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

// Whether a TLS 1.2 (or 1.3) handshake with only these ciphers offered
// succeeds against the loopback port.
bool Handshakes(uint16_t port, const char* ciphers, bool tls13 = false) {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(context, tls13 ? TLS1_3_VERSION : TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(context, tls13 ? TLS1_3_VERSION : TLS1_2_VERSION);
  if (!tls13) SSL_CTX_set_cipher_list(context, ciphers);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    ok = SSL_connect(ssl) == 1;
    SSL_free(ssl);
  }
  ::close(fd);
  SSL_CTX_free(context);
  return ok;
}

class HttpsServer : public ::testing::Test {
 protected:
  HttpsServer() : certs_(data_.Path() / "certs"), cert_(MakeTestCertificate()) {}

  THttpServer MakeServer(const std::string& thumbprint, THttpServerOptions options = {}) {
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

TEST_F(HttpsServer, OffersOnlyForwardSecretAeadCiphersOnTls12) {
  const TTestCertificate rsa = MakeTestCertificate("127.0.0.1", true);
  WriteText(certs_ / "rsa.pem", rsa.CertificatePem + rsa.PrivateKeyPem);
  THttpServer server = MakeServer(rsa.Thumbprint);
  server.Start();
  const uint16_t port = server.BoundPort();
  EXPECT_TRUE(Handshakes(port, "ECDHE-RSA-AES128-GCM-SHA256"));
  EXPECT_TRUE(Handshakes(port, "ECDHE-RSA-AES256-GCM-SHA384"));
  EXPECT_TRUE(Handshakes(port, "ECDHE-RSA-CHACHA20-POLY1305"));
  EXPECT_TRUE(Handshakes(port, nullptr, true));
  // No forward secrecy, or no AEAD: refused.
  for (const char* cipher : {"AES128-GCM-SHA256", "AES256-SHA", "DHE-RSA-AES128-SHA",
                             "ECDHE-RSA-AES128-SHA", "ECDHE-RSA-AES128-SHA256"})
    EXPECT_FALSE(Handshakes(port, cipher)) << cipher;
}

// Polls the condition for up to ten seconds.
template <typename Fn>
bool Eventually(Fn condition) {
  for (int i = 0; i < 1000 && !condition(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return condition();
}

// Handshakes run on the pool, however many one client keeps going: a
// handshake waiting for its client's bytes holds no thread, so eight
// silent ones of 127.0.0.1 on a pool of one thread hold up neither that
// address's next connection nor another's. Stop ends those on the pool.
TEST_F(HttpsServer, SilentHandshakesHoldNoThreadOfThePool) {
  WriteText(certs_ / "server.pem", cert_.CertificatePem + cert_.PrivateKeyPem);
  THttpServerOptions options;
  options.HandshakeThreads = 1;
  THttpServer server = MakeServer(cert_.Thumbprint, options);
  server.Start();
  const uint16_t port = server.BoundPort();
  std::vector<std::unique_ptr<testing::TRawClient>> silent;
  for (int i = 0; i < 8; ++i) silent.push_back(std::make_unique<testing::TRawClient>(port));
  ASSERT_TRUE(Eventually([&] { return server.Load().Handshakes == 8; }));
  for (const char* source : {"127.0.0.1", "127.0.0.2"}) {
    testing::THttpTestClient client(port, true, cert_.CertificatePem, source);
    EXPECT_EQ(client.Request("GET", "/").Body, "tls") << source;
  }
  EXPECT_EQ(server.Load().Handshakes, 8u);
  server.Stop();
  EXPECT_EQ(server.Load().Connections, 0u);
  for (auto& client : silent) EXPECT_TRUE(client->Closed());
}

// A body declared over the limit is refused from its head; what the client
// then sends of it is dropped under the TLS stream, and the client reads
// the answer whole before the close.
TEST_F(HttpsServer, ARefusedBodyIsDroppedAfterItsAnswer) {
  WriteText(certs_ / "server.pem", cert_.CertificatePem + cert_.PrivateKeyPem);
  THttpServerOptions options;
  options.BodyLimit = 1000;
  THttpServer server = MakeServer(cert_.Thumbprint, options);
  server.Start();
  testing::THttpTestClient client(server.BoundPort(), true, cert_.CertificatePem);
  // Written whole before the answer is read (one TLS stream takes no two
  // threads): the server takes in what comes, up to its drain's limit.
  const std::string body(3 * 1048576, 'z');
  client.Write("POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body);
  const testing::TTestAnswer answer = client.Read();
  EXPECT_EQ(answer.Status, 413);
  EXPECT_FALSE(answer.KeepAlive);
  EXPECT_TRUE(client.WaitClosed());
}

TEST_F(HttpsServer, AnExpiredOrNotYetValidCertificateIsServedWithAWarning) {
  std::vector<std::string> notes;
  SetDiagnosticSink([&](const std::string& text) { notes.push_back(text); });
  struct Case {
    long from, to;
    const char* state;
  } cases[] = {{-86400L * 400, -86400L * 35, "wygasł"},
               {86400L * 2, 86400L * 400, "jeszcze nie obowiązuje"},
               {-3600, 3600, nullptr}};
  for (const Case& c : cases) {
    notes.clear();
    const TTestCertificate cert = MakeTestCertificate("127.0.0.1", false, c.from, c.to);
    std::filesystem::remove_all(certs_);
    WriteText(certs_ / "server.pem", cert.CertificatePem + cert.PrivateKeyPem);
    THttpServer server = MakeServer(cert.Thumbprint);
    server.Start();
    EXPECT_TRUE(server.Active());
    if (c.state == nullptr) {
      EXPECT_TRUE(notes.empty());
      continue;
    }
    ASSERT_EQ(notes.size(), 1u) << c.state;
    const std::string dates = R"( \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} UTC)";
    EXPECT_TRUE(std::regex_match(
        notes[0], std::regex("Certyfikat HTTPS o odcisku " + cert.Thumbprint + " " + c.state +
                             ": jest ważny od" + dates + " do" + dates + "\\.")))
        << notes[0];
  }
  SetDiagnosticSink({});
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
