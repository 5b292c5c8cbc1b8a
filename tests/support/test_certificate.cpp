/*
 * Builds a key pair and a certificate signed with that same key in memory through OpenSSL, then
 * returns both as PEM with the certificate's thumbprint. The fields are filled in first, the
 * signature follows, and only the signed certificate is exported. Smart pointers free the OpenSSL
 * objects on every path, exceptions included.
 */
#include "support/test_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

#include "platform/http/tls_certificate.h"

namespace trelvik::testing {
namespace {

std::string BioText(BIO* bio) {
  char* data = nullptr;
  // The pointer refers to the BIO's own buffer, so the text is copied before the BIO is freed.
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(size));
}

}  // namespace

TTestCertificate MakeTestCertificate(const std::string& commonName, bool rsa, long validFrom,
                                     long validTo) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!key || !cert) throw std::runtime_error("OpenSSL: no key or certificate");
  // Versions count from zero: 2 means X.509 v3.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Offsets from now in seconds: -3600 is an hour ago, and a negative `validTo` gives an expired
  // certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), validFrom);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), validTo);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                             0);
  // Copies the name, so the CN must already be in it; issuer equal to subject makes it
  // self-issued.
  X509_set_issuer_name(cert.get(), name);
  // The signature covers the fields above, so any change to them belongs before this call.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
    throw std::runtime_error("OpenSSL: signing failed");

  TTestCertificate result;
  std::unique_ptr<BIO, decltype(&BIO_free)> certBio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(certBio.get(), cert.get());
  result.CertificatePem = BioText(certBio.get());
  std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(BIO_new(BIO_s_mem()), BIO_free);
  // No cipher is passed, so the key is written unencrypted and loads without a password.
  PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  result.PrivateKeyPem = BioText(keyBio.get());
  result.Thumbprint = CertificateSha1Thumbprint(cert.get());
  return result;
}

}  // namespace trelvik::testing
