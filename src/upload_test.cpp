/*
 * Checks the upload code mostly from the far side: a local test service records each request, and
 * the tests compare that record with what send returned. decodeReply, quotedFileName and
 * readPayload are also called directly. In the uploadTest fixture a test queues replies, posts a
 * file from a temporary directory and then reads requests(). A queued reply serves one request,
 * and with none queued the service accepts the upload with status 200, so replies must be queued
 * before the post they are meant for. reset() starts the record afresh between the stages of a
 * test.
 */
#include "upload.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include "app.h"
#include "http.h"
#include "temp_dir.h"
#include "test_service.h"

namespace {

using json = nlohmann::json;

TEST(decodeReply, fieldsByCaseInsensitiveKeysLastWins) {
  // Position decides between duplicate keys, not spelling: "message" then "Message" gives the
  // second value, and so does the reverse order. A number that does not fit, 1.5 or
  // 9223372036854775808 (one past the largest int64), leaves accepted at 0 while the status beside
  // it is still read. Text after the closing brace empties the whole reply.
  struct {
    const char* body;
    bool success;
    const char* message;
    const char* status;
    const char* resultMessage;
    std::int64_t accepted;
  } cases[] = {
      {R"({"success":true,"result":{"status":"applied","message":"ok"}})", true, "", "applied", "ok", 0},
      {R"({"Success":true,"MESSAGE":"a","Result":{"STATUS":"waiting","Accepted":7,"zeroed":2}})", true,
       "a", "waiting", "", 7},
      {R"({"message":"a","Message":"b"})", false, "b", "", "", 0},
      {R"({"Message":"b","message":"a"})", false, "a", "", "", 0},
      {R"({"message":1,"result":{"status":"applied","accepted":1.5}})", false, "", "applied", "", 0},
      {R"({"message":null,"success":"yes","result":"x"})", false, "", "", "", 0},
      {R"({"result":{"accepted":9223372036854775808,"status":"s"}})", false, "", "s", "", 0},
      {R"({"result":{"accepted":-5}})", false, "", "", "", -5},
      {R"({"message":"a"} trailing)", false, "", "", "", 0},
      {R"({"message":"a")", false, "", "", "", 0},
      {"<html>502</html>", false, "", "", "", 0},
      {"", false, "", "", "", 0},
      {R"(["message","a"])", false, "", "", "", 0},
  };
  for (const auto& c : cases) {
    serverReply r = decodeReply(c.body);
    EXPECT_EQ(r.Success, c.success) << c.body;
    EXPECT_EQ(r.Message, c.message) << c.body;
    EXPECT_EQ(r.Result.Status, c.status) << c.body;
    EXPECT_EQ(r.Result.Message, c.resultMessage) << c.body;
    EXPECT_EQ(r.Result.Accepted, c.accepted) << c.body;
  }
  // Arrays nested 2000 deep have no message in any case; the point is that decoding returns
  // normally instead of running out of stack.
  EXPECT_EQ(decodeReply(std::string(2000, '[') + std::string(2000, ']')).Message, "");
}

TEST(multipart, fileNameEscaping) {
  // Only the quote, the backslash and the two line break characters change. Bytes above 0x7F and
  // the apostrophe must pass through untouched, so a non-Latin name arrives as it is on disk.
  struct {
    const char* name;
    const char* want;
  } cases[] = {
      {"narx.xlsx", "narx.xlsx"},
      {"a\"b.csv", "a\\\"b.csv"},
      {"a\\b.csv", "a\\\\b.csv"},
      {"a\r\nContent-Type: x.csv", "a%0D%0AContent-Type: x.csv"},
      {"\xD0\xBD\xD0\xB0\xD1\x80\xD1\x85 o'z.csv", "\xD0\xBD\xD0\xB0\xD1\x80\xD1\x85 o'z.csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(quotedFileName(c.name), c.want) << c.name;
}

// Gives each test its own temporary directory and its own service, so recorded requests and queued
// replies do not leak from one test to the next. The HTTP client belongs to the process and is
// shared.
class uploadTest : public ::testing::Test {
 protected:
  scopedTempDir Dir;
  std::unique_ptr<testService> Service;
  void SetUp() override {
    // httpInit returns an error, so false means success. A fatal failure in SetUp keeps the test
    // body from running, which is why the bodies use Service without checking it.
    ASSERT_FALSE(httpInit());
    Service = testService::start();
    ASSERT_TRUE(Service);
  }
  std::string priceFile(const std::string& name, const std::string& content) {
    writeTestFile(Dir / name, content);
    return Dir / name;
  }
  // The key given here is the one the tests look for in x-api-key, after redirects too.
  uploadOutcome post(const std::string& path, const std::string& host = "localhost") {
    return send("kalit-1", Service->url(host), path);
  }
};

TEST_F(uploadTest, requestIsByteExactOverBothProtocols) {
  for (const char* alpn : {"h2", "http1"}) {
    // A service of its own for each, as an open connection keeps its protocol.
    Service = testService::start();
    ASSERT_TRUE(Service);
    Service->config({{"alpn", alpn}});
    std::string content = "kod;nom;narx\r\n1;Non;3000\r\n";
    // The explicit length 3 is needed because the bytes start with a zero, where a plain C string
    // would end. With 0xFF and the line breaks above they show that the file is sent as binary.
    content += std::string("\0\x01\xFF", 3);
    // The quote and the backslash in the name make the header below depend on the escaping.
    uploadOutcome out = post(priceFile("narx \xD0\xBD\"x\\.csv", content));
    ASSERT_FALSE(out.Err) << out.Err.Message;
    EXPECT_EQ(out.Status, 200);
    EXPECT_EQ(out.Reply.Result.Status, "applied");
    EXPECT_EQ(out.Reply.Result.Message, "qabul qilindi");
    EXPECT_TRUE(out.Reply.Success);
    EXPECT_EQ(out.Reply.Result.Accepted, 1);

    auto reqs = Service->requests();
    // Fatal, because reqs[0] is read next.
    ASSERT_EQ(reqs.size(), 1u);
    const recordedRequest& r = reqs[0];
    EXPECT_EQ(r.HttpVersion, std::string(alpn) == "h2" ? "2.0" : "1.1");
    EXPECT_EQ(r.Method, "POST");
    EXPECT_EQ(r.Path, "/v1/1c/price-file");
    EXPECT_EQ(r.header("x-api-key"), "kalit-1");
    EXPECT_EQ(r.headerCount("x-api-key"), 1);
    EXPECT_EQ(r.header("user-agent"), "Zarvon_KT-konnektor/1.2");
    EXPECT_EQ(r.header("accept"), "");
    EXPECT_EQ(r.header("expect"), "");
    EXPECT_NE(r.header("accept-encoding").find("gzip"), std::string::npos);
    // The body goes out with a known length instead of in chunks; for HTTP/1.1 the Content-Length
    // is compared as well.
    EXPECT_EQ(r.header("transfer-encoding"), "");
    if (r.HttpVersion == "1.1") {
      EXPECT_EQ(r.header("content-length"), std::to_string(r.Body.size()));
    }

    std::string ct = r.header("content-type");
    const std::string prefix = "multipart/form-data; boundary=";
    // rfind from position 0 is a test for the prefix. It is fatal because the substr below relies
    // on the prefix being there.
    ASSERT_EQ(ct.rfind(prefix, 0), 0u) << ct;
    std::string boundary = ct.substr(prefix.size());
    EXPECT_EQ(boundary.size(), 60u);
    EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef"), std::string::npos) << boundary;
    // The expected body is spelled out here rather than built with partHeader and partTrailer, so
    // a mistake in those cannot hide. Taking the boundary from the header also proves that header
    // and body agree on it.
    std::string want = "--" + boundary +
                       "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"narx "
                       "\xD0\xBD\\\"x\\\\.csv\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
                       content + "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(r.Body, want);
  }
}

// The test above compares bytes with a format written by hand; here the service's multipart parser
// must find one part and give back the same name and content.
TEST_F(uploadTest, independentParserReadsTheBody) {
  std::string content = "kod;nom\r\n1;\xD0\x9D\xD0\xBE\xD0\xBD\r\n";
  ASSERT_FALSE(post(priceFile("\xD0\xBD\xD0\xB0\xD1\x80\xD1\x85 1.csv", content)).Err);
  auto reqs = Service->requests();
  ASSERT_EQ(reqs.size(), 1u);
  ASSERT_TRUE(reqs[0].MultipartOk) << reqs[0].MultipartError;
  ASSERT_EQ(reqs[0].Parts.size(), 1u);
  EXPECT_EQ(reqs[0].Parts[0].Name, "file");
  EXPECT_EQ(reqs[0].Parts[0].Filename, "\xD0\xBD\xD0\xB0\xD1\x80\xD1\x85 1.csv");
  EXPECT_EQ(reqs[0].Parts[0].ContentType, "application/octet-stream");
  EXPECT_EQ(reqs[0].Parts[0].Data, content);
}

TEST_F(uploadTest, freshBoundaryAndOneConnectionForSeveralUploads) {
  std::string path = priceFile("a.csv", "x");
  ASSERT_FALSE(post(path).Err);
  ASSERT_FALSE(post(path).Err);
  auto reqs = Service->requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The boundary is the part of Content-Type that varies, so two different headers mean two
  // different boundaries for the same file.
  EXPECT_NE(reqs[0].header("content-type"), reqs[1].header("content-type"));
  // send keeps no client of its own: the connection opened by the first call must outlive it and
  // serve the second.
  EXPECT_EQ(reqs[0].ConnectionId, reqs[1].ConnectionId);
  EXPECT_EQ(Service->connections(), 1);
}

TEST_F(uploadTest, repliesOfEveryKind) {
  std::string path = priceFile("a.csv", "x");
  // Twice replyLimit. The body is cut before its closing brace, so it is no longer JSON and even
  // the message "x" at its start is lost, while status 200 remains.
  std::string big(2 * 1048576, ' ');
  // The wrapping adds 14 characters to 1048556, which makes 1048570 bytes, 6 below replyLimit, so
  // this reply must be decoded in full.
  std::string nearLimit = R"({"message":")" + std::string(1048576 - 20, 'm') + R"("})";
  struct {
    json reply;
    int status;
    const char* message;
    const char* resultStatus;
  } cases[] = {
      {{{"status", 200}, {"body", R"({"result":{"status":"waiting","message":"tasdiq"}})"}, {"gzip", true}},
       200, "", "waiting"},
      {{{"status", 500}, {"body", R"({"message":"ichki xato"})"}}, 500, "ichki xato", ""},
      {{{"status", 400}, {"body", R"({"result":{"status":"rejected","message":"yomon"}})"}}, 400, "", "rejected"},
      {{{"status", 200}, {"body", "<html>ok</html>"}, {"headers", {{"content-type", "text/html"}}}}, 200, "", ""},
      {{{"status", 200}, {"body", R"({"message":"x","pad":")" + big + "\"}"}}, 200, "", ""},
      {{{"status", 200}, {"body", nearLimit}}, 200, nullptr, ""},
      {{{"status", 429}, {"body", ""}}, 429, "", ""},
      {{{"status", 302}, {"body", R"({"message":"no location"})"}}, 302, "no location", ""},
  };
  // A null message in the table stands for the long one built above. The 400, 429 and 500 rows
  // must come back without Err, and so must the 302, which has no location to follow.
  for (const auto& c : cases) {
    Service->reply(c.reply);
    uploadOutcome out = post(path);
    ASSERT_FALSE(out.Err) << c.reply.dump().substr(0, 200) << ": " << out.Err.Message;
    EXPECT_EQ(out.Status, c.status);
    std::string wantMessage = c.message ? c.message : std::string(1048576 - 20, 'm');
    EXPECT_EQ(out.Reply.Message, wantMessage);
    EXPECT_EQ(out.Reply.Result.Status, c.resultStatus);
  }
  // Requests pile up over the loop, so index 0 is the first row, the one with gzip. That row must
  // stay first.
  EXPECT_TRUE(Service->requests()[0].Gzipped) << "the reply really went out compressed";
}

// The service takes the connection and closes it without answering. The caller sees the general
// text and status 0, not the particular cause.
TEST_F(uploadTest, transportFailuresCarryTheOneMessage) {
  std::string path = priceFile("a.csv", "x");
  Service->reply({{"closeWithoutReply", true}});
  uploadOutcome out = post(path);
  EXPECT_TRUE(out.Err);
  EXPECT_EQ(out.Err.Message, "internet yoki server bilan aloqa yo'q");
  EXPECT_EQ(out.Status, 0);
}

// A service whose certificate another CA signed, and one whose certificate
// the test CA signed for another name, are refused in the handshake: the
// request, and the key with it, never reach them.
TEST_F(uploadTest, certificatesThatMustBeRefused) {
  std::string path = priceFile("a.csv", "x");
  for (const char* which : {"other-ca", "other-name"}) {
    SCOPED_TRACE(which);
    // The same word picks the certificate directory and the host name the service goes by.
    auto refused = testService::start(testCertDir() + "/" + which, which);
    ASSERT_TRUE(refused);
    uploadOutcome out = send("kalit-1", refused->url(), path);
    EXPECT_EQ(out.Err.Message, "internet yoki server bilan aloqa yo'q");
    EXPECT_EQ(out.Status, 0);
    EXPECT_TRUE(refused->requests().empty());
    // The name may be checked after the handshake completes, so either
    // count shows that the client got as far as the service.
    EXPECT_GE(refused->tlsErrors() + refused->connections(), 1) << "the client never reached the service";
  }
  // The trusted service is still reached by the same client.
  EXPECT_FALSE(post(path).Err);
  // The one request is the post just above; the refused uploads went to services of their own.
  EXPECT_EQ(Service->requests().size(), 1u);
}

TEST_F(uploadTest, deadlineBoundsAStalledReply) {
  std::string path = priceFile("a.csv", "x");
  Service->reply({{"stallMs", 5000}});
  // A function, not a value: each upload needs 800 ms from its own start, and a time fixed once
  // would have passed before the second one. The stalls of 5 seconds are far longer, so it is the
  // deadline that ends the wait.
  auto soon = [] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(800); };
  uploadOutcome out = sendUntil("k", Service->url(), path, soon());
  EXPECT_EQ(out.Err.Message, "internet yoki server bilan aloqa yo'q");

  // Headers came, the body stalls: the status stands with what was read.
  Service->reply({{"status", 200}, {"body", R"({"result":{"status":"applied","message":"ok"}})"},
                  {"stallBodyMs", 5000}});
  out = sendUntil("k", Service->url(), path, soon());
  ASSERT_FALSE(out.Err) << out.Err.Message;
  EXPECT_EQ(out.Status, 200);
  EXPECT_EQ(out.Reply.Result.Status, "") << "half a JSON body is no reply";
}

TEST_F(uploadTest, redirectsToAdmittedHostsOnly) {
  std::string path = priceFile("a.csv", "x");
  // Records whatever reaches it, so its empty list at the end shows that no redirect was followed
  // there.
  auto evil = testService::start(testCertDir(), "evil");
  ASSERT_TRUE(evil);

  // 307 resends the body with the first headers and a Referer.
  Service->reply({{"status", 307}, {"location", Service->url("api.localhost") + "/v2/upload"}});
  // Only one reply is queued, so the redirected request gets the ordinary acceptance and status
  // 200.
  uploadOutcome out = post(path);
  ASSERT_FALSE(out.Err) << out.Err.Message;
  EXPECT_EQ(out.Status, 200);
  auto reqs = Service->requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].Method, "POST");
  EXPECT_EQ(reqs[1].Path, "/v2/upload");
  EXPECT_EQ(reqs[1].Host, "api.localhost:" + std::to_string(Service->httpsPort()));
  // The boundary is part of the body, so equality also shows that the request was resent and not
  // built anew.
  EXPECT_EQ(reqs[1].Body, reqs[0].Body);
  EXPECT_EQ(reqs[1].header("x-api-key"), "kalit-1");
  EXPECT_EQ(reqs[1].header("referer"), Service->url() + "/v1/1c/price-file");

  // 303 (and 301, 302) repeat as a GET without body; relative targets resolve.
  Service->reset();
  Service->reply({{"status", 303}, {"location", "/natija"}});
  out = post(path);
  ASSERT_FALSE(out.Err) << out.Err.Message;
  reqs = Service->requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].Method, "GET");
  EXPECT_EQ(reqs[1].Path, "/natija");
  EXPECT_EQ(reqs[1].Body, "");
  EXPECT_EQ(reqs[1].header("x-api-key"), "kalit-1");

  // Any other host, or plain http, is a transport failure; the key goes nowhere.
  for (const std::string& target :
       {evil->url("evil.localhost") + "/x", "http://localhost:" + std::to_string(Service->httpsPort()),
        "https://u@localhost:" + std::to_string(Service->httpsPort())}) {
    Service->reset();
    Service->reply({{"status", 302}, {"location", target}});
    out = post(path);
    EXPECT_EQ(out.Err.Message, "internet yoki server bilan aloqa yo'q") << target;
    // The one request is the upload itself; the redirect was refused before a second was made. The
    // last target names the right host and port but is refused for the user name in front of it.
    EXPECT_EQ(Service->requests().size(), 1u) << target;
  }
  EXPECT_TRUE(evil->requests().empty());
}

