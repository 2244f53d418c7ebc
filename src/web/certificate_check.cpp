/*
 * Verifies a DER certificate chain with OpenSSL. The leaf and the intermediates are decoded, the
 * CA file is loaded into a fresh store, and one verification context checks the chain together
 * with the host name or IP address. Each OpenSSL object is held by a unique_ptr with its matching
 * free function, so each early false return releases what was made so far.
 */
#include "web/certificate_check.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace qorvalin::web {
namespace {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct StoreFree {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct ContextFree {
  void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
struct StackFree {
  void operator()(STACK_OF(X509)* s) const { sk_X509_pop_free(s, X509_free); }
};

// d2i_X509 returns nullptr on malformed bytes, which gives an empty pointer.
std::unique_ptr<X509, X509Free> FromDer(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return std::unique_ptr<X509, X509Free>(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

}  // namespace

bool ChainTrustedByCaFile(const std::vector<std::string>& der_chain, const std::string& ca_file,
                          std::string_view host) {
  if (der_chain.empty() || ca_file.empty() || host.empty()) return false;
  auto leaf = FromDer(der_chain.front());
  if (!leaf) return false;

  std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
  // Only the certificates in ca_file are trusted; no default store is loaded into this store.
  if (!store || X509_STORE_load_file(store.get(), ca_file.c_str()) != 1) return false;

  std::unique_ptr<STACK_OF(X509), StackFree> intermediates(sk_X509_new_null());
  if (!intermediates) return false;
  // Index 0 is the leaf; every later entry becomes an intermediate the verifier may use to reach a
  // CA.
  for (std::size_t i = 1; i < der_chain.size(); ++i) {
    auto cert = FromDer(der_chain[i]);
    if (!cert) return false;
    if (sk_X509_push(intermediates.get(), cert.get()) == 0) return false;
    // Released only after a successful push, so a failed push still frees the certificate through
    // cert.
    cert.release();  // the stack owns it now
  }

  std::unique_ptr<X509_STORE_CTX, ContextFree> context(X509_STORE_CTX_new());
  if (!context || X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), intermediates.get()) != 1) {
    return false;
  }
  // The host check is part of the verification, so a certificate of the CA for
  // another name is refused like any other.
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
  const std::string name(host);
  ASN1_OCTET_STRING* ip = a2i_IPADDRESS(name.c_str());
  bool host_set = false;
  if (ip != nullptr) {
    host_set = X509_VERIFY_PARAM_set1_ip(param, ASN1_STRING_get0_data(ip), ASN1_STRING_length(ip)) == 1;
    ASN1_OCTET_STRING_free(ip);
  } else {
    host_set = X509_VERIFY_PARAM_set1_host(param, name.data(), name.size()) == 1;
  }
  if (!host_set) return false;
  // Only 1 means verified; 0 and negative errors both give false.
  return X509_verify_cert(context.get()) == 1;
}

}  // namespace qorvalin::web
