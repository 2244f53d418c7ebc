#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

// A certificate authority made for one test run, and server certificates it
// signs for 127.0.0.1 and localhost. Keys never leave memory; only the CA
// certificate is written out, for the endpoints file's [tls] ca_file.
namespace qorvalin::testing {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

struct ServerIdentity {
  X509Ptr certificate;
  PkeyPtr key;
};

class TestCa {
 public:
  // A fresh CA (P-256 key, self-signed, valid for a day around now).
  explicit TestCa(const std::string& common_name = "Qorvalin Sandbox Test CA");

  // A server certificate for 127.0.0.1 and localhost signed by this CA.
  ServerIdentity IssueServerCertificate() const;

  // Writes the CA certificate as PEM; false when it could not be written.
  bool WritePem(const std::filesystem::path& file) const;

  X509* certificate() const { return cert_.get(); }

 private:
  PkeyPtr key_;
  X509Ptr cert_;
};

}  // namespace qorvalin::testing
