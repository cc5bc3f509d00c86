/*
 * Runs the WinHTTP client's proxy and TLS helpers over tables of inputs, with no session or
 * network, since they work on plain strings and a callback.
 */
#include "http_winhttp.h"

#include <gtest/gtest.h>

#include <vector>

TEST(proxyServerName, keepsHostAndPortOnly) {
  struct {
    const char* In;
    const char* Want;
  } cases[] = {
      {"http://127.0.0.1:3128", "127.0.0.1:3128"},
      {"http://proxy.example:8080/", "proxy.example:8080"},
      {"https://proxy.example:8443/path?x", "proxy.example:8443"},
      {"proxy.example:3128", "proxy.example:3128"},
      {"  http://p:1  ", "p:1"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(proxyServerName(c.In), c.Want) << "'" << c.In << "'";
}

// A suffix counts only after a dot: "evillocalhost" ends in "localhost", but the character before
// it is "l", so the proxy stays in use. The list ",," holds only empty entries, which match
// nothing, and "[::1]" loses its brackets before it is compared.
TEST(bypassesProxy, readsNoProxyAsLibcurlDoes) {
  struct {
    const char* Host;
    const char* NoProxy;
    bool Want;
  } cases[] = {
      {"localhost", "localhost", true},
      {"LOCALHOST", "localhost", true},
      {"api.localhost", "localhost", true},
      {"api.localhost", ".localhost", true},
      {"evillocalhost", "localhost", false},
      {"localhost", "api.localhost", false},
      {"api.example", "a.example, api.example ,b.example", true},
      {"anything", "*", true},
      {"localhost", "", false},
      {"localhost", ",,", false},
      {"[::1]", "::1", true},
      {"127.0.0.1", "127.0.0.1", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bypassesProxy(c.Host, c.NoProxy), c.Want) << c.Host << " / '" << c.NoProxy << "'";
}

TEST(chooseSecureProtocols, asksForTheNewestTlsTheSystemTakes) {
  // What each kind of system takes: a current one both flags, one from
  // before TLS 1.3 (Windows 7 with its TLS update, 8.1, early 10) refuses the
  // 1.3 flag, one without TLS 1.2 in WinHTTP refuses every such request.
  struct {
    const char* System;
    bool Takes13, Takes12;
    unsigned long Want;
    // The flag sets offered, in order; 0x2800 is 0x0800 and 0x2000 together.
    std::vector<unsigned long> Tried;
  } cases[] = {
      {"takes both", true, true, 0x2800, {0x2800}},
      {"refuses 1.3", false, true, 0x0800, {0x2800, 0x0800}},
      {"refuses all", false, false, 0, {0x2800, 0x0800}},
  };
  for (const auto& c : cases) {
    std::vector<unsigned long> tried;
    unsigned long got = chooseSecureProtocols([&](unsigned long flags) {
      tried.push_back(flags);
      // Any request with the 1.3 bit is decided by Takes13, so 0x2800 can fail while 0x0800 alone
      // succeeds.
      return (flags & 0x2000) ? c.Takes13 : c.Takes12;
    });
    EXPECT_EQ(got, c.Want) << c.System;
    // Also proves that asking stops at the first set taken.
    EXPECT_EQ(tried, c.Tried) << c.System;
  }
}
