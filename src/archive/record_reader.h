#pragma once

#include "base/json_read.h"
#include "base/result.h"

#include <boost/json/object.hpp>
#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>

namespace nuvrel::archive {

/// Reads the members of one record leniently (base/json_read) and remembers
/// the first member of the wrong JSON type, so that a record reader is a plain
/// list of get() calls followed by one status() check.
class RecordReader {
 public:
  /// `what` names the record in the error ("meta.json", "operation 3").
  RecordReader(const boost::json::object& object, std::string_view what)
      : m_object(object), m_what(what) {}

  template <class T>
  void get(std::string_view key, T& out) {
    if (m_error || base::json_read::get(m_object, key, out)) return;
    m_error = fmt::format("cannot decode {}: member \"{}\" has the wrong JSON type", m_what, key);
  }

  base::Status status() const {
    if (m_error) return base::fail(*m_error);
    return {};
  }

 private:
  const boost::json::object& m_object;
  std::string m_what;
  std::optional<std::string> m_error;
};

}  // namespace nuvrel::archive
