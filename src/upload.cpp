#include "upload.h"

#include <chrono>

#include "http.h"
#include "json_read.h"
#include "konsol.h"
#include "settings.h"
#include "slim.h"
#include "text.h"

namespace {

constexpr auto overallTimeout = std::chrono::seconds(180);
constexpr int maxRedirects = 10;

const char* const transportError = "internet yoki server bilan aloqa yo'q";

result<std::string> newBoundary() {
  unsigned char raw[30];
  if (error err = konsol::randomBytes(raw, sizeof raw)) return {{}, err};
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : raw) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return {out, {}};
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Posts the request, following redirects to admitted hosts only; the key
// never travels anywhere else.
result<httpResponse> postFollowing(httpRequest req, deadline until) {
  const headerList firstHeaders = req.Headers;
  for (int redirects = 0;; ++redirects) {
    auto [resp, err] = httpRoundTrip(req, until, replyLimit);
    if (err) return {{}, err};
    if (!isRedirect(resp.Status) || resp.Location.empty()) return {std::move(resp), {}};
    if (redirects == maxRedirects) return {{}, makeError("too many redirects")};
    if (!allowedServer(resp.Location)) return {{}, makeError("redirect to a host not admitted")};
    if (resp.Status != 307 && resp.Status != 308) {
      req.Method = "GET";
      req.Body.clear();
    }
    req.Headers = firstHeaders;
    req.Headers.emplace_back("Referer", req.Url);
    req.Url = resp.Location;
  }
}

}  // namespace

result<std::string> readPayload(const std::string& path) {
  auto [info, statErr] = konsol::statPath(path);
  if (!statErr && endsWith(toLower(path), ".xlsx") && info.Size > slimThreshold) {
    auto [slim, slimErr] = slimXlsx(path);
    if (!slimErr) {
      if (static_cast<std::int64_t>(slim.size()) > payloadLimit)
        return {{}, makeError("fayl juda katta (jadval qismi 10 MB dan oshiq)")};
      return {std::move(slim), {}};
    }
  }
  // One byte past the limit tells an over-long file without holding it all.
  auto [data, readErr] = konsol::readFile(path, payloadLimit + 1);
  if (readErr) return {{}, errorf("faylni o'qib bo'lmadi (Excel'da ochiq bo'lishi mumkin): %v", readErr)};
  if (static_cast<std::int64_t>(data.size()) > payloadLimit)
    return {{}, makeError("fayl juda katta (jadval qismi 10 MB dan oshiq)")};
  return {std::move(data), {}};
}

std::string quotedFileName(std::string_view fileName) {
  std::string out;
  for (char c : fileName) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    // A line break in a file name would start a new header line in the body.
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

std::string multipartBody(std::string_view boundary, std::string_view fileName,
                          std::string_view payload) {
  std::string body;
  body.reserve(payload.size() + 300);
  body += "--";
  body += boundary;
  body += "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"";
  body += quotedFileName(fileName);
  body += "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  body += payload;
  body += "\r\n--";
  body += boundary;
  body += "--\r\n";
  return body;
}

serverReply decodeReply(std::string_view body) {
  serverReply reply;
  auto [root, err] = parseJson(body);
  if (err) return reply;
  reply.Success = jsonBool(lastMember(root, "success"));
  reply.Message = jsonText(lastMember(root, "message"));
  if (const jsonNode* r = lastMember(root, "result")) {
    reply.Result.Status = jsonText(lastMember(*r, "status"));
    reply.Result.Message = jsonText(lastMember(*r, "message"));
    reply.Result.Accepted = jsonInt(lastMember(*r, "accepted"));
    reply.Result.Zeroed = jsonInt(lastMember(*r, "zeroed"));
  }
  return reply;
}

uploadOutcome send(const std::string& key, const std::string& server, const std::string& path) {
  return sendUntil(key, server, path, std::chrono::steady_clock::now() + overallTimeout);
}

uploadOutcome sendUntil(const std::string& key, const std::string& server, const std::string& path,
                        deadline until) {
  auto [payload, err] = readPayload(path);
  if (err) return {{}, 0, err};
  auto [boundary, randErr] = newBoundary();
  if (randErr) return {{}, 0, makeError(transportError)};
  httpRequest req;
  req.Method = "POST";
  req.Url = server + uploadPath;
  req.Headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary},
                 {"X-API-Key", key},
                 {"User-Agent", userAgent}};
  req.Body = multipartBody(boundary, konsol::baseName(path), payload);
  payload = std::string();  // the body holds its copy; keep one in memory
  auto [resp, httpErr] = postFollowing(std::move(req), until);
  if (httpErr) return {{}, 0, makeError(transportError)};
  return {decodeReply(resp.Body), resp.Status, {}};
}
