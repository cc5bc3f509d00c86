// Windows-only parts of the WinHTTP client that tests reach directly.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// The proxy named by HTTPS_PROXY in the form WinHTTP takes, "host:port":
// the scheme and anything after the authority dropped; "" for none.
std::string proxyServerName(std::string_view httpsProxy);
// Whether NO_PROXY exempts the host from the proxy, as libcurl reads it:
// comma-separated names, each matching itself and its subdomains (a leading
// dot allowed), "*" matching every host, letter case ignored.
bool bypassesProxy(std::string_view host, std::string_view noProxy);

// The TLS versions each session asks for, as WinHTTP's secure-protocol flags.
inline constexpr unsigned long tls12Flag = 0x00000800;
inline constexpr unsigned long tls13Flag = 0x00002000;
// Windows 7 and 8.0 offer TLS 1.2 only when asked, and systems older than
// TLS 1.3 refuse its flag. So: TLS 1.2 and 1.3, else TLS 1.2 alone, else
// nothing asked (0), the system's defaults standing. trySet sets the flags
// on the session and tells whether the system took them; the flags taken
// come back.
unsigned long chooseSecureProtocols(const std::function<bool(unsigned long)>& trySet);
