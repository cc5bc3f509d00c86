// The upload: one price file posted as multipart/form-data to the service's
// price-file endpoint with the firm's API key, and the decoded JSON reply.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "error.h"

struct replyResult {
  std::string Status;   // "applied", "waiting", "unchanged", or another value
  std::string Message;  // shown with the verdict
  std::int64_t Accepted = 0;
  std::int64_t Zeroed = 0;
};

struct serverReply {
  bool Success = false;
  std::string Message;
  replyResult Result;
};

// What send returns: when Err is set, Reply and Status are empty.
struct uploadOutcome {
  serverReply Reply;
  int Status = 0;
  error Err;
};

inline constexpr std::int64_t slimThreshold = 1048576;   // 1 MiB
inline constexpr std::int64_t payloadLimit = 10485760;   // 10 MiB
inline constexpr std::size_t replyLimit = 1048576;       // 1 MiB
inline constexpr const char* uploadPath = "/v1/1c/price-file";
inline constexpr const char* userAgent = "Zarvon_KT-konnektor/1.2";

// Reads (or slims) the file, posts it through the process's HTTP client and
// decodes the reply. Never logs, never retries.
uploadOutcome send(const std::string& key, const std::string& server, const std::string& path);
// send with the overall limit given; send itself allows 180 seconds.
uploadOutcome sendUntil(const std::string& key, const std::string& server, const std::string& path,
                        std::chrono::steady_clock::time_point until);

// The bytes to send: a workbook over 1 MiB slimmed, anything else read, and
// at most the payload limit. appendPayload puts them at the end of out.
error appendPayload(const std::string& path, std::string& out);
result<std::string> readPayload(const std::string& path);
// The request body with one part, field "file", named after the file: the
// part's header, the payload and the closing boundary.
std::string partHeader(std::string_view boundary, std::string_view fileName);
std::string partTrailer(std::string_view boundary);
std::string multipartBody(std::string_view boundary, std::string_view fileName,
                          std::string_view payload);
// The file name as it stands between the quotes of Content-Disposition.
std::string quotedFileName(std::string_view fileName);
// Decodes a reply body; anything that is not JSON as a whole is the empty
// reply, and a field of the wrong type stays empty.
serverReply decodeReply(std::string_view body);
