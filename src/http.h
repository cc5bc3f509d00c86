// The process's one HTTPS client, behind a small interface: libcurl on Linux,
// WinHTTP on Windows. Redirects are not followed here; the upload follows
// them itself after approving each target.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"

using headerList = std::vector<std::pair<std::string, std::string>>;

struct httpRequest {
  std::string Method;  // "POST" or "GET"
  std::string Url;
  headerList Headers;  // each set once, as given
  std::string Body;    // sent with a known length; empty for a GET
};

struct httpResponse {
  int Status = 0;
  std::string Body;      // decompressed, at most the asked limit
  std::string Location;  // a redirect's target made absolute, or ""
};

using deadline = std::chrono::steady_clock::time_point;

// Creates the client; called once at start-up. Failing here leaves every
// request failing.
error httpInit();
// Sends one request and reads at most maxBody bytes of the decompressed reply
// body. An error means no response was had (connection, name lookup, TLS,
// the deadline, any other transport failure). Once the status has arrived, a
// failure while reading the body, the deadline included, ends the reading
// with what was read and no error.
result<httpResponse> httpRoundTrip(const httpRequest& req, deadline until, std::size_t maxBody);

// The proxy settings, from HTTPS_PROXY (else https_proxy) and NO_PROXY
// (else no_proxy) only; empty texts where none is set.
struct proxySettings {
  std::string Proxy;
  std::string NoProxy;
};
proxySettings proxyFromEnvironment();

struct urlParts {
  std::string Scheme;  // lower case
  std::string Host;    // as written, without port
  bool HasUser = false;
};
// Parses an absolute URL with the platform's URL parser.
result<urlParts> parseUrl(std::string_view url);
