// The HTTPS client on Windows: WinHTTP, the system's own, so server
// certificates are checked against the Windows certificate store. One
// session for direct requests and, when HTTPS_PROXY names one, one through
// the proxy; the request picks its session, since a per-request proxy
// setting is not honoured everywhere (wine ignores it). Each session keeps
// its connections for reuse between uploads.
#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <chrono>

#include "http.h"
#include "http_winhttp.h"
#include "konsol.h"
#include "konsol_windows.h"
#include "text.h"
#include "url_join.h"

static_assert(tls12Flag == WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2);
#ifdef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
static_assert(tls13Flag == WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3);
#endif

namespace {

HINTERNET directSession = nullptr;
HINTERNET proxySession = nullptr;
std::string noProxyList;

constexpr int connectLimitMs = 30000;

// HTTP/2 and gzip replies where the system offers them; older Windows (and
// wine) refuse these options, and the request then goes on without them.
// Without working decompression no Accept-Encoding is sent by hand, since
// the body would then arrive still compressed.
void askForModernTransport(HINTERNET session) {
  DWORD http2 = WINHTTP_PROTOCOL_FLAG_HTTP2;
  (void)WinHttpSetOption(session, WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, &http2, sizeof http2);
  DWORD gzip = WINHTTP_DECOMPRESSION_FLAG_GZIP;
  (void)WinHttpSetOption(session, WINHTTP_OPTION_DECOMPRESSION, &gzip, sizeof gzip);
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  (void)WinHttpSetOption(session, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
}

HINTERNET openSession(DWORD access, const std::wstring& proxy) {
  // No agent here: the request sets its own User-Agent header, once.
  HINTERNET s = WinHttpOpen(nullptr, access,
                            proxy.empty() ? WINHTTP_NO_PROXY_NAME : proxy.c_str(),
                            WINHTTP_NO_PROXY_BYPASS, 0);
  if (!s) return s;
  askForModernTransport(s);
  (void)chooseSecureProtocols([s](unsigned long flags) {
    DWORD value = flags;
    return WinHttpSetOption(s, WINHTTP_OPTION_SECURE_PROTOCOLS, &value, sizeof value) != FALSE;
  });
  return s;
}

struct handle {
  HINTERNET H = nullptr;
  ~handle() {
    if (H) WinHttpCloseHandle(H);
  }
};

using msLeft = long long;

msLeft remainingMs(deadline until) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(until -
                                                               std::chrono::steady_clock::now())
      .count();
}

// Time-outs set on the session do not bound a stalled reply everywhere;
// set on the request before each blocking step they do, so the request as
// a whole keeps the caller's deadline. WinHttpSetTimeouts covers name
// lookup, connecting, sending and each read; the wait for the response
// headers has a limit of its own, which it leaves alone (unlimited under
// wine, the system's own default on Windows), so that one is set too. Wine
// already waits for the headers inside WinHttpSendRequest: hence before
// the send as well.
bool limitNextStep(HINTERNET req, deadline until) {
  msLeft left = remainingMs(until);
  if (left <= 0) return false;
  int ms = static_cast<int>(std::min<msLeft>(left, 0x7fffffff));
  if (!WinHttpSetTimeouts(req, ms, std::min(ms, connectLimitMs), ms, ms)) return false;
  DWORD wait = static_cast<DWORD>(ms);
  return WinHttpSetOption(req, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait) != FALSE;
}

struct crackedUrl {
  bool Https = false;
  std::wstring Host;
  INTERNET_PORT Port = 0;
  std::wstring PathAndQuery;  // without the fragment
  bool HasUser = false;
  std::wstring Scheme;
};

// The authority as RFC 3986 reads it: what stands between "//" and the next
// "/", "?" or "#". WinHTTP's own parser reads a "@" after a "?" or "#" as
// ending user information; libcurl, and the server check, do not.
bool authorityIsPlain(std::string_view authority) {
  for (char c : authority) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || std::string_view("\\\"<>^`{|}").find(c) != std::string_view::npos)
      return false;
  }
  std::size_t at = authority.rfind('@');
  std::string_view hostPort = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (hostPort.starts_with("[")) {
    std::size_t close = hostPort.find(']');
    if (close == std::string_view::npos) return false;
    hostPort.remove_prefix(close + 1);
    if (!hostPort.empty() && hostPort[0] != ':') return false;
  }
  std::size_t colon = hostPort.find(':');
  if (colon == std::string_view::npos) return true;
  std::string_view port = hostPort.substr(colon + 1);
  if (port.size() > 5) return false;
  long value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 65535;
}

