// The tests' side of the loopback test service (tests/service/service.js) and
// the CONNECT proxy (tests/service/proxy.js): each runs as a child process of
// the test and ends with it.
//
//   auto service = testService::start();
//   ASSERT_TRUE(service);
//   service->reply({{"status", 503}, {"body", "band"}});
//   ... point the program at service->url() ...
//   auto requests = service->requests();
//
// Every call that fails records a GoogleTest failure saying why, so a test
// need not check each one; start() then returns null.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "child_process.h"

// The folder with the test CA and the service's certificate (ca.pem, ca.der,
// ca.key, server.pem, server.key, bundle.pem), made by make-ca.sh when missing.
// Its subfolders other-ca and other-name hold certificates a client must
// refuse (another CA's; one for other.example only), to start a service with.
std::string testCertDir();
// testCertDir() + "/ca.pem": what a client verifies the service with.
std::string testCaFile();

struct recordedPart {
  std::string Name;
  std::string Filename;     // as the multipart parser decoded it; empty for a plain field
  std::string ContentType;  // empty for a plain field
  std::string Data;         // the part's bytes
};

struct recordedRequest {
  std::string Host;  // the :authority or Host header, port included
  std::string Method;
  std::string Path;         // with any query
  std::string HttpVersion;  // "2.0" or "1.1"
  // Names lower-cased, values as sent, in the order received; no pseudo-headers.
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;  // exactly the bytes received
  // Set when the body was multipart/form-data; MultipartOk tells whether an
  // independent parser (undici's FormData) could read it.
  bool Multipart = false;
  bool MultipartOk = false;
  std::string MultipartError;
  std::vector<recordedPart> Parts;
  // The first part's Content-Disposition header line, byte for byte, without
  // its CRLF; empty when there is none.
  std::string RawDisposition;
  int ConnectionId = 0;  // the same number for requests on one TLS connection
  bool Gzipped = false;  // whether the reply's body went out gzip-compressed

  // The first value of the header, or "" when it is absent.
  std::string header(std::string_view lowerName) const;
  // How many times the header came.
  int headerCount(std::string_view lowerName) const;
};

class testService {
 public:
  // Starts the service with the certificate in certDir; null on failure.
  static std::unique_ptr<testService> start(const std::string& certDir = testCertDir(),
                                            const std::string& name = "service");
  ~testService() = default;

  int httpsPort() const { return HttpsPort; }
  int controlPort() const { return ControlPort; }
  // "https://HOST:PORT"; HOST may be any name the certificate has, such as
  // "evil.localhost", or "127.0.0.1".
  std::string url(const std::string& host = "localhost") const;

  // Appends one reply, or each of an array, to the queue the next requests are
  // answered from, in order; once it is empty they get the "applied" verdict.
  // A reply's fields, all optional:
  //   status (200), body (UTF-8) or bodyBase64, headers {name: value}
  //   (content-type defaults to application/json), location,
  //   gzip: compress the body if the request accepts gzip,
  //   repeatBody: send the body that many times over (before any gzip),
  //   stallMs: wait before the headers, stallBodyMs: send the headers and half
  //   the body, then wait before the rest,
  //   closeWithoutReply: drop the connection (after any stallMs),
  //   neverAnswer: take the request and send nothing back, ever.
  void reply(const nlohmann::json& replies);
  // Empties the reply queue and the records; the configuration stays.
  void reset();
  // {"alpn": "http1"} offers only HTTP/1.1 to new connections, {"alpn": "h2"}
  // HTTP/2 and HTTP/1.1 (the default).
  void config(const nlohmann::json& settings);
  // Every request answered or being answered, oldest first.
  std::vector<recordedRequest> requests();
  // How many TLS connections the service has accepted since it started.
  int connections();
  // How many TLS handshakes failed since it started (a client refusing the
  // certificate among them).
  int tlsErrors();

 private:
  testService(std::unique_ptr<childProcess> child, int httpsPort, int controlPort)
      : Child(std::move(child)), HttpsPort(httpsPort), ControlPort(controlPort) {}
  std::unique_ptr<childProcess> Child;
  int HttpsPort;
  int ControlPort;
};

class testProxy {
 public:
  // Starts the CONNECT proxy, which tunnels to loopback only; null on failure.
  static std::unique_ptr<testProxy> start();
  ~testProxy() = default;

  int port() const { return Port; }
  // "http://127.0.0.1:PORT", as HTTPS_PROXY takes it.
  std::string url() const;
  // Each CONNECT target ("host:port" as the client wrote it), oldest first,
  // the refused ones too.
  std::vector<std::string> connects();
  void reset();

 private:
  testProxy(std::unique_ptr<childProcess> child, int port, int controlPort)
      : Child(std::move(child)), Port(port), ControlPort(controlPort) {}
  std::unique_ptr<childProcess> Child;
  int Port;
  int ControlPort;
};