TEST_F(uploadTest, tenRedirectsAreFollowedAndAnEleventhFails) {
  std::string path = priceFile("a.csv", "x");
  // A 308 keeps the POST and its body, and the location is the upload address itself, so the
  // redirects end only when the queue runs out or the limit is reached.
  json hop = {{"status", 308}, {"location", Service->url() + "/v1/1c/price-file"}};
  for (int i = 0; i < 10; ++i) Service->reply(hop);
  uploadOutcome out = post(path);
  ASSERT_FALSE(out.Err) << out.Err.Message;
  EXPECT_EQ(Service->requests().size(), 11u);

  Service->reset();
  for (int i = 0; i < 11; ++i) Service->reply(hop);
  out = post(path);
  EXPECT_TRUE(out.Err);
  // Eleven requests again: the first upload and ten followed redirects. The eleventh redirect is
  // received but not followed, so Err and not this count tells the two cases apart.
  EXPECT_EQ(Service->requests().size(), 11u);
}

// Sets an environment variable for the length of a scope. The destructor removes the variable
// rather than putting back an earlier value. Only the pointer to the name is kept, so the name
// must outlive the guard, as string literals do.
class envGuard {
 public:
  envGuard(const char* name, const std::string& value) : Name(name) { ::setenv(name, value.c_str(), 1); }
  ~envGuard() { ::unsetenv(Name); }

