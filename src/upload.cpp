/*
 * Turns one file on disk into a multipart POST and the answer into an uploadOutcome. sendUntil
 * sets the order: a random boundary, the part header, the file's bytes from appendPayload, the
 * trailer, then postFollowing for the exchange and decodeReply for the body. A problem with the
 * file comes back with its own text, while a failed random source, connection or redirect is
 * reported as transportError. An HTTP error status such as 500 is no Err: it goes to the caller
 * beside the decoded reply.
 */
#include "upload.h"

#include <algorithm>
#include <chrono>

#include "http.h"
#include "json_read.h"
#include "konsol.h"
#include "settings.h"
#include "slim.h"
#include "text.h"

namespace {

// send starts this clock before the file is read, so slow slimming leaves less time for the
// exchange, and all redirects share what remains.
constexpr auto overallTimeout = std::chrono::seconds(180);
constexpr int maxRedirects = 10;

const char* const transportError = "internet yoki server bilan aloqa yo'q";

// Each of the 30 random bytes becomes two hex digits, 0xA7 giving "a7", so the boundary has 60
// characters. That keeps within multipart's limit of 70 and needs no quotes in the Content-Type
// header.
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
    // A redirect status without a Location has nowhere to lead, so it is returned as the final
    // reply.
    if (!isRedirect(resp.Status) || resp.Location.empty()) return {std::move(resp), {}};
    // Checked before the next hop: the tenth redirect is still followed, and the eleventh ends
    // here after eleven requests.
    if (redirects == maxRedirects) return {{}, makeError("too many redirects")};
    if (!allowedServer(resp.Location)) return {{}, makeError("redirect to a host not admitted")};
    if (resp.Status != 307 && resp.Status != 308) {
      req.Method = "GET";
      req.Body.clear();
    }
    // Starting again from the first headers keeps a single Referer however many hops there are. It
    // must be added before Url is overwritten, as it names the address that redirected.
    req.Headers = firstHeaders;
    req.Headers.emplace_back("Referer", req.Url);
    req.Url = resp.Location;
  }
}

}  // namespace

error appendPayload(const std::string& path, std::string& out) {
  const char* const tooBig = "fayl juda katta (jadval qismi 10 MB dan oshiq)";
  auto [info, statErr] = konsol::statPath(path);
  // A failed stat only skips slimming; the read below then reports the cause.
  if (!statErr && endsWith(toLower(path), ".xlsx") && info.Size > slimThreshold) {
    // Slimming stops as soon as the result is known to be too large, so a
    // workbook of hundreds of MiB is never held whole.
    auto [slim, slimErr] = slimXlsx(path, payloadLimit);
    // A slimming error is not reported: the file is read as it stands instead, under the same
    // limit.
    if (!slimErr) {
      if (static_cast<std::int64_t>(slim.size()) > payloadLimit) return makeError(tooBig);
      out += slim;
      return {};
    }
  }
  // One byte past the limit tells an over-long file without holding it all.
  std::size_t start = out.size();
  if (error err = konsol::readFileInto(path, out, payloadLimit + 1))
    return errorf("faylni o'qib bo'lmadi (Excel'da ochiq bo'lishi mumkin): %v", err);
  // Only the growth counts, since out may already hold the part header. The bytes stay in out on
  // this error, so the caller must drop the buffer.
  if (static_cast<std::int64_t>(out.size() - start) > payloadLimit) return makeError(tooBig);
  return {};
}

result<std::string> readPayload(const std::string& path) {
  std::string payload;
  if (error err = appendPayload(path, payload)) return {{}, err};
  return {std::move(payload), {}};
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

std::string partHeader(std::string_view boundary, std::string_view fileName) {
  std::string head = "--";
  head += boundary;
  head += "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"";
  head += quotedFileName(fileName);
  head += "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  return head;
}

std::string partTrailer(std::string_view boundary) {
  // The first line break belongs to the delimiter, not to the file, so the payload keeps its exact
  // length.
  return "\r\n--" + std::string(boundary) + "--\r\n";
}

std::string multipartBody(std::string_view boundary, std::string_view fileName,
                          std::string_view payload) {
  return partHeader(boundary, fileName) + std::string(payload) + partTrailer(boundary);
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
  auto [boundary, randErr] = newBoundary();
  if (randErr) return {{}, 0, makeError(transportError)};
  // The payload is read straight into the body, so a price file is held in
  // memory once, not once as payload and again as body.
  std::string head = partHeader(boundary, konsol::baseName(path));
  std::string tail = partTrailer(boundary);
  httpRequest req;
  auto [info, statErr] = konsol::statPath(path);
  // Only a size to reserve: a 500 MiB file reserves room for the limit plus one byte.
  std::int64_t expected = statErr ? 0 : std::min<std::int64_t>(info.Size, payloadLimit + 1);
  req.Body.reserve(head.size() + static_cast<std::size_t>(expected) + tail.size());
  req.Body = head;
  if (error err = appendPayload(path, req.Body)) return {{}, 0, err};
  req.Body += tail;
  req.Method = "POST";
  req.Url = server + uploadPath;
  req.Headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary},
                 {"X-API-Key", key},
                 {"User-Agent", userAgent}};
  auto [resp, httpErr] = postFollowing(std::move(req), until);
  if (httpErr) return {{}, 0, makeError(transportError)};
  return {decodeReply(resp.Body), resp.Status, {}};
}