result<crackedUrl> crack(std::string_view url) {
  std::size_t colon = url.find(':');
  // Without "//" after the scheme an address has no host.
  if (colon == std::string_view::npos || url.substr(colon + 1, 2) != "//")
    return {{}, makeError("not a URL")};
  std::string_view afterSlashes = url.substr(colon + 3);
  std::size_t authEnd = afterSlashes.find_first_of("/?#");
  std::string_view authority = afterSlashes.substr(0, authEnd);
  std::string_view rest = authEnd == std::string_view::npos ? std::string_view() : afterSlashes.substr(authEnd);
  if (!authorityIsPlain(authority)) return {{}, makeError("not a URL")};

  std::wstring wide = konsol::widen(std::string(url.substr(0, colon + 3)) + std::string(authority) + "/");
  URL_COMPONENTS c{};
  c.dwStructSize = sizeof c;
  c.dwSchemeLength = c.dwHostNameLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &c))
    return {{}, konsol::windowsError(GetLastError())};
  crackedUrl out;
  out.Scheme.assign(c.lpszScheme, c.dwSchemeLength);
  out.Https = c.nScheme == INTERNET_SCHEME_HTTPS;
  out.Host.assign(c.lpszHostName ? c.lpszHostName : L"", c.dwHostNameLength);
  out.Port = c.nPort;
  out.HasUser = authority.find('@') != std::string_view::npos;
  if (out.Host.empty()) return {{}, makeError("no host in URL")};
  std::string_view pathAndQuery = rest.substr(0, rest.find('#'));
  out.PathAndQuery = konsol::widen(pathAndQuery.starts_with("/") ? std::string(pathAndQuery)
                                                                  : "/" + std::string(pathAndQuery));
  return {std::move(out), {}};
}

error transportError(const char* step) {
  return errorf("%s: %v", step, konsol::windowsError(GetLastError()));
}