 private:
  const char* Name;
};

TEST_F(uploadTest, proxyFromTheEnvironmentAndNoProxyBypass) {
  std::string path = priceFile("a.csv", "x");
  // Host and port in the form in which the proxy is asked to open a tunnel.
  std::string target = "localhost:" + std::to_string(Service->httpsPort());
  // A fresh proxy for each case: a tunnel once open is reused like any connection.
  struct {
    const char* variable;
    const char* noProxy;
    bool viaProxy;
  } cases[] = {
      {"HTTPS_PROXY", nullptr, true},
      {"https_proxy", nullptr, true},
      {"HTTPS_PROXY", "localhost", false},
      {"HTTPS_PROXY", "example.com,localhost", false},
      {"ALL_PROXY", nullptr, false},
      {"HTTP_PROXY", nullptr, false},
  };
  // Both spellings of HTTPS_PROXY count, ALL_PROXY and HTTP_PROXY do not, and a no_proxy list that
  // contains the host turns the proxy off.
  for (const auto& c : cases) {
    auto proxy = testProxy::start();
    ASSERT_TRUE(proxy);
    // Destroyed at the end of each pass, before the proxy it points to, so the next row starts
    // without this variable.
    envGuard p(c.variable, proxy->url());
    std::unique_ptr<envGuard> n;
    if (c.noProxy) n = std::make_unique<envGuard>("no_proxy", c.noProxy);
    Service->reset();
    ASSERT_FALSE(post(path).Err) << c.variable;
    // The upload must arrive by either route; the list of tunnels below tells which one it took.
    EXPECT_EQ(Service->requests().size(), 1u);
    auto seen = proxy->connects();
    EXPECT_EQ(seen, c.viaProxy ? std::vector<std::string>{target} : std::vector<std::string>{})
        << c.variable << " " << (c.noProxy ? c.noProxy : "");
  }
}

