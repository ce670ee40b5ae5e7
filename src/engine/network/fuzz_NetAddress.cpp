// Splits arbitrary text into host and port as NET_StringToAdr does, and resolves the texts whose
// host is a numeric literal (so that no name lookup leaves the machine); what resolves must print
// and parse back to the same address.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/network/NetAddress.h"

namespace {

// An IPv4 or IPv6 literal; an IPv6 one may carry a numeric scope.
bool NumericHost(std::string_view host) {
  std::string text(host);
  unsigned char bytes[16];
  size_t percent = text.find('%');
  if (percent == std::string::npos) {
    return inet_pton(AF_INET, text.c_str(), bytes) == 1 ||
           inet_pton(AF_INET6, text.c_str(), bytes) == 1;
  }
  std::string scope = text.substr(percent + 1);
  if (scope.empty() || scope.size() > 9 ||
      scope.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  text.resize(percent);
  return inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  Net::HostAndPort parts = Net::SplitHostPort(text);
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (parts.host.data() < begin || parts.host.data() + parts.host.size() > end) std::abort();
  if (parts.hasPort && (parts.port.data() < begin || parts.port.data() + parts.port.size() > end)) {
    std::abort();
  }
  if (text.find('\0') != std::string::npos || !NumericHost(parts.host)) return 0;

  netadr_t address{};
  if (NET_StringToAdr(text.c_str(), &address, NA_BAD) == 0) return 0;
  if (address.type != NA_IP && address.type != NA_IP6) std::abort();
  std::string printed = Net::AddressToString(address, true);
  netadr_t again{};
  if (NET_StringToAdr(printed.c_str(), &again, NA_BAD) != 1) std::abort();
  if (!NET_CompareAdr(address, again) || address.scope_id != again.scope_id) std::abort();
  return 0;
}
