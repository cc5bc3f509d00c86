#include "url_join.h"

#include <gtest/gtest.h>

TEST(resolveReference, locationFormsBecomeAbsolute) {
  const char* base = "https://api.localhost:8443/v1/1c/price-file?x=1#top";
  struct {
    const char* Ref;
    const char* Want;
  } cases[] = {
      {"https://www.localhost/elsewhere", "https://www.localhost/elsewhere"},
      {"HTTPS://Other.host:1/", "HTTPS://Other.host:1/"},
      {"//evil.localhost/p", "https://evil.localhost/p"},
      {"/v2/upload", "https://api.localhost:8443/v2/upload"},
      {"/v2/upload?a=b#c", "https://api.localhost:8443/v2/upload?a=b#c"},
      {"again", "https://api.localhost:8443/v1/1c/again"},
      {"../../v2/x", "https://api.localhost:8443/v2/x"},
      {"./a/./b/../c", "https://api.localhost:8443/v1/1c/a/c"},
      {"../../../../up", "https://api.localhost:8443/up"},
      {"?y=2", "https://api.localhost:8443/v1/1c/price-file?y=2"},
      {"#frag", "https://api.localhost:8443/v1/1c/price-file?x=1#frag"},
      {"", "https://api.localhost:8443/v1/1c/price-file?x=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveReference(base, c.Ref), c.Want) << "ref " << c.Ref;
}

TEST(resolveReference, baseWithoutPath) {
  EXPECT_EQ(resolveReference("https://localhost:8443", "next"), "https://localhost:8443/next");
  EXPECT_EQ(resolveReference("https://localhost:8443", "?q"), "https://localhost:8443/?q");
  EXPECT_EQ(resolveReference("https://localhost", "/a"), "https://localhost/a");
}
