/*
 * Walks a JSON value depth first and reports it to a visitor, with a stack of frames in place of
 * recursion. start() reports a scalar or pushes a frame for a container; run() keeps asking the
 * top frame for its next child and, when there is none, pops it and reports its end. For
 * {"b":[1],"a":2} the visitor gets begin_object, member a, 2, member b, begin_array, item 0, 1,
 * end_array, end_object.
 */
#include "base/json_walk.h"

#include <boost/json/value.hpp>

#include <algorithm>
#include <vector>

namespace nuvrel::base {

namespace json = boost::json;

namespace {

/// An open container: its elements, or its members in key order.
struct Frame {
  const json::array* array = nullptr;
  // Pointers into the walked object, which must not change during the walk.
  std::vector<const json::key_value_pair*> members;
  std::size_t next = 0;
};

std::vector<const json::key_value_pair*> sorted_members(const json::object& o) {
  std::vector<const json::key_value_pair*> members;
  members.reserve(o.size());
  for (const auto& kv : o) members.push_back(&kv);
  // Compares bytes as unsigned, so non-ASCII keys come after ASCII ones.
  std::stable_sort(members.begin(), members.end(), [](auto* a, auto* b) {
    return std::string_view(a->key()) < std::string_view(b->key());
  });
  return members;
}

class Walk {
 public:
  explicit Walk(JsonVisitor& visitor) : m_visitor(visitor) {}

  void open(const json::object& o) {
    m_visitor.begin_object();
    m_stack.push_back(Frame{nullptr, sorted_members(o), 0});
  }

  /// Writes a scalar, or opens a container for run() to fill.
  void start(const json::value& v) {
    if (v.is_array()) {
      m_visitor.begin_array();
      m_stack.push_back(Frame{&v.get_array(), {}, 0});
    } else if (v.is_object()) {
      open(v.get_object());
    } else {
      m_visitor.scalar(v);
    }
  }

  void run() {
    // A scalar root pushed no frame, so the loop ends at once.
    while (!m_stack.empty()) {
      // The frame's index moves on before start() pushes, because a push may reallocate the stack
      // and invalidate the frame reference. The child points into the document and stays valid.
      const json::value* child = next_child(m_stack.back());
      if (child != nullptr) {
        start(*child);
        continue;
      }
      // Read before the pop, which destroys the frame.
      const bool array = m_stack.back().array != nullptr;
      m_stack.pop_back();
      if (array) {
        m_visitor.end_array();
      } else {
        m_visitor.end_object();
      }
    }
  }

 private:
  /// The frame's next element after announcing it, or null at its end.
  const json::value* next_child(Frame& f) {
    const std::size_t i = f.next;
    if (f.array != nullptr) {
      if (i >= f.array->size()) return nullptr;
      ++f.next;
      m_visitor.item(i);
      return &(*f.array)[i];
    }
    if (i >= f.members.size()) return nullptr;
    ++f.next;
    m_visitor.member(f.members[i]->key(), i);
    return &f.members[i]->value();
  }

  JsonVisitor& m_visitor;
  std::vector<Frame> m_stack;
};

}  // namespace

void walk_sorted(const json::value& v, JsonVisitor& visitor) {
  Walk walk(visitor);
  walk.start(v);
  walk.run();
}

void walk_sorted(const json::object& o, JsonVisitor& visitor) {
  Walk walk(visitor);
  walk.open(o);
  walk.run();
}

}  // namespace nuvrel::base
