// Windows-only parts of the WinHTTP client that tests reach directly.
#pragma once

#include <string>
#include <string_view>

// The proxy named by HTTPS_PROXY in the form WinHTTP takes, "host:port":
// the scheme and anything after the authority dropped; "" for none.
std::string proxyServerName(std::string_view httpsProxy);
// Whether NO_PROXY exempts the host from the proxy, as libcurl reads it:
// comma-separated names, each matching itself and its subdomains (a leading
// dot allowed), "*" matching every host, letter case ignored.
bool bypassesProxy(std::string_view host, std::string_view noProxy);
