/*
 * Turns JSON text into a jsonNode tree and reads members and typed values back out of it. The
 * parser's events drive a builder that keeps a stack of the open containers and places each value
 * in the innermost one; an event that returns false ends the parse. Callers can chain lastMember
 * into the typed readers, since a null node gives an empty value.
 */
#include "json_read.h"

#include <exception>
#include <limits>

#include <nlohmann/json.hpp>

#include "text.h"

namespace {

// Deep enough for any reply; shallow enough that freeing the tree cannot
// exhaust the 1 MiB main-thread stack of a Windows program.
constexpr std::size_t maxDepth = 1000;

// Builds jsonNode trees from nlohmann's SAX events, which arrive in document
// order; its own DOM would fold repeated keys together.
class treeBuilder {
 public:
  using json = nlohmann::json;
  jsonNode Root;

  bool null() { return put(jsonNode{}); }
  bool boolean(bool v) {
    jsonNode n;
    n.Kind = jsonNode::kind::boolean;
    n.Bool = v;
    return put(std::move(n));
  }
  bool number_integer(json::number_integer_t v) { return putNumber(true, v); }
  // A value above the signed maximum, such as 9223372036854775808, stays a number but with IsInt
  // false and Int 0.
  bool number_unsigned(json::number_unsigned_t v) {
    bool fits = v <= static_cast<json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max());
    return putNumber(fits, fits ? static_cast<std::int64_t>(v) : 0);
  }
  // A number written with a fraction or exponent lands here, so 1.0 is not an integer to jsonInt.
  bool number_float(json::number_float_t, const json::string_t&) { return putNumber(false, 0); }
  bool string(json::string_t& v) {
    jsonNode n;
    n.Kind = jsonNode::kind::string;
    n.Str = std::move(v);
    return put(std::move(n));
  }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(jsonNode::kind::object); }
  // Adds the key and an empty value together, so Keys and Values stay equal in length and slot()
  // finds the pending member at the back.
  bool key(json::string_t& k) {
    Stack.back()->Keys.push_back(std::move(k));
    Stack.back()->Values.emplace_back();
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(jsonNode::kind::array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  // The open containers, outermost first, as pointers into Root's tree. They stay valid because a
  // container's Values grows only while it is on top, when none of its children is on the stack.
  std::vector<jsonNode*> Stack;
  bool HaveRoot = false;

  // Where the next value goes: the root, the pending member, or a new item.
  jsonNode* slot() {
    if (Stack.empty()) {
      HaveRoot = true;
      return &Root;
    }
    jsonNode* top = Stack.back();
    if (top->Kind == jsonNode::kind::object) return &top->Values.back();
    top->Values.emplace_back();
    return &top->Values.back();
  }
  bool put(jsonNode n) {
    *slot() = std::move(n);
    return true;
  }
  bool putNumber(bool isInt, std::int64_t v) {
    jsonNode n;
    n.Kind = jsonNode::kind::number;
    n.IsInt = isInt;
    n.Int = v;
    return put(std::move(n));
  }
  bool open(jsonNode::kind k) {
    // With 1000 containers open, the next one is refused and the whole text counts as invalid.
    if (Stack.size() >= maxDepth) return false;
    jsonNode* n = slot();
    n->Kind = k;
    Stack.push_back(n);
    return true;
  }
  bool close() {
    Stack.pop_back();
    return true;
  }
};

}  // namespace

result<jsonNode> parseJson(std::string_view text) {
  treeBuilder builder;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) return {{}, makeError("not valid JSON")};
  return {std::move(builder.Root), {}};
}

// Scans to the end instead of stopping at a match: for {"a":1,"A":2} the key "a" gives 2. The
// result points into obj and must not outlive it.
const jsonNode* lastMember(const jsonNode& obj, std::string_view key) {
  const jsonNode* found = nullptr;
  if (obj.Kind != jsonNode::kind::object) return nullptr;
  for (std::size_t i = 0; i < obj.Keys.size(); ++i)
    if (equalFold(obj.Keys[i], key)) found = &obj.Values[i];
  return found;
}

std::string jsonText(const jsonNode* node) {
  return node && node->Kind == jsonNode::kind::string ? node->Str : std::string();
}
// A result of 0 may also mean an absent node, another type or a number that is no 64-bit integer.
std::int64_t jsonInt(const jsonNode* node) {
  return node && node->Kind == jsonNode::kind::number && node->IsInt ? node->Int : 0;
}
bool jsonBool(const jsonNode* node) {
  return node && node->Kind == jsonNode::kind::boolean && node->Bool;
}
