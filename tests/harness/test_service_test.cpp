// The test service and proxy, checked from outside with libcurl, verifying the
// service's certificate against the test CA as the program does.
#include "test_service.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

using json = nlohmann::json;

// Compared as text, so the order of the keys and the lack of spaces count too.
const std::string appliedVerdict =
    R"({"success":true,"result":{"status":"applied","message":"qabul qilindi","accepted":1,"zeroed":0}})";

// What prepare() turns into curl options. By default HTTP/2 is offered in the TLS handshake, with
// HTTP/1.1 as the fallback, so the service's alpn setting decides which is used.
struct request {
  explicit request(std::string url) : Url(std::move(url)) {}
  std::string Url;
  std::string Body;  // POSTed when not empty
  std::vector<std::string> Headers;
  long HttpVersion = CURL_HTTP_VERSION_2TLS;
  bool AcceptGzip = false;
  std::string Proxy;  // none when empty
};

// A transfer that fails before any response leaves Status 0 and Body empty, which the "dropped"
// case below relies on.
struct response {
  CURLcode Code = CURLE_OK;
  long Status = 0;
  std::string Body;
  std::string Headers;  // the raw header block
  long HttpVersion = 0;
  std::string RedirectUrl;
  long ProxyStatus = 0;
};

// Serves for both body and headers: curl calls the two callbacks with the same arguments, and only
// the string behind into differs.
size_t collect(char* data, size_t size, size_t count, void* into) {
  static_cast<std::string*>(into)->append(data, size * count);
  return size * count;
}

// Sets up curl for r; the returned header list must be freed after the call.
curl_slist* prepare(CURL* curl, const request& r, response& out) {
  curl_slist* headers = nullptr;
  for (const auto& h : r.Headers) headers = curl_slist_append(headers, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, r.Url.c_str());
  // The test CA takes the place of curl's default bundle, so a pass shows that this CA alone
  // vouches for the service. curl copies string options, so the temporary may go.
  curl_easy_setopt(curl, CURLOPT_CAINFO, testCaFile().c_str());
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // An empty string switches proxies off altogether, including those named in the environment; a
  // null pointer would let the environment decide.
  curl_easy_setopt(curl, CURLOPT_PROXY, r.Proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, r.HttpVersion);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // With "gzip" curl asks for compression and unpacks the reply, so Body holds the plain text
  // either way; null sends no Accept-Encoding at all.
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, r.AcceptGzip ? "gzip" : nullptr);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  if (!r.Body.empty()) {
    // The body is not copied, so r must outlive the transfer. The explicit size lets it hold NUL
    // bytes, at which curl would otherwise stop.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.Body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(r.Body.size()));
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.Body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &out.Headers);
  return headers;
}

void readInfo(CURL* curl, response& out) {
  char* redirect = nullptr;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.Status);
  curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &out.HttpVersion);
  curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &out.ProxyStatus);
  // Redirects are not followed, so this is the address curl would have gone to next. The text
  // belongs to the handle and is copied before the handle can be cleaned up; it is null when there
  // was no redirect.
  curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &redirect);
  out.RedirectUrl = redirect ? redirect : "";
}

// Sends r on curl, whose connection cache carries over between calls.
response fetchWith(CURL* curl, const request& r) {
  response out;
  curl_slist* headers = prepare(curl, r, out);
  out.Code = curl_easy_perform(curl);
  readInfo(curl, out);
  // The handle may be used again, so it must not keep a pointer to the list freed next.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  return out;
}

// A new handle has an empty connection cache, so each call opens a connection of its own.
response fetch(const request& r) {
  CURL* curl = curl_easy_init();
  response out = fetchWith(curl, r);
  curl_easy_cleanup(curl);
  return out;
}

