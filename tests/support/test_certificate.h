// Self-signed certificates made on the spot for HTTPS tests: an EC P-256
// (or RSA) key and a certificate for "127.0.0.1", both as PEM text.
#pragma once

#include <string>

namespace trelvik::testing {

struct TTestCertificate {
  std::string CertificatePem;
  std::string PrivateKeyPem;
  std::string Thumbprint;  // SHA-1, 40 upper-case hexadecimal digits
};

// `rsa`: an RSA 2048 key instead of EC P-256. The certificate is valid from
// `validFrom` to `validTo` seconds from now.
TTestCertificate MakeTestCertificate(const std::string& commonName = "127.0.0.1",
                                     bool rsa = false, long validFrom = -3600,
                                     long validTo = 3600L * 24 * 30);

}  // namespace trelvik::testing
