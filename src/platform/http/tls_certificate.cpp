/*
 * Finds the server's HTTPS certificate in a folder by its SHA-1 thumbprint and installs it, with
 * its private key and chain, in an OpenSSL context. The thumbprint is first normalized to the form
 * the digest text takes, so that a plain string comparison picks the certificate. Files are then
 * searched in name order, and the first one holding a match settles the outcome: the context is
 * set up or EHttpServerError is thrown. An expired or not yet valid certificate is still
 * installed, with a diagnostic.
 */
#include "platform/http/tls_certificate.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/file_system.h"
#include "platform/http/url_prefix.h"
#include "platform/text.h"

namespace trelvik {
namespace {

// Drops one reference, not necessarily the last: a certificate the context has taken up outlives
// its X509Ptr.
struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct KeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

// The last OpenSSL error as text, and the error queue cleared.
std::string OpenSslReason() {
  // Peeks at the newest entry; the older ones go with the clearing below. The text is never empty,
  // and callers rely on that to tell a failure from no failure.
  unsigned long code = ERR_peek_last_error();
  std::string text = "nieznany błąd";
  if (code != 0) {
    const char* reason = ERR_reason_error_string(code);
    text = reason != nullptr ? reason : Format("kod %lu", code);
  }
  ERR_clear_error();
  return text;
}

// Every certificate of a PEM file, in order; empty when the file holds none
// or cannot be read (`readable` tells which).
std::vector<X509Ptr> ReadCertificates(const std::string& path, bool& readable) {
  std::vector<X509Ptr> result;
  BioPtr bio(BIO_new_file(path.c_str(), "rb"));
  readable = bio != nullptr;
  if (!bio) {
    ERR_clear_error();
    return result;
  }
  // Blocks of other kinds, such as a key, are skipped. The loop ends at the end of the file or at
  // a certificate that cannot be parsed, keeping those read before it.
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    result.emplace_back(cert);
  }
  // Even a normal end of file leaves a "no start line" error in the queue.
  ERR_clear_error();
  return result;
}

// The first private key of a PEM file; null when the file holds none.
// `error` receives OpenSSL's reason when it holds a key that cannot be read.
KeyPtr ReadPrivateKey(const std::string& path, std::string& error) {
  std::vector<uint8_t> bytes;
  try {
    bytes = ReadFileBytes(path);
  } catch (const EFileError&) {
    // Reported like a file without a key, with `error` untouched, so a missing .key file is no
    // special case for the caller.
    return nullptr;
  }
  std::string text(bytes.begin(), bytes.end());
  size_t begin = text.find("-----BEGIN ");
  bool hasKey = false;
  while (begin != std::string::npos && !hasKey) {
    // 11 is the length of "-----BEGIN ", so the label lies between the marker and the next five
    // dashes.
    size_t end = text.find("-----", begin + 11);
    if (end == std::string::npos) break;
    std::string label = text.substr(begin + 11, end - begin - 11);
    // Compares the ending only, so "RSA PRIVATE KEY" (15 characters, compared from position 4)
    // counts as well as plain "PRIVATE KEY", while "CERTIFICATE" does not.
    hasKey = label.size() >= 11 && label.compare(label.size() - 11, 11, "PRIVATE KEY") == 0;
    begin = text.find("-----BEGIN ", end + 5);
  }
  if (!hasKey) return nullptr;
  // The BIO reads `text` in place without copying it, so `text` must outlive it.
  BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  // No pass phrase: an encrypted key is reported as unreadable instead of
  // prompting on the console.
  pem_password_cb* noPassword = [](char*, int, int, void*) { return 0; };
  KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassword, nullptr));
  if (!key) error = OpenSslReason();
  return key;
}

// "yyyy-mm-dd hh:nn:ss UTC" of a certificate time; "?" when unreadable.
std::string CertificateTimeText(const ASN1_TIME* time) {
  struct tm t {};
  // The null check has to come first: ASN1_TIME_to_tm takes null to mean the current time.
  if (time == nullptr || ASN1_TIME_to_tm(time, &t) != 1) return "?";
  // tm counts years from 1900 and months from 0: 125 and 2 give 2025-03.
  return Format("%04d-%02d-%02d %02d:%02d:%02d UTC", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
}

}  // namespace

std::string CertificateValidityWarning(X509* certificate) {
  // Both times belong to the certificate and must not be freed here.
  const ASN1_TIME* from = X509_get0_notBefore(certificate);
  const ASN1_TIME* to = X509_get0_notAfter(certificate);
  const char* state = nullptr;
  // The comparison gives 1 for a time still to come, -1 for one reached and 0 for one it cannot
  // read; a zero therefore yields a warning in either test.
  if (X509_cmp_current_time(from) >= 0) state = "jeszcze nie obowiązuje";
  else if (X509_cmp_current_time(to) <= 0) state = "wygasł";
  if (state == nullptr) return {};
  return Format("Certyfikat HTTPS o odcisku %s %s: jest ważny od %s do %s.",
                CertificateSha1Thumbprint(certificate), state, CertificateTimeText(from),
                CertificateTimeText(to));
}

