// Self-signed certificates made on the spot for HTTPS tests: an EC P-256
// key and a certificate for "127.0.0.1", both as PEM text.
#pragma once

#include <string>

namespace trelvik::testing {

struct TTestCertificate {
  std::string CertificatePem;
  std::string PrivateKeyPem;
  std::string Thumbprint;  // SHA-1, 40 upper-case hexadecimal digits
};

TTestCertificate MakeTestCertificate(const std::string& commonName = "127.0.0.1");

}  // namespace trelvik::testing
