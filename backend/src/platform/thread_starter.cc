/*
 * Adapts an Env to a plain function that starts threads, holding it by reference.
 */
#include "platform/thread_starter.h"

#include <utility>

namespace zorv::platform {

base::ThreadStarter StartsThreadsWith(Env& env) {
  return [&env](std::function<void()> fn) { return env.StartThread(std::move(fn)); };
}

}  // namespace zorv::platform