// Requiring CR LF on both sides makes it a whole-line match: "content-encoding: gzip" does not
// match "content-encoding: gzip, br". Values are lower-cased along with names, so lowerLine must
// be lower-case throughout.
bool hasHeaderLine(const std::string& block, const std::string& lowerLine) {
  std::string lower = block;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return lower.find("\r\n" + lowerLine + "\r\n") != std::string::npos;
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets its own service process, so the reply queue, the records and the connections
// start empty. If the start fails, the ASSERT in SetUp keeps the test's body from running.
class TestServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Service = testService::start();
    ASSERT_TRUE(Service);
  }
  std::unique_ptr<testService> Service;
};

TEST_F(TestServiceTest, RecordsMultipartUploadsByteForByte) {
  const std::string boundary = "konnektor-7MA4YWxkTrZu0gW";
  // UTF-8 bytes outside ASCII, so a parser using another encoding would change them. The literal
  // is split before the 5 because a hex escape takes every hex digit that follows: \x965 would be
  // read as one character.
  const std::string filename =
      "narxlar ro\xCA\xBByxati \xE2\x84\x96"
      "5.xlsx";
  // Bytes a careless parser would trip on: NUL, CR LF, a fake boundary start.
  const std::string data("PK\x03\x04\0\r\n--konnektor\xff\xfe\r\n\r\n", 24);
  const std::string disposition =
      "Content-Disposition: form-data; name=\"file\"; filename=\"" + filename + "\"";
  const std::string xlsx = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  const std::string body = "--" + boundary + "\r\n" + disposition + "\r\nContent-Type: " + xlsx +
                           "\r\n\r\n" + data + "\r\n--" + boundary + "--\r\n";
  struct {
    const char* Alpn;
    const char* Version;
  } cases[] = {{"h2", "2.0"}, {"http1", "1.1"}};
  // The same upload goes over HTTP/2 and HTTP/1.1, which frame a body differently; the record must
  // come out the same.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Alpn);
    Service->reset();
    // reset() leaves the configuration alone, so the protocol is set on each turn. It applies to
    // new connections only, and fetch() opens one.
    Service->config({{"alpn", c.Alpn}});
    request upload(Service->url() + "/v1/1c/price-file");
    upload.Body = body;
    upload.Headers = {"Content-Type: multipart/form-data; boundary=" + boundary,
                      "X-API-Key: kalit-123", "X-First: 1", "X-Second: 2"};
    auto got = fetch(upload);
    ASSERT_EQ(got.Code, CURLE_OK) << curl_easy_strerror(got.Code);
    EXPECT_EQ(got.Status, 200);
    EXPECT_EQ(got.Body, appliedVerdict);

    auto requests = Service->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.Method, "POST");
    EXPECT_EQ(r.Path, "/v1/1c/price-file");
    EXPECT_EQ(r.HttpVersion, c.Version);
    EXPECT_EQ(r.Host, "localhost:" + std::to_string(Service->httpsPort()));
    EXPECT_EQ(r.header("x-api-key"), "kalit-123");
    EXPECT_EQ(r.headerCount("content-type"), 1);
    auto first = std::find(r.Headers.begin(), r.Headers.end(),
                           std::pair<std::string, std::string>{"x-first", "1"});
    auto second = std::find(r.Headers.begin(), r.Headers.end(),
                            std::pair<std::string, std::string>{"x-second", "2"});
    // Both iterators point into the same vector, so this compares positions: x-first has to come
    // before x-second, as it was sent.
    EXPECT_LT(first, second);
    EXPECT_EQ(r.Body, body);
    EXPECT_TRUE(r.Multipart);
    EXPECT_TRUE(r.MultipartOk) << r.MultipartError;
    EXPECT_EQ(r.RawDisposition, disposition);
    ASSERT_EQ(r.Parts.size(), 1u);
    EXPECT_EQ(r.Parts[0].Name, "file");
    EXPECT_EQ(r.Parts[0].Filename, filename);
    EXPECT_EQ(r.Parts[0].ContentType, xlsx);
    // data was built with an explicit length of 24, so its NUL counts and this compares the bytes
    // after it too.
    EXPECT_EQ(r.Parts[0].Data, data);
  }
}

