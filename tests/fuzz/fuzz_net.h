// What the network fuzz targets share: name resolution kept to numeric addresses, so that no
// input ever makes the target ask a name server.
#pragma once

#include <netdb.h>

#include "net/net_local.h"
#include "tests/fuzz/fuzz_start.h"

namespace fuzzing {

inline int NumericOnly(const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **res) {
  struct addrinfo numeric = hints ? *hints : addrinfo{};
  numeric.ai_flags |= AI_NUMERICHOST;
  return ::getaddrinfo(node, service, &numeric, res);
}

inline void StartNetwork() {
  StartErrors();
  net_sys.getaddrinfo = NumericOnly;
}

}  // namespace fuzzing
