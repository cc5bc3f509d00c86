// The WinHTTP client, run under wine through tests/windows/http_probe.cpp
// against the loopback test service with scripted replies. Wine speaks
// HTTP/1.1 only and refuses reply decompression; the client then asks for
// neither, which is what these checks allow for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "child_process.h"
#include "temp_dir.h"
#include "test_service.h"

namespace {

namespace fs = std::filesystem;

// Runs a small Windows program once for each request and turns what it prints into a probeResult.
// A test that needs a certain reply scripts it on the service before calling runProbe with a URL,
// a deadline in milliseconds and a body limit. It then checks both sides: what the client
// reported, and what the service or proxy recorded. A non-empty Error stands for no response at
// all, while a reply cut short by the deadline or the limit still counts as a response.
const std::string probe = std::string(KONNEKTOR_WINDOWS_BUILD_DIR) + "/tests/http_probe.exe";

// Either Error is filled or the other three are. Output in neither form leaves all of them at
// their defaults and fails the test.
struct probeResult {
  std::string Error, Location, Body;
  int Status = 0;
};

probeResult runProbe(const std::string& url, int deadlineMs, std::size_t maxBody,
                     const std::vector<std::string>& env = {}) {
  // timeout(1) only guards the suite: a client that never gives up fails
  // the test instead of holding it up.
  commandResult r = runCommand({"timeout", "60", "/bin/bash", KONNEKTOR_WINE_RUN, KONNEKTOR_E2E_WINEPREFIX, probe, url,
                                std::to_string(deadlineMs), std::to_string(maxBody)},
                               env);
  // The probe exits with 0 even when it reports an error. timeout(1) exits with 124 when it has to
  // step in, which fails here.
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  probeResult p;
  const std::string& o = r.Output;
  if (o.starts_with("error=")) {
    p.Error = o.substr(6);
    // Callers tell a failure by a non-empty Error, so a bare "error=" must not pass for a
    // response.
    if (p.Error.empty()) p.Error = "(empty)";
    return p;
  }
  // The first "\nbody=" is taken, so the same text inside the body does no harm.
  std::size_t loc = o.find("\nlocation="), body = o.find("\nbody=");
  if (!o.starts_with("status=") || loc == std::string::npos || body == std::string::npos) {
    ADD_FAILURE() << "probe printed: " << o;
    return p;
  }
  p.Status = std::atoi(o.c_str() + 7);
  // The 10 and 6 are the lengths of "\nlocation=" and "\nbody=". In
  // "status=200\nlocation=\nbody=hi" loc is 10 and body is 20, so Location gets 20 - 10 - 10 = 0
  // characters and Body starts at 26 with "hi".
  p.Location = o.substr(loc + 10, body - loc - 10);
  p.Body = o.substr(body + 6);
  return p;
}

class winHttp : public ::testing::Test {
 protected:
  std::unique_ptr<testService> Service;
  void SetUp() override {
    if (!fs::exists(probe)) {
      // Being set is enough, whatever the value: a missing build then fails the suite instead of
      // skipping it.
      if (std::getenv("KONNEKTOR_REQUIRE_WINDOWS")) FAIL() << probe << " is missing";
      GTEST_SKIP() << "no Windows build at " << KONNEKTOR_WINDOWS_BUILD_DIR;
    }
    Service = testService::start();
    ASSERT_TRUE(Service);
  }
  std::string url(const std::string& path = "/v1/1c/price-file") { return Service->url() + path; }
};

TEST_F(winHttp, requestAndReplyAsSent) {
  Service->reply({{"status", 201}, {"body", "{\"ok\":true}"}, {"gzip", true}});
  probeResult p = runProbe(url("/p?q=1#frag"), 30000, 1 << 20);
  ASSERT_EQ(p.Error, "");
  EXPECT_EQ(p.Status, 201);
  EXPECT_EQ(p.Body, "{\"ok\":true}") << "decompressed, or never compressed";
  auto reqs = Service->requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Path, "/p?q=1") << "the fragment stays with the client";
  EXPECT_EQ(reqs[0].Body, "probe body");
  EXPECT_EQ(reqs[0].header("content-length"), "10");
  EXPECT_EQ(reqs[0].headerCount("x-api-key"), 1);
  EXPECT_EQ(reqs[0].header("user-agent"), "") << "no agent of WinHTTP's own";
  // Both outcomes are allowed: no header where decompression is refused, or one that names gzip.
  std::string accept = reqs[0].header("accept-encoding");
  EXPECT_TRUE(accept.empty() || accept.find("gzip") != std::string::npos) << accept;
}