TEST_F(TestServiceTest, MalformedMultipartIsRecordedAsUnreadable) {
  request upload(Service->url() + "/v1/1c/price-file");
  // The part opens, but its headers are never ended by a blank line and the closing "--b--" is
  // absent.
  upload.Body = "--b\r\nno end";
  upload.Headers = {"Content-Type: multipart/form-data; boundary=b"};
  auto got = fetch(upload);
  ASSERT_EQ(got.Code, CURLE_OK) << curl_easy_strerror(got.Code);
  auto requests = Service->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].Multipart);
  EXPECT_FALSE(requests[0].MultipartOk);
  EXPECT_FALSE(requests[0].MultipartError.empty());
}

TEST_F(TestServiceTest, AnswersWithScriptedRepliesInOrder) {
  const std::string twoMiB(2 * 1024 * 1024, 'x');
  struct {
    const char* Name;
    json Reply;
    bool AcceptGzip;
    bool Answered;
    long Status;
    // A std::string rather than a char pointer, since a body may hold NULs: "YQBi" decodes to 'a',
    // NUL, 'b', and sending it twice gives the six bytes that row expects.
    std::string Body;
    bool Gzipped;
    std::string Location;
  } cases[] = {
      // clang-format off
      {"status and body", {{"status", 503}, {"body", "band"}}, false, true, 503, "band", false, ""},
      {"gzip accepted", {{"body", "siqilgan"}, {"gzip", true}}, true, true, 200, "siqilgan", true, ""},
      {"gzip not accepted", {{"body", "ochiq"}, {"gzip", true}}, false, true, 200, "ochiq", false, ""},
      {"redirect", {{"status", 307}, {"location", "https://evil.localhost/x"}}, false, true, 307, "",
       false, "https://evil.localhost/x"},
      {"base64 body repeated", {{"bodyBase64", "YQBi"}, {"repeatBody", 2}}, false, true, 200,
       std::string("a\0ba\0b", 6), false, ""},
      {"2 MiB gzipped", {{"body", "x"}, {"repeatBody", 2 * 1024 * 1024}, {"gzip", true}}, true, true,
       200, twoMiB, true, ""},
      {"stalled headers", {{"stallMs", 50}, {"body", "kech"}}, false, true, 200, "kech", false, ""},
      {"stalled body", {{"stallBodyMs", 50}, {"body", "yarim-yarim"}}, false, true, 200,
       "yarim-yarim", false, ""},
      {"dropped", {{"closeWithoutReply", true}}, false, false, 0, "", false, ""},
      {"queue empty", json::object(), false, true, 200, appliedVerdict, false, ""},
      // clang-format on
  };
  // The replies are queued in the order of the rows. The last row has none and stays out, so nine
  // replies meet ten requests and the tenth finds the queue empty; that row has to stay last.
  json queue = json::array();
  for (const auto& c : cases) {
    if (!c.Reply.empty()) queue.push_back(c.Reply);
  }
  Service->reply(queue);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    request get(Service->url() + "/r");
    get.AcceptGzip = c.AcceptGzip;
    // A connection per row also matters for "dropped": on a reused connection that closes without
    // a reply curl tries again by itself, and the second try would use up the next row's reply.
    auto got = fetch(get);
    EXPECT_EQ(got.Code == CURLE_OK, c.Answered) << curl_easy_strerror(got.Code);
    EXPECT_EQ(got.Status, c.Status);
    EXPECT_EQ(got.Body, c.Body);
    EXPECT_EQ(got.RedirectUrl, c.Location);
    EXPECT_EQ(hasHeaderLine(got.Headers, "content-encoding: gzip"), c.Gzipped);
  }
  auto requests = Service->requests();
  // The dropped request is recorded as well, so there is one record per row and the indexes below
  // match.
  ASSERT_EQ(requests.size(), std::size(cases));
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].Gzipped, cases[i].Gzipped) << cases[i].Name;
  }
}

