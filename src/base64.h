// Standard base64 (RFC 4648 alphabet, "=" padding), strict on reading.
#pragma once

#include <string>
#include <string_view>

#include "error.h"

std::string base64Encode(std::string_view bytes);
// Fails on a length that is not a multiple of four, missing or misplaced
// padding, and any byte outside the alphabet (a blank or a
// line end included).
result<std::string> base64Decode(std::string_view text);
