// The server certificate for HTTPS, chosen by its SHA-1 thumbprint from the
// folder "certs" of the server's data folder.
//
// Every regular file of the folder is read as PEM (in name order); the file
// that holds a certificate whose SHA-1 thumbprint equals the setting is the
// one. The certificates after it in the same file become the chain sent to
// clients. The private key is the first private key in that file, else the
// first in the file of the same name with the extension ".key". Files that
// hold no PEM certificate are passed over.
#pragma once

#include <openssl/types.h>

#include <string>
#include <string_view>

namespace trelvik {

// The SHA-1 thumbprint of a certificate (over its DER form) as 40 upper-case
// hexadecimal digits.
std::string CertificateSha1Thumbprint(X509* certificate);

// Empty while the certificate is valid now; otherwise the warning that
// names its thumbprint and dates ("Certyfikat HTTPS o odcisku ... wygasł:
// jest ważny od 2020-01-01 00:00:00 UTC do ..."). LoadServerCertificate
// hands it to the diagnostics (the program's log) and still serves the
// certificate.
std::string CertificateValidityWarning(X509* certificate);

// The thumbprint as the settings may write it (blanks and colons allowed,
// any letter case) reduced to 40 upper-case hexadecimal digits; empty when it
// is not a thumbprint.
std::string NormalizeThumbprint(std::string_view thumbprint);

// Loads the certificate with this thumbprint, its chain and its private key
// from `folder` into `context`. Raises EHttpServerError with a Polish message
// naming the thumbprint and the folder or file when the thumbprint is empty
// or malformed, the folder is missing, no certificate matches, the key is
// missing or unreadable, or the key does not belong to the certificate.
void LoadServerCertificate(SSL_CTX* context, const std::string& folder,
                           std::string_view thumbprint);

}  // namespace trelvik