// Tries both limits at the exact value and one byte above. The name NOTZIP.XLSX also shows that
// the extension is matched in any case: at 1048576 bytes slimming is not tried, at 1048577 it is
// tried, fails and gives way to a plain read.
TEST_F(uploadTest, payloadLimits) {
  // The size of what the service received as the file, one upload at a time.
  auto sentSize = [this](const std::string& path) -> long long {
    Service->reset();
    uploadOutcome out = post(path);
    // Negative results cannot be mistaken for a size: -1 is a failed upload, -2 a record without
    // exactly one request and one part.
    if (out.Err) return -1;
    auto reqs = Service->requests();
    return reqs.size() == 1 && reqs[0].Parts.size() == 1 ? (long long)reqs[0].Parts[0].Data.size() : -2;
  };
  EXPECT_EQ(sentSize(priceFile("exact.csv", std::string(payloadLimit, 'a'))), payloadLimit);
  uploadOutcome out = post(priceFile("over.csv", std::string(payloadLimit + 1, 'a')));
  EXPECT_EQ(out.Err.Message, "fayl juda katta (jadval qismi 10 MB dan oshiq)");
  // A big .xlsx that is no ZIP is sent whole; so is one of exactly 1 MiB.
  for (std::int64_t size : {slimThreshold, slimThreshold + 1})
    EXPECT_EQ(sentSize(priceFile("NOTZIP.XLSX", std::string(size, 'z'))), size);
}