result<std::wstring> queryHeader(HINTERNET req, DWORD what) {
  DWORD size = 0;
  WinHttpQueryHeaders(req, what, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {{}, makeError("absent")};
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(req, what, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return {{}, makeError("absent")};
  value.resize(size / sizeof(wchar_t));
  return {std::move(value), {}};
}

// Reads the body until its end, the limit, an error or the deadline; what
// was read stands in every case.
void readBody(HINTERNET req, deadline until, std::size_t maxBody, std::string& out) {
  char buf[65536];
  while (out.size() < maxBody) {
    if (!limitNextStep(req, until)) return;
    DWORD want = static_cast<DWORD>(std::min(sizeof buf, maxBody - out.size()));
    DWORD got = 0;
    if (!WinHttpReadData(req, buf, want, &got) || got == 0) return;
    out.append(buf, got);
  }
}

}  // namespace

unsigned long chooseSecureProtocols(const std::function<bool(unsigned long)>& trySet) {
  for (unsigned long flags : {tls12Flag | tls13Flag, tls12Flag})
    if (trySet(flags)) return flags;
  return 0;
}

std::string proxyServerName(std::string_view httpsProxy) {
  std::string_view p = trimSpace(httpsProxy);
  if (std::size_t scheme = p.find("://"); scheme != std::string_view::npos) p.remove_prefix(scheme + 3);
  p = p.substr(0, p.find_first_of("/?#"));
  return std::string(p);
}

bool bypassesProxy(std::string_view host, std::string_view noProxy) {
  std::string h = toLower(host);
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  while (!noProxy.empty()) {
    std::size_t comma = noProxy.find(',');
    std::string entry = toLower(trimSpace(noProxy.substr(0, comma)));
    noProxy = comma == std::string_view::npos ? std::string_view() : noProxy.substr(comma + 1);
    if (entry == "*") return true;
    if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (entry.empty()) continue;
    if (h == entry) return true;
    if (h.size() > entry.size() && h.ends_with(entry) && h[h.size() - entry.size() - 1] == '.')
      return true;
  }
  return false;
}

error httpInit() {
  if (directSession) return {};
  // Never the Windows proxy settings: only the environment names a proxy.
  directSession = openSession(WINHTTP_ACCESS_TYPE_NO_PROXY, L"");
  if (!directSession) return transportError("WinHttpOpen");
  proxySettings env = proxyFromEnvironment();
  std::string proxy = proxyServerName(env.Proxy);
  noProxyList = env.NoProxy;
  if (!proxy.empty()) {
    proxySession = openSession(WINHTTP_ACCESS_TYPE_NAMED_PROXY, konsol::widen(proxy));
    if (!proxySession) return transportError("WinHttpOpen (proxy)");
  }
  return {};
}

result<httpResponse> httpRoundTrip(const httpRequest& req, deadline until, std::size_t maxBody) {
  if (!directSession) return {{}, makeError("no HTTP client")};
  auto [url, urlErr] = crack(req.Url);
  if (urlErr) return {{}, urlErr};
  if (!url.Https) return {{}, makeError("only https is spoken")};
  HINTERNET session = proxySession && !bypassesProxy(konsol::narrow(url.Host), noProxyList)
                          ? proxySession
                          : directSession;
  handle conn{WinHttpConnect(session, url.Host.c_str(), url.Port, 0)};
  if (!conn.H) return {{}, transportError("WinHttpConnect")};
  handle r{WinHttpOpenRequest(conn.H, konsol::widen(req.Method).c_str(), url.PathAndQuery.c_str(),
                              nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                              WINHTTP_FLAG_SECURE)};
  if (!r.H) return {{}, transportError("WinHttpOpenRequest")};
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  if (!WinHttpSetOption(r.H, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never))
    return {{}, transportError("redirect policy")};
  for (const auto& [name, value] : req.Headers) {
    std::wstring line = konsol::widen(name + ": " + value);
    if (!WinHttpAddRequestHeaders(r.H, line.c_str(), static_cast<DWORD>(line.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
      return {{}, transportError("header")};
  }

  if (!limitNextStep(r.H, until)) return {{}, makeError("time-out")};
  DWORD bodySize = static_cast<DWORD>(req.Body.size());
  void* body = req.Body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(req.Body.data());
  if (!WinHttpSendRequest(r.H, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, bodySize, bodySize, 0))
    return {{}, transportError("send")};
  if (!limitNextStep(r.H, until)) return {{}, makeError("time-out")};
  if (!WinHttpReceiveResponse(r.H, nullptr)) return {{}, transportError("reply")};

  DWORD status = 0, size = sizeof status;
  if (!WinHttpQueryHeaders(r.H, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) ||
      status == 0)
    return {{}, transportError("status")};
  // From here on a response was had.
  httpResponse resp;
  resp.Status = static_cast<int>(status);
  if (status >= 300 && status < 400) {
    auto [location, absent] = queryHeader(r.H, WINHTTP_QUERY_LOCATION);
    if (!absent) resp.Location = resolveReference(req.Url, konsol::narrow(location));
  }
  readBody(r.H, until, maxBody, resp.Body);
  return {std::move(resp), {}};
}

result<urlParts> parseUrl(std::string_view url) {
  auto [c, err] = crack(url);
  if (err) return {{}, err};
  return {{toLower(konsol::narrow(c.Scheme)), konsol::narrow(c.Host), c.HasUser}, {}};
}
