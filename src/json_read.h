// JSON reading that keeps an object's members in document order, repeats
// included, so that keys can be matched without regard to letter case and the
// last of a repeated key wins, whatever its case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"

struct jsonNode {
  enum class kind { null, boolean, number, string, array, object };
  kind Kind = kind::null;
  bool Bool = false;
  bool IsInt = false;  // a number written as an integer that fits 64 signed bits
  std::int64_t Int = 0;
  std::string Str;
  std::vector<std::string> Keys;  // an object's keys, in document order
  std::vector<jsonNode> Values;   // an object's values, or an array's items
};

// Parses text that must be one valid JSON value as a whole (nesting deeper
// than 1000 levels counts as invalid).
result<jsonNode> parseJson(std::string_view text);
// The last member whose key equals key without regard to ASCII letter case,
// or null. obj need not be an object.
const jsonNode* lastMember(const jsonNode& obj, std::string_view key);

// Typed views: the value when node is present and of that type, else empty.
std::string jsonText(const jsonNode* node);
std::int64_t jsonInt(const jsonNode* node);
bool jsonBool(const jsonNode* node);
