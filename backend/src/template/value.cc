/*
 * Computes depth and weight once, while a list or map value is built, from the totals its elements
 * already hold, so reading them later needs no walk.
 */
#include "template/value.h"

#include <algorithm>

namespace zorv::tmpl {

namespace {

// An unsigned sum that wrapped is smaller than either operand.
uint64_t AddSaturating(uint64_t a, uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }

}  // namespace

// The weight starts at 1 for the list itself: ["abc", nil] weighs 1 + 3 + 1 = 5 and has depth 1.
Value::Value(List list) {
  for (const Value& element : list) {
    depth_ = std::max(depth_, element.depth_ + 1);
    weight_ = AddSaturating(weight_, element.weight_);
  }
  // The loop did not run, but an empty list still nests one level.
  if (list.empty()) depth_ = 1;
  data_ = std::make_shared<const List>(std::move(list));
}

Value::Value(Map map) {
  for (const auto& [key, element] : map) {
    depth_ = std::max(depth_, element.depth_ + 1);
    // Key bytes count as well as the elements.
    weight_ = AddSaturating(weight_, AddSaturating(element.weight_, key.size()));
  }
  if (map.empty()) depth_ = 1;
  data_ = std::make_shared<const Map>(std::move(map));
}

}  // namespace zorv::tmpl
