// Errors as values: an operation that can fail returns its result together
// with an `error`. Whether an error is set is kept apart from its text, so an
// error with an empty message is still an error.
#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include <fmt/printf.h>

struct error {
  bool Set = false;
  std::string Message;
  explicit operator bool() const { return Set; }
};

template <class T>
struct result {
  T Value{};
  error Err;
};

inline error makeError(std::string message) { return error{true, std::move(message)}; }

namespace detail {
// printf-style arguments, with an error standing for its message text.
inline const std::string& fmtArg(const error& e) { return e.Message; }
template <class T>
const T& fmtArg(const T& v) {
  return v;
}
std::string expandVerbs(const char* format);  // "%v" becomes "%s"
}  // namespace detail

// Formats printf-style: %s a text, %d a decimal integer, %v an error's message.
template <class... Args>
std::string sprintfv(const char* format, const Args&... args) {
  return fmt::sprintf(detail::expandVerbs(format), detail::fmtArg(args)...);
}

template <class... Args>
error errorf(const char* format, const Args&... args) {
  return makeError(sprintfv(format, args...));
}