TEST_F(TestServiceTest, EveryServiceNameVerifiesUnderTheTestCa) {
  struct {
    const char* Host;
    CURLcode Code;
  } cases[] = {
      {"localhost", CURLE_OK},
      {"api.localhost", CURLE_OK},
      {"www.localhost", CURLE_OK},
      {"evil.localhost", CURLE_OK},
      {"other.localhost", CURLE_OK},
      {"127.0.0.1", CURLE_OK},
      {"unknown.localhost", CURLE_PEER_FAILED_VERIFICATION},
  };
  // Built from the rows expected to pass, in order. The refused name must not appear among the
  // records, because the client gives up during the handshake, before it sends a request.
  std::vector<std::string> answered;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Host);
    auto got = fetch(request(Service->url(c.Host) + "/"));
    EXPECT_EQ(got.Code, c.Code) << curl_easy_strerror(got.Code);
    if (c.Code == CURLE_OK)
      answered.push_back(c.Host + (":" + std::to_string(Service->httpsPort())));
  }
  std::vector<std::string> hosts;
  for (const auto& r : Service->requests()) hosts.push_back(r.Host);
  EXPECT_EQ(hosts, answered);
}

TEST_F(TestServiceTest, ReusesKeptAliveConnections) {
  for (long version : {CURL_HTTP_VERSION_2TLS, CURL_HTTP_VERSION_1_1}) {
    SCOPED_TRACE(version);
    Service->reset();
    request get(Service->url() + "/");
    get.HttpVersion = version;
    // Two requests share this handle and so its connection; the later fetch() has a handle of its
    // own and must show another ConnectionId.
    CURL* curl = curl_easy_init();
    EXPECT_EQ(fetchWith(curl, get).Code, CURLE_OK);
    EXPECT_EQ(fetchWith(curl, get).Code, CURLE_OK);
    curl_easy_cleanup(curl);
    EXPECT_EQ(fetch(get).Code, CURLE_OK);
    auto r = Service->requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].ConnectionId, r[1].ConnectionId);
    EXPECT_NE(r[1].ConnectionId, r[2].ConnectionId);
  }
}

// A request held back by the service does not hold up another one, even on
// the same HTTP/2 connection.
TEST_F(TestServiceTest, AnswersWhileAnotherRequestStalls) {
  // Ten minutes, far longer than the test waits: each loop below polls at most 400 times for up to
  // 50 ms, some 20 seconds.
  Service->reply({{"stallMs", 600000}});
  CURLM* multi = curl_multi_init();
  CURL* held = curl_easy_init();
  CURL* quick = curl_easy_init();
  response heldOut, quickOut;
  // The request may be a temporary because it has no body: curl copies the URL, whereas it would
  // only point at a body.
  curl_slist* h1 = prepare(held, request(Service->url() + "/held"), heldOut);
  curl_slist* h2 = prepare(quick, request(Service->url() + "/quick"), quickOut);
  // Makes curl wait to learn whether the open connection can be shared instead of opening a second
  // one at once; the ConnectionId check at the end depends on it.
  curl_easy_setopt(quick, CURLOPT_PIPEWAIT, 1L);
  curl_multi_add_handle(multi, held);
  int running = 1;
  // Reading a message removes it from the queue, so this drains them all and looks for both
  // handles; a message about held would not be seen again.
  auto done = [&](CURL* which) {
    int left = 0;
    bool found = false;
    while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
      if (m->msg == CURLMSG_DONE && m->easy_handle == which) found = true;
      if (m->msg == CURLMSG_DONE && m->easy_handle == held) ADD_FAILURE() << "held request ended";
    }
    return found;
  };
  // quick is added only once the service has recorded /held, which fixes the order of the two
  // records and ensures there is a connection to share. The transfer moves only while
  // curl_multi_perform is being called.
  for (int turn = 0; turn < 400 && Service->requests().empty(); ++turn) {
    curl_multi_perform(multi, &running);
    curl_multi_poll(multi, nullptr, 0, 50, nullptr);
  }
  curl_multi_add_handle(multi, quick);
  bool quickDone = false;
  for (int turn = 0; turn < 400 && !quickDone; ++turn) {
    curl_multi_perform(multi, &running);
    quickDone = done(quick);
    if (!quickDone) curl_multi_poll(multi, nullptr, 0, 50, nullptr);
  }
  readInfo(quick, quickOut);
  EXPECT_TRUE(quickDone);
  EXPECT_EQ(quickOut.Status, 200);
  auto r = Service->requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].Path, "/held");
  EXPECT_EQ(r[1].Path, "/quick");
  EXPECT_EQ(r[0].ConnectionId, r[1].ConnectionId);
  // held is still under way here; taking it out of the multi handle ends it. The header lists and
  // the multi handle are released only after both easy handles are gone.
  for (CURL* e : {held, quick}) {
    curl_multi_remove_handle(multi, e);
    curl_easy_cleanup(e);
  }
  curl_slist_free_all(h1);
  curl_slist_free_all(h2);
  curl_multi_cleanup(multi);
}

