#pragma once

#include <boost/json/fwd.hpp>

#include <cstddef>
#include <string_view>

namespace nuvrel::base {

/// Receives a value's parts in document order from walk_sorted().
class JsonVisitor {
 public:
  virtual ~JsonVisitor() = default;
  /// Null, booleans, numbers and strings.
  virtual void scalar(const boost::json::value& v) = 0;
  virtual void begin_array() = 0;
  /// Before the array element at `index`.
  virtual void item(std::size_t index) = 0;
  virtual void end_array() = 0;
  virtual void begin_object() = 0;
  /// Before the value of the member `key`, the `index`th in key order.
  virtual void member(std::string_view key, std::size_t index) = 0;
  virtual void end_object() = 0;
};

/// Walks `v` depth first with object members sorted by key (byte order,
/// stable for repeated keys). The walk keeps its own stack, so a value
/// nested as deep as the reader allows costs heap, not call stack.
void walk_sorted(const boost::json::value& v, JsonVisitor& visitor);
void walk_sorted(const boost::json::object& o, JsonVisitor& visitor);

}  // namespace nuvrel::base
