// The platform's URL parser (libcurl's on Linux, WinHTTP's on Windows) must
// agree on what decides whether a server or a redirect target is admitted.
#include "http.h"

#include <gtest/gtest.h>

#include "settings.h"
#include "text.h"

TEST(parseUrl, takesApartWhatTheServerCheckReads) {
  struct {
    const char* Url;
    const char* Scheme;
    const char* Host;
    bool HasUser;
  } cases[] = {
      {"https://localhost", "https", "localhost", false},
      {"HTTPS://API.Localhost:8443/p?q#f", "https", "api.localhost", false},
      {"https://u@localhost/", "https", "localhost", true},
      {"https://u:p@localhost/", "https", "localhost", true},
      {"https://:p@localhost/", "https", "localhost", true},
      {"https://localhost#@evil.example", "https", "localhost", false},
      {"https://localhost?@evil.example", "https", "localhost", false},
      {"https://localhost./", "https", "localhost.", false},
      {"http://localhost:80/", "http", "localhost", false},
  };
  for (const auto& c : cases) {
    auto [u, err] = parseUrl(c.Url);
    ASSERT_FALSE(err) << c.Url << ": " << err.Message;
    EXPECT_EQ(u.Scheme, c.Scheme) << c.Url;
    EXPECT_EQ(toLower(u.Host), c.Host) << c.Url;
    EXPECT_EQ(u.HasUser, c.HasUser) << c.Url;
  }
}

TEST(parseUrl, rejectsAddressesWithoutAHost) {
  for (const char* url : {"https:localhost", "https://", "https://:443/", "localhost", "",
                          "https://localhost:99999/", "https://localhost:abc/"}) {
    EXPECT_TRUE(parseUrl(url).Err) << url;
  }
}

// Where the two parsers could read an address differently; the plain cases
// are in settings_test.cpp.
TEST(allowedServer, parserCornersGetTheSameVerdict) {
  std::string host = serviceHost;
  struct {
    std::string Url;
    bool Want;
  } cases[] = {
      {"https://" + host + "?@evil.example", true},
      {"https://" + host + "/x#@evil.example", true},
      {"https://evil.example\\@" + host, false},
      {"https://" + host + "\\.evil.example", false},
      {"https://" + host + ":99999", false},
      {"https://" + host + ":abc", false},
      {"https://" + host + " /", false},
  };
  for (const auto& c : cases) EXPECT_EQ(allowedServer(c.Url), c.Want) << c.Url;
}
