#include "test_service.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#ifndef KONNEKTOR_SOURCE_DIR
#error "KONNEKTOR_SOURCE_DIR must name the repository's root"
#endif
#ifndef KONNEKTOR_TEST_CERT_DIR
#error "KONNEKTOR_TEST_CERT_DIR must name the test CA's folder"
#endif
#ifndef KONNEKTOR_NODE
#define KONNEKTOR_NODE "node"
#endif

namespace {

using json = nlohmann::json;

// Generous: it guards against a service that never comes up on a loaded CI
// machine, where start-up normally takes a small part of a second.
constexpr int startTimeoutMs = 20000;

std::string serviceScript(const char* name) {
  return std::string(KONNEKTOR_SOURCE_DIR) + "/tests/service/" + name;
}

// Takes six bits per letter and emits a byte whenever eight are waiting. For "YQBi" the values are
// 24, 16, 1 and 34: the first two give 1552, and 1552 >> 4 is 97, 'a'; the four bits left over
// start the next byte, and the result is 'a', NUL, 'b'.
std::string decodeBase64(const std::string& text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    auto at = alphabet.find(c);
    if (at == std::string::npos) continue;  // '=' and line breaks
    // Bits already emitted are not cleared: they move up and out of the unsigned value, and the
    // mask below drops the rest. At most 12 bits are ever waiting, so none still needed is lost.
    bits = (bits << 6) | static_cast<unsigned>(at);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xff));
    }
  }
  return out;
}

// On failure Value is JSON null, which callers can loop over as if it were an empty list.
struct controlAnswer {
  json Value;
  std::string Error;  // empty on success
};

// curl takes a return value other than the size it offered as a write error and ends the transfer,
// so the full count must be returned.
size_t collect(char* data, size_t size, size_t count, void* into) {
  static_cast<std::string*>(into)->append(data, size * count);
  return size * count;
}

