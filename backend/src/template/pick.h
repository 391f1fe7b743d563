// Uniform choice from a list with one of the random sources.
#pragma once

#include <span>

#include "template/random_sources.h"

namespace zorv::tmpl {

template <typename T>
const T& Pick(RandomSources& random, Source source, std::span<const T> items) {
  return items[random.Below(source, items.size())];
}

}  // namespace zorv::tmpl
