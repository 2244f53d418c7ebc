#pragma once

#include <string>
#include <string_view>
#include <vector>

// Checking a server certificate chain ourselves, for the places that cannot hand
// the decision to libcurl (the embedded browser's certificate errors).
namespace qorvalin::web {

// True when the chain (leaf first, each certificate DER-encoded) verifies against
// the CA certificates in `ca_file` (PEM) and the leaf is issued for `host` (a
// name or an IP address). False for an empty chain, an unreadable or empty CA
// file, or any verification error.
bool ChainTrustedByCaFile(const std::vector<std::string>& der_chain, const std::string& ca_file,
                          std::string_view host);

}  // namespace qorvalin::web
