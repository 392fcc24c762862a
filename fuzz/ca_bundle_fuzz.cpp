// parse_ca_bundle on arbitrary bytes: it either fails with one of its two
// messages or returns certificates that re-encode, no more than the bundle
// has PEM blocks.
#include <openssl/x509.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "transport/https_trust.h"

using namespace gitclient;
using fuzzing::escaped;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string pem(fuzzing::as_text(data, size));
  auto certs = parse_ca_bundle(pem);
  if (!certs.ok()) {
    const std::string& m = certs.error().text();
    FUZZ_CHECK(
        m == "invalid Git HTTPS CA bundle" || m == "Git HTTPS CA bundle contains no certificates",
        m);
    return 0;
  }
  std::size_t blocks = 0;
  for (std::size_t at = pem.find("-----BEGIN "); at != std::string::npos;
       at = pem.find("-----BEGIN ", at + 1)) {
    ++blocks;
  }
  FUZZ_CHECK(!certs->empty() && certs->size() <= blocks, escaped(pem));
  for (const X509Ptr& cert : *certs) {
    FUZZ_CHECK(cert != nullptr, "");
    unsigned char* der = nullptr;
    const int length = i2d_X509(cert.get(), &der);
    FUZZ_CHECK(length > 0, escaped(pem));
    OPENSSL_free(der);
  }
  return 0;
}
