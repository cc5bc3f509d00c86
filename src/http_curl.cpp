// The HTTPS client on Linux: one libcurl easy handle for the whole process,
// so connections are reused between uploads.
#include <curl/curl.h>

#include <algorithm>

#include "http.h"
#include "konsol.h"
#include "text.h"

namespace {

CURL* client = nullptr;

// Test builds point this at the test CA; the program users get has it empty
// and trusts the system's roots.
constexpr const char* extraCa = KONNEKTOR_TEST_CA;

struct bodySink {
  std::string* Out;
  std::size_t Limit;
};

// Keeps at most Limit bytes; past that the transfer is stopped, which the
// caller treats as the end of the body.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<bodySink*>(user);
  std::size_t n = size * count;
  std::size_t room = sink->Limit - sink->Out->size();
  sink->Out->append(data, std::min(n, room));
  return n <= room ? n : 0;
}

struct headerSlist {
  curl_slist* L = nullptr;
  ~headerSlist() { curl_slist_free_all(L); }
  void add(const std::string& line) { L = curl_slist_append(L, line.c_str()); }
};

void setCommonOptions(long timeoutMs) {
  curl_easy_setopt(client, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(client, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(client, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(client, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(client, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(client, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(client, CURLOPT_MAXAGE_CONN, 90L);
  curl_easy_setopt(client, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(client, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(client, CURLOPT_SSL_VERIFYHOST, 2L);
  if (extraCa[0] != '\0') {
    curl_easy_setopt(client, CURLOPT_CAINFO, extraCa);
    curl_easy_setopt(client, CURLOPT_CAPATH, nullptr);
  }
  // Only these variables name a proxy; libcurl alone would also honour
  // ALL_PROXY. An empty proxy turns libcurl's own lookup off.
  proxySettings env = proxyFromEnvironment();
  curl_easy_setopt(client, CURLOPT_PROXY, env.Proxy.c_str());
  curl_easy_setopt(client, CURLOPT_NOPROXY, env.NoProxy.empty() ? nullptr : env.NoProxy.c_str());
}

}  // namespace

error httpInit() {
  if (client) return {};
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return makeError("curl init failed");
  client = curl_easy_init();
  if (!client) return makeError("curl init failed");
  return {};
}

result<httpResponse> httpRoundTrip(const httpRequest& req, deadline until, std::size_t maxBody) {
  if (!client) return {{}, makeError("no HTTP client")};
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  until - std::chrono::steady_clock::now()).count();
  if (left <= 0) return {{}, makeError("time-out")};
  curl_easy_reset(client);  // options only; the connection cache stays
  setCommonOptions(static_cast<long>(left));
  curl_easy_setopt(client, CURLOPT_URL, req.Url.c_str());

  headerSlist headers;
  for (const auto& [name, value] : req.Headers) headers.add(name + ": " + value);
  // libcurl's own additions that the request must not carry.
  headers.add("Accept:");
  headers.add("Expect:");
  curl_easy_setopt(client, CURLOPT_HTTPHEADER, headers.L);
  if (req.Method == "POST") {
    curl_easy_setopt(client, CURLOPT_POST, 1L);
    curl_easy_setopt(client, CURLOPT_POSTFIELDS, req.Body.data());
    curl_easy_setopt(client, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.Body.size()));
  } else {
    curl_easy_setopt(client, CURLOPT_HTTPGET, 1L);
  }

  httpResponse resp;
  bodySink sink{&resp.Body, maxBody};
  curl_easy_setopt(client, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(client, CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(client);
  long status = 0;
  curl_easy_getinfo(client, CURLINFO_RESPONSE_CODE, &status);
  // A status means a response was had: a cut or stalled body ends the
  // reading with what arrived.
  if (status == 0) return {{}, makeError(curl_easy_strerror(rc))};
  resp.Status = static_cast<int>(status);
  char* location = nullptr;
  if (curl_easy_getinfo(client, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
    resp.Location = location;
  return {std::move(resp), {}};
}

result<urlParts> parseUrl(std::string_view url) {
  CURLU* h = curl_url();
  if (!h) return {{}, makeError("out of memory")};
  std::string text(url);
  auto get = [h](CURLUPart part) {
    char* v = nullptr;
    std::string out;
    if (curl_url_get(h, part, &v, 0) == CURLUE_OK && v) out = v;
    curl_free(v);
    return out;
  };
  urlParts parts;
  bool ok = curl_url_set(h, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
  if (ok) {
    parts.Scheme = toLower(get(CURLUPART_SCHEME));
    parts.Host = get(CURLUPART_HOST);
    parts.HasUser = !get(CURLUPART_USER).empty() || !get(CURLUPART_PASSWORD).empty();
  }
  curl_url_cleanup(h);
  if (!ok) return {{}, makeError("not a URL")};
  return {std::move(parts), {}};
}
