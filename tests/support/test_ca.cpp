#include "support/test_ca.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace qorvalin::testing {
namespace {

PkeyPtr NewKey() {
  // Generates an EC key on the named curve P-256.
  PkeyPtr key(EVP_EC_gen("P-256"));
  if (!key) throw std::runtime_error("test CA: key generation failed");
  return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject are both given so that extensions such as the authority key identifier can
  // read the issuer's subject key identifier.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("test CA: bad extension");
  // X509_add_ext stores its own copy of the extension, which is why the local one is freed.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509Ptr NewCertificate(EVP_PKEY* subject_key, const std::string& common_name) {
  X509Ptr cert(X509_new());
  // The value 2 means X.509 version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the 128-bit serial positive as a DER INTEGER.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Valid from one hour before creation to one day after it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), subject_key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Qorvalin Tests"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                             -1, -1, 0);
  // Returned unsigned and without an issuer; the callers set both.
  return cert;
}

}  // namespace

TestCa::TestCa(const std::string& common_name) : key_(NewKey()), cert_(NewCertificate(key_.get(), common_name)) {
  // Issuer equals subject, making the certificate self-issued.
  X509_set_issuer_name(cert_.get(), X509_get_subject_name(cert_.get()));
  AddExtension(cert_.get(), cert_.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert_.get(), cert_.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // The leaf's "keyid:always" copies this identifier; without it that extension fails and the code
  // throws.
  AddExtension(cert_.get(), cert_.get(), NID_subject_key_identifier, "hash");
  if (X509_sign(cert_.get(), key_.get(), EVP_sha256()) == 0) throw std::runtime_error("test CA: signing failed");
}

ServerIdentity TestCa::IssueServerCertificate() const {
  ServerIdentity id;
  id.key = NewKey();
  id.certificate = NewCertificate(id.key.get(), "127.0.0.1");
  // The leaf is signed with the CA's key_, not with its own key.
  X509_set_issuer_name(id.certificate.get(), X509_get_subject_name(cert_.get()));
  X509* cert = id.certificate.get();
  AddExtension(cert, cert_.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(cert, cert_.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
  AddExtension(cert, cert_.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(cert, cert_.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  AddExtension(cert, cert_.get(), NID_authority_key_identifier, "keyid:always");
  if (X509_sign(cert, key_.get(), EVP_sha256()) == 0) throw std::runtime_error("test CA: signing failed");
  return id;
}

bool TestCa::WritePem(const std::filesystem::path& file) const {
  // Returns false when the file cannot be opened for writing.
  BIO* bio = BIO_new_file(file.c_str(), "w");
  if (bio == nullptr) return false;
  bool ok = PEM_write_bio_X509(bio, cert_.get()) == 1;
  BIO_free(bio);
  return ok;
}

}  // namespace qorvalin::testing
