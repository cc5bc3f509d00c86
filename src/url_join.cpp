#include "url_join.h"

#include <cctype>

namespace {

// A colon counts only if letters, digits, "+", "-" or "." lead up to it, so "a/b:c" is a relative
// path.
bool hasScheme(std::string_view ref) {
  std::size_t colon = ref.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(ref[0]))) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(ref[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// "." and ".." segments removed (RFC 3986, 5.2.4).
std::string removeDots(std::string_view path) {
  std::string out;
  while (!path.empty()) {
    if (path.starts_with("../")) path.remove_prefix(3);
    else if (path.starts_with("./")) path.remove_prefix(2);
    else if (path.starts_with("/./")) path.remove_prefix(2);
    else if (path == "/.") path = "/";
    else if (path.starts_with("/../") || path == "/..") {
      // The slash after the dots is kept to begin the next segment: "/../c" becomes "/c". With
      // nothing left in out to drop, the path stays at the root.
      path = path.size() == 3 ? std::string_view("/") : path.substr(3);
      std::size_t slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (path == "." || path == "..") {
      path = {};
    } else {
      // Searching from 1 skips the segment's own leading slash: "/a/b" moves "/a" to out and
      // leaves "/b".
      std::size_t next = path.find('/', 1);
      out += path.substr(0, next);
      path = next == std::string_view::npos ? std::string_view() : path.substr(next);
    }
  }
  return out;
}

}  // namespace

std::string resolveReference(std::string_view base, std::string_view ref) {
  if (hasScheme(ref)) return std::string(ref);
  std::string_view noFragment = base.substr(0, base.find('#'));
  std::size_t schemeEnd = base.find(':');
  if (schemeEnd == std::string_view::npos) return std::string(ref);
  std::string_view scheme = base.substr(0, schemeEnd + 1);  // "https:"
  if (ref.starts_with("//")) return std::string(scheme) + std::string(ref);
  std::size_t authStart = schemeEnd + 3;
  std::size_t pathStart = base.find_first_of("/?#", authStart);
  if (pathStart == std::string_view::npos) pathStart = base.size();
  std::string origin(base.substr(0, pathStart));
  std::string_view rest = noFragment.substr(std::min(pathStart, noFragment.size()));
  std::string_view basePath = rest.substr(0, rest.find('?'));
  if (ref.empty()) return std::string(noFragment);
  if (ref[0] == '#') return std::string(noFragment) + std::string(ref);
  if (ref[0] == '?') return origin + (basePath.empty() ? "/" : std::string(basePath)) + std::string(ref);
  std::size_t tail = ref.find_first_of("?#");
  std::string_view refPath = ref.substr(0, tail);
  std::string_view refTail = tail == std::string_view::npos ? std::string_view() : ref.substr(tail);
  std::string merged;
  if (refPath.starts_with("/")) {
    merged = std::string(refPath);
  } else {
    std::size_t lastSlash = basePath.rfind('/');
    merged = (lastSlash == std::string_view::npos ? std::string("/")
                                                  : std::string(basePath.substr(0, lastSlash + 1))) +
             std::string(refPath);
  }
  // The query and fragment are added after the dots are removed, so ".." inside them survives.
  return origin + removeDots(merged) + std::string(refTail);
}