TEST(readPayload, unreadableFileNamesTheCause) {
  scopedTempDir dir;
  // A directory with a file's name gives a read error that does not depend on permissions, so the
  // test also holds when run as root.
  std::filesystem::create_directory(dir.path() / "x.csv");
  auto [bytes, err] = readPayload(dir / "x.csv");
  EXPECT_EQ(err.Message, "faylni o'qib bo'lmadi (Excel'da ochiq bo'lishi mumkin): Is a directory");
  EXPECT_EQ(readPayload(dir / "gone.csv").Err.Message,
            "faylni o'qib bo'lmadi (Excel'da ochiq bo'lishi mumkin): No such file or directory");
}

TEST(readPayload, hugeFileIsNeverHeldWhole) {
  scopedTempDir dir;
  std::string path = dir / "katta.csv";
  writeTestFile(path, "");
  // Extends the empty file to 500 MiB without writing any data, so the test needs hardly any disk
  // space or time.
  ASSERT_EQ(::truncate(path.c_str(), 500LL * 1048576), 0);
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  EXPECT_EQ(readPayload(path).Err.Message, "fayl juda katta (jadval qismi 10 MB dan oshiq)");
  ::getrusage(RUSAGE_SELF, &after);
  // ru_maxrss is the highest memory use so far, in KiB on Linux, so the bound is 64 MiB: ample for
  // the 10 MiB that may be read, far too little for the whole file.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "peak grew in KiB";
}

}  // namespace