// One JSON call to a control server on 127.0.0.1. The proxy is switched off
// outright, so a test that sets HTTPS_PROXY or http_proxy for the program
// cannot divert the harness.
controlAnswer control(int port, const char* method, const std::string& path,
                      const json* body = nullptr) {
  // Global set-up was not thread-safe in every libcurl, so it runs once, before the first handle,
  // rather than being left to curl_easy_init.
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return {{}, "curl_easy_init failed"};
  std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
  std::string sent = body ? body->dump() : "";
  std::string received;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
  if (body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, sent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
  CURLcode code = curl_easy_perform(curl);
  // Stays 0 when no response came; it has to be read before the handle is cleaned up.
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  std::string where = std::string(method) + " " + path + ": ";
  if (code != CURLE_OK) return {{}, where + curl_easy_strerror(code)};
  // With exceptions off, bad JSON gives a discarded value instead of a throw. It is tested before
  // the status, so an error page in plain text is reported as "not JSON" along with its text.
  json value = json::parse(received, nullptr, false);
  if (value.is_discarded()) return {{}, where + "not JSON: " + received};
  if (status != 200) return {{}, where + "status " + std::to_string(status) + " " + received};
  return {value, ""};
}

// ADD_FAILURE does not leave the function, so the caller still gets a value, null after a failed
// call, and must cope with it.
json controlOrFail(int port, const char* what, const char* method, const std::string& path,
                   const json* body = nullptr) {
  auto answer = control(port, method, path, body);
  if (!answer.Error.empty()) ADD_FAILURE() << what << " control " << answer.Error;
  return answer.Value;
}

// Child is null when the script could not be started or its first line was unusable; otherwise
// Line is a JSON object.
struct ports {
  std::unique_ptr<childProcess> Child;
  json Line;
};

// Starts a node script and reads the JSON line in which it tells its ports.
ports startScript(const char* what, const std::vector<std::string>& argv) {
  auto [child, err] = childProcess::start(argv);
  if (!child) {
    ADD_FAILURE() << "cannot start the " << what << ": " << err;
    return {};
  }
  auto line = child->readLine(startTimeoutMs);
  if (!line.Error.empty()) {
    ADD_FAILURE() << "the " << what << " did not tell its ports: " << line.Error;
    return {};
  }
  json value = json::parse(line.Text, nullptr, false);
  // A line that is not JSON parses to a discarded value, which is no object either, so this one
  // test covers both cases.
  if (!value.is_object()) {
    ADD_FAILURE() << "the " << what << " said " << line.Text;
    return {};
  }
  return {std::move(child), value};
}

// A missing or non-integer entry gives 0, which no listening socket has as its port, so callers
// can take 0 as failure.
int portIn(const json& line, const char* key) {
  auto it = line.find(key);
  return it != line.end() && it->is_number_integer() ? it->get<int>() : 0;
}

// An absent key, a null and a value of another type all give "", so optional fields need no test
// of their own.
std::string text(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

recordedPart partOf(const json& p) {
  return {text(p, "name"), text(p, "filename"), text(p, "contentType"),
          decodeBase64(text(p, "dataBase64"))};
}

// A record without a multipart object leaves r as it was, with Multipart false. A field of the
// wrong type throws, and testService::requests() catches that.
void readMultipart(const json& m, recordedRequest& r) {
  if (!m.is_object()) return;
  r.Multipart = true;
  r.MultipartOk = m.value("ok", false);
  r.MultipartError = text(m, "error");
  for (const auto& p : m.value("parts", json::array())) r.Parts.push_back(partOf(p));
}

recordedRequest requestOf(const json& j) {
  recordedRequest r;
  r.Host = text(j, "host");
  r.Method = text(j, "method");
  r.Path = text(j, "path");
  r.HttpVersion = text(j, "httpVersion");
  // Headers come as [name, value] pairs rather than as an object, which keeps their order and any
  // repeated names.
  for (const auto& h : j.value("headers", json::array())) {
    r.Headers.emplace_back(h.at(0).get<std::string>(), h.at(1).get<std::string>());
  }
  r.Body = decodeBase64(text(j, "bodyBase64"));
  readMultipart(j.value("multipart", json()), r);
  r.RawDisposition = decodeBase64(text(j, "rawDispositionBase64"));
  r.ConnectionId = j.value("connectionId", 0);
  r.Gzipped = j.value("gzipped", false);
  return r;
}

}  // namespace

// Also the default argument of testService::start, so the check runs again for each service
// started that way. A folder lacking either file sends make-ca.sh over it; if that fails, the path
// is returned all the same.
std::string testCertDir() {
  const std::string dir = KONNEKTOR_TEST_CERT_DIR;
  std::error_code ec;
  // bundle.pem is the last of the main set, other-name/server.pem of the
  // certificates a client must refuse.
  if (std::filesystem::exists(dir + "/bundle.pem", ec) &&
      std::filesystem::exists(dir + "/other-name/server.pem", ec))
    return dir;
  auto made = runCommand({"bash", serviceScript("make-ca.sh"), dir});
  if (made.ExitCode != 0) ADD_FAILURE() << "make-ca.sh " << dir << " failed: " << made.Output;
  return dir;
}

std::string testCaFile() { return testCertDir() + "/ca.pem"; }

// The comparison is exact and stored names are lower-case: "x-api-key" finds a header that
// "X-API-Key" would miss.
std::string recordedRequest::header(std::string_view lowerName) const {
  for (const auto& [name, value] : Headers) {
    if (name == lowerName) return value;
  }
  return "";
}

int recordedRequest::headerCount(std::string_view lowerName) const {
  int n = 0;
  for (const auto& h : Headers) n += h.first == lowerName ? 1 : 0;
  return n;
}

std::unique_ptr<testService> testService::start(const std::string& certDir,
                                                const std::string& name) {
  auto [child, line] = startScript("test service", {KONNEKTOR_NODE, serviceScript("service.js"),
                                                    "--certdir", certDir, "--name", name});
  if (!child) return nullptr;
  int https = portIn(line, "https");
  int controlPort = portIn(line, "control");
  if (https == 0 || controlPort == 0) {
    ADD_FAILURE() << "the test service said " << line.dump();
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<testService>(new testService(std::move(child), https, controlPort));
}

std::string testService::url(const std::string& host) const {
  return "https://" + host + ":" + std::to_string(HttpsPort);
}

void testService::reply(const json& replies) {
  controlOrFail(ControlPort, "test service", "POST", "/reply", &replies);
}

void testService::reset() {
  // An empty object rather than no body: control() sends a body and its content type only when
  // given one.
  const json none = json::object();
  controlOrFail(ControlPort, "test service", "POST", "/reset", &none);
}

void testService::config(const json& settings) {
  controlOrFail(ControlPort, "test service", "POST", "/config", &settings);
}

std::vector<recordedRequest> testService::requests() {
  json all = controlOrFail(ControlPort, "test service", "GET", "/requests");
  std::vector<recordedRequest> out;
  // Reading a record throws when a field has the wrong type. The records read before it are still
  // returned, beside the failure.
  try {
    for (const auto& j : all) out.push_back(requestOf(j));
  } catch (const json::exception& e) {
    ADD_FAILURE() << "unreadable records from the test service: " << e.what();
  }
  return out;
}

int testService::connections() {
  json health = controlOrFail(ControlPort, "test service", "GET", "/health");
  // 0 can also mean that the control call failed, but then a failure has been recorded already.
  return health.is_object() ? health.value("connections", 0) : 0;
}

int testService::tlsErrors() {
  json health = controlOrFail(ControlPort, "test service", "GET", "/health");
  return health.is_object() ? health.value("tlsErrors", 0) : 0;
}

std::unique_ptr<testProxy> testProxy::start() {
  auto [child, line] = startScript("proxy", {KONNEKTOR_NODE, serviceScript("proxy.js")});
  if (!child) return nullptr;
  int port = portIn(line, "proxy");
  int controlPort = portIn(line, "control");
  if (port == 0 || controlPort == 0) {
    ADD_FAILURE() << "the proxy said " << line.dump();
    return nullptr;
  }
  return std::unique_ptr<testProxy>(new testProxy(std::move(child), port, controlPort));
}

std::string testProxy::url() const { return "http://127.0.0.1:" + std::to_string(Port); }

std::vector<std::string> testProxy::connects() {
  json all = controlOrFail(ControlPort, "proxy", "GET", "/connects");
  std::vector<std::string> out;
  for (const auto& c : all) {
    // Entries that are not strings are skipped, since get<std::string>() would throw on them.
    if (c.is_string()) out.push_back(c.get<std::string>());
  }
  return out;
}

void testProxy::reset() {
  const json none = json::object();
  controlOrFail(ControlPort, "proxy", "POST", "/reset", &none);
}
