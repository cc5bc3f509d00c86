// Resolving a redirect's Location against the address it came from, as a
// browser does (RFC 3986, section 5), for HTTP clients that hand out the
// header as it was sent.
#pragma once

#include <string>
#include <string_view>

// The absolute address that ref names when read relative to base (an
// absolute http or https URL). A ref with its own scheme is returned as it is.
std::string resolveReference(std::string_view base, std::string_view ref);