TEST_F(TestServiceTest, ProxyTunnelsToLoopbackOnly) {
  auto proxy = testProxy::start();
  ASSERT_TRUE(proxy);
  request through(Service->url("api.localhost") + "/p");
  through.Proxy = proxy->url();
  auto tunnelled = fetch(through);
  EXPECT_EQ(tunnelled.Code, CURLE_OK) << curl_easy_strerror(tunnelled.Code);
  EXPECT_EQ(tunnelled.Status, 200);
  // The .invalid domain is reserved and never resolves, so nothing outside could be reached by
  // this name.
  request away("https://example.invalid/");
  away.Proxy = proxy->url();
  auto refused = fetch(away);
  EXPECT_NE(refused.Code, CURLE_OK);
  // The 403 is the proxy's answer to CONNECT, which curl keeps apart from the status of the
  // request itself.
  EXPECT_EQ(refused.ProxyStatus, 403);

  auto port = std::to_string(Service->httpsPort());
  // The refused target is listed too. It has port 443, the https default, since its address names
  // none.
  EXPECT_EQ(proxy->connects(),
            (std::vector<std::string>{"api.localhost:" + port, "example.invalid:443"}));
  auto r = Service->requests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].Host, "api.localhost:" + port);
  proxy->reset();
  EXPECT_TRUE(proxy->connects().empty());
}

TEST(TestServiceScripts, ExitWhenTheirStdinCloses) {
  const std::string dir = std::string(KONNEKTOR_SOURCE_DIR) + "/tests/service/";
  for (const auto& argv : std::vector<std::vector<std::string>>{
           {KONNEKTOR_NODE, dir + "service.js", "--certdir", testCertDir()},
           {KONNEKTOR_NODE, dir + "proxy.js"}}) {
    SCOPED_TRACE(argv[1]);
    auto ran = runCommand(argv);  // stdin is /dev/null: closed from the start
    // Status 0 shows that a script takes the end of its input as an ordinary stop, not as an
    // error.
    EXPECT_EQ(ran.ExitCode, 0) << ran.Output;
  }
}

TEST(TestServiceScripts, MakeCaKeepsExistingCertificates) {
  const std::string dir = testCertDir();
  const std::string before = readFile(dir + "/ca.pem") + readFile(dir + "/server.pem");
  // Missing files read as "", so without this check the comparison after the second run could pass
  // with nothing there.
  ASSERT_FALSE(before.empty());
  auto ran =
      runCommand({"bash", std::string(KONNEKTOR_SOURCE_DIR) + "/tests/service/make-ca.sh", dir});
  EXPECT_EQ(ran.ExitCode, 0) << ran.Output;
  EXPECT_EQ(readFile(dir + "/ca.pem") + readFile(dir + "/server.pem"), before);
  // The bundle is the CA certificate alone, byte for byte.
  EXPECT_EQ(readFile(dir + "/bundle.pem"), readFile(dir + "/ca.pem"));
}

}  // namespace
