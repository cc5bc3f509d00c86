/*
 * Decodes and re-encodes UTF-8 by hand so that trimming and lower-casing work on whole code points
 * without a locale. Both walk their input through decodeRune and treat its 0 differently: trimming
 * stops at such a byte, lower-casing copies it and moves on by one. The remaining functions
 * compare bytes and decode nothing. A trimmed view points into the caller's text and must not
 * outlive it.
 */
#include "text.h"

#include <cstdint>

namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 for a byte that
// does not start a valid sequence (which is then taken as itself).
std::size_t decodeRune(std::string_view s, std::size_t i, char32_t& r) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  if (c < 0x80) return r = c, 1;
  // 0xC0 and 0xC1 could only begin overlong two-byte forms, so they get 0 just like stray
  // continuation bytes.
  std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (n == 0 || c > 0xF4 || i + n > s.size()) return 0;
  // Keeps the payload bits of the lead byte: for n = 3 the mask is 0x0F, so 0xE2 gives 2.
  r = c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    r = (r << 6) | (b(k) & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past U+10FFFF; E0 80 80 would otherwise pass as
  // U+0000.
  if ((n == 3 && r < 0x800) || (n == 4 && (r < 0x10000 || r > 0x10FFFF)) ||
      (r >= 0xD800 && r <= 0xDFFF))
    return 0;
  return n;
}

void encodeRune(char32_t r, std::string& out) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

bool isSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

char32_t lowerRune(char32_t r) {
  if (r >= 'A' && r <= 'Z') return r + 32;
  if ((r >= 0xC0 && r <= 0xDE && r != 0xD7)) return r + 32;
  // 0x130 and 0x138 are even, so the parity rule below would turn them into their neighbours;
  // excluded here, they reach the final return unchanged.
  if (r >= 0x100 && r <= 0x17F && r != 0x130 && r != 0x138 && r != 0x149 && r != 0x17F) {
    // Latin Extended-A pairs: even/odd, except one run that pairs odd/even.
    bool oddPairs = (r >= 0x139 && r <= 0x148) || (r >= 0x179 && r <= 0x17E);
    if (oddPairs ? (r % 2 == 1) : (r % 2 == 0)) return r + 1;
    return r;
  }
  if (r >= 0x391 && r <= 0x3AB && r != 0x3A2) return r + 32;  // Greek capitals
  if (r >= 0x400 && r <= 0x40F) return r + 80;                 // Ѐ..Џ
  if (r >= 0x410 && r <= 0x42F) return r + 32;                 // А..Я
  if (((r >= 0x460 && r <= 0x481) || (r >= 0x48A && r <= 0x4BF) || (r >= 0x4D0 && r <= 0x52F)) &&
      r % 2 == 0)
    return r + 1;  // Cyrillic pairs, Uzbek Қ Ғ Ҳ Ў among them
  // Capitals are odd in this run: 0x4C1 becomes 0x4C2.
  if (r >= 0x4C1 && r <= 0x4CE && r % 2 == 1) return r + 1;
  if (r == 0x4C0) return 0x4CF;
  return r;
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  // Leading: decode forward.
  std::size_t start = 0;
  while (start < s.size()) {
    char32_t r = 0;
    std::size_t n = decodeRune(s, start, r);
    if (n == 0 || !isSpace(r)) break;
    start += n;
  }
  s.remove_prefix(start);
  // Trailing: find the start of the last sequence by skipping continuation bytes.
  while (!s.empty()) {
    std::size_t i = s.size() - 1;
    while (i > 0 && s.size() - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    char32_t r = 0;
    std::size_t n = decodeRune(s, i, r);
    // The sequence must end exactly at the end of the text. For a space followed by a stray 0x80,
    // i backs up to the space and n is 1, so the sum falls short and both bytes stay.
    if (n == 0 || i + n != s.size() || !isSpace(r)) break;
    s.remove_suffix(n);
  }
  return s;
}

std::string toLower(std::string_view s) {
  std::string out;
  // The size is exact, as every mapping in lowerRune keeps the encoded length.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t r = 0;
    std::size_t n = decodeRune(s, i, r);
    if (n == 0) {
      out += s[i++];
      continue;
    }
    encodeRune(lowerRune(r), out);
    i += n;
  }
  return out;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool endsWith(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // Bytes from 0x80 up aren't folded, so they must match exactly.
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}
