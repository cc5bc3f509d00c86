#include "http_winhttp.h"

#include <gtest/gtest.h>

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