std::string CertificateSha1Thumbprint(X509* certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The empty result of a failed digest matches no wanted thumbprint, as LoadServerCertificate
  // refuses an empty one.
  if (X509_digest(certificate, EVP_sha1(), digest, &length) != 1) return {};
  static const char* kDigits = "0123456789ABCDEF";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0xA7 becomes "A7", and the 20 bytes of SHA-1 become 40 characters.
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 15];
  }
  return text;
}

std::string NormalizeThumbprint(std::string_view thumbprint) {
  std::string text;
  for (char c : thumbprint) {
    // Separators are dropped, so "a9:4f" and "A9 4F" both contribute "A94F"; any other character
    // that is not a hex digit rejects the whole text.
    if (c == ' ' || c == ':' || c == '\t') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text.size() == 40 ? text : std::string();
}

void LoadServerCertificate(SSL_CTX* context, const std::string& folder,
                           std::string_view thumbprint) {
  namespace fs = std::filesystem;
  // Tested apart from the malformed case, since normalizing gives an empty string for both.
  if (Trim(thumbprint).empty())
    throw EHttpServerError(
        "Nie podano odcisku certyfikatu HTTPS (ustawienie Certyfikat); bez niego serwer nie "
        "może przyjmować połączeń HTTPS.");
  std::string wanted = NormalizeThumbprint(thumbprint);
  if (wanted.empty())
    throw EHttpServerError(Format(
        "Nieprawidłowy odcisk certyfikatu HTTPS: %s (oczekiwano 40 znaków szesnastkowych).",
        std::string(thumbprint)));
  if (!DirectoryExists(folder))
    throw EHttpServerError(Format("Nie znaleziono certyfikatu HTTPS o odcisku %s: brak folderu %s.",
                                  wanted, folder));

  std::vector<std::string> files;
  std::error_code ec;
  // With `ec` given, a folder that cannot be opened yields no entries, and the search ends in the
  // "not found" error below.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.is_regular_file(ec)) files.push_back(entry.path().string());
  }
  // Directory order is unspecified; sorting makes the choice repeatable when several files hold
  // the same certificate.
  std::sort(files.begin(), files.end());

  std::string unreadable;
  for (const std::string& file : files) {
    bool readable = false;
    std::vector<X509Ptr> certs = ReadCertificates(file, readable);
    // Only the first such file is kept, and it is named only if no certificate matches.
    if (!readable && unreadable.empty()) unreadable = file;
    auto match = std::find_if(certs.begin(), certs.end(), [&](const X509Ptr& cert) {
      return CertificateSha1Thumbprint(cert.get()) == wanted;
    });
    if (match == certs.end()) continue;

    std::string keyError;
    std::string keyFile = file;
    KeyPtr key = ReadPrivateKey(file, keyError);
    // No key and no error means the file holds none, so its neighbour is tried: site.crt leads to
    // site.key. A key that is present but unreadable stops here instead.
    if (!key && keyError.empty()) {
      keyFile = (fs::path(file).replace_extension(".key")).string();
      key = ReadPrivateKey(keyFile, keyError);
    }
    if (!keyError.empty())
      throw EHttpServerError(Format(
          "Nie można odczytać klucza prywatnego certyfikatu HTTPS z pliku %s: %s.", keyFile,
          keyError));
    if (!key)
      throw EHttpServerError(Format(
          "Brak klucza prywatnego certyfikatu HTTPS o odcisku %s (szukano w plikach %s i %s).",
          wanted, file, keyFile));

    // The certificate goes in before the key so that the two can be checked against each other.
    // The context takes its own references, leaving `match` and `key` to free theirs.
    if (SSL_CTX_use_certificate(context, match->get()) != 1 ||
        SSL_CTX_use_PrivateKey(context, key.get()) != 1 ||
        SSL_CTX_check_private_key(context) != 1) {
      ERR_clear_error();
      throw EHttpServerError(Format(
          "Klucz prywatny z pliku %s nie pasuje do certyfikatu HTTPS o odcisku %s.", keyFile,
          wanted));
    }
    // Only certificates after the match are sent as its chain; with the match second of four, the
    // third and fourth are added. One the context refuses stays in `certs` and is freed with it.
    for (auto it = match + 1; it != certs.end(); ++it) {
      // The context takes ownership of a chain certificate it accepts.
      if (SSL_CTX_add_extra_chain_cert(context, it->get()) == 1) it->release();
    }
    // Errors left by a refused chain certificate could otherwise be taken for a failure of a later
    // TLS call on this thread.
    ERR_clear_error();
    const std::string warning = CertificateValidityWarning(match->get());
    if (!warning.empty()) ReportDiagnostic(warning);
    return;
  }
  std::string message =
      Format("Nie znaleziono certyfikatu HTTPS o odcisku %s w folderze %s.", wanted, folder);
  if (!unreadable.empty())
    message += Format(" Nie można odczytać pliku %s.", unreadable);
  throw EHttpServerError(message);
}

}  // namespace trelvik