TEST_F(winHttp, redirectsComeBackWithAnAbsoluteLocation) {
  for (int status : {301, 302, 303, 307, 308}) {
    Service->reply({{"status", status}, {"location", "../elsewhere?x=1"}});
    probeResult p = runProbe(url("/v1/1c/price-file"), 30000, 1 << 20);
    EXPECT_EQ(p.Status, status) << p.Error;
    // "../elsewhere" is resolved against /v1/1c/price-file: the last segment goes, ".." removes
    // 1c, and /v1/elsewhere remains with its query.
    EXPECT_EQ(p.Location, Service->url() + "/v1/elsewhere?x=1") << status;
  }
  EXPECT_EQ(Service->requests().size(), 5u) << "no redirect followed inside the client";
}

TEST_F(winHttp, bodyIsCutAtTheLimit) {
  // Ten bytes repeated 1000 times make 10000, well over the limit of 4096. The status must still
  // come through, as a cut body is no error.
  Service->reply({{"status", 200}, {"body", "0123456789"}, {"repeatBody", 1000}});
  probeResult p = runProbe(url(), 30000, 4096);
  EXPECT_EQ(p.Status, 200);
  EXPECT_EQ(p.Body.size(), 4096u);
}

TEST_F(winHttp, deadlineEndsAStalledReplyAndAStalledBody) {
  // Two replies, used in order by the two probes below. Each stalls for 4000 ms against a deadline
  // of 1000, the first before its status and the second in its body.
  Service->reply(nlohmann::json::array({{{"status", 200}, {"body", "late"}, {"stallMs", 4000}},
                                        {{"status", 200}, {"body", std::string(2000, 'b')}, {"stallBodyMs", 4000}}}));
  probeResult before = runProbe(url(), 1000, 1 << 20);
  EXPECT_NE(before.Error, "") << "no status came in time: no response";
  probeResult during = runProbe(url(), 1000, 1 << 20);
  EXPECT_EQ(during.Error, "") << "the status came: a response, with what arrived";
  EXPECT_EQ(during.Status, 200);
  EXPECT_LT(during.Body.size(), 2000u);
}

// Not a late reply but none: only the client's own limits can end the wait
// for the headers (wine waits for them already inside the send).
TEST_F(winHttp, deadlineEndsAServiceThatNeverAnswers) {
  Service->reply({{"neverAnswer", true}});
  // The client has to give up by itself: if timeout(1) ended it after 60 seconds, runProbe's exit
  // code check would fail.
  probeResult p = runProbe(url(), 3000, 1 << 20);
  EXPECT_NE(p.Error, "") << "no status ever came: no response";
  EXPECT_EQ(p.Status, 0);
  EXPECT_EQ(Service->requests().size(), 1u) << "the request itself reached the service";
}

TEST_F(winHttp, proxyOnlyFromTheEnvironmentAndNoProxyBypasses) {
  auto proxy = testProxy::start();
  ASSERT_TRUE(proxy);
  // The form in which a CONNECT request names its target, host and port without a scheme.
  std::string authority = "localhost:" + std::to_string(Service->httpsPort());
  probeResult through = runProbe(url(), 30000, 1 << 20, {"HTTPS_PROXY=" + proxy->url()});
  EXPECT_EQ(through.Status, 200) << through.Error;
  EXPECT_EQ(proxy->connects(), std::vector<std::string>{authority});

  // Clears the tunnel recorded above, which would otherwise count against the two runs that must
  // not use the proxy.
  proxy->reset();
  // The proxy is named, but no_proxy lists the service's host, so the request has to go directly.
  probeResult lower = runProbe(url(), 30000, 1 << 20, {"https_proxy=" + proxy->url(), "no_proxy=localhost"});
  EXPECT_EQ(lower.Status, 200) << lower.Error;
  EXPECT_TRUE(proxy->connects().empty());
  probeResult none = runProbe(url(), 30000, 1 << 20, {"HTTP_PROXY=" + proxy->url(), "ALL_PROXY=" + proxy->url()});
  EXPECT_EQ(none.Status, 200) << none.Error;
  EXPECT_TRUE(proxy->connects().empty()) << "only HTTPS_PROXY names a proxy";
}

TEST_F(winHttp, certificateFromAnotherCaIsRefused) {
  scopedTempDir dir;
  // Makes a separate CA in dir, one that the wine prefix has not been told to trust.
  commandResult made = runCommand({"bash", std::string(KONNEKTOR_SOURCE_DIR) + "/tests/service/make-ca.sh", dir.str()});
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  auto stranger = testService::start(dir.str(), "stranger");
  ASSERT_TRUE(stranger);
  // url() points at the fixture's Service, so the address is put together here.
  probeResult p = runProbe(stranger->url() + "/v1/1c/price-file", 30000, 1 << 20);
  EXPECT_NE(p.Error, "");
  EXPECT_EQ(p.Status, 0);
  // The refusal must come during the handshake, before any of the request is sent.
  EXPECT_TRUE(stranger->requests().empty());
}

}  // namespace
