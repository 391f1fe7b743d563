// The ThreadStarter of an Env, for code that takes one (the bounded runner).
#pragma once

#include "base/thread_starter.h"
#include "platform/env.h"

namespace zorv::platform {

// Starts threads through env, which must outlive the starter.
base::ThreadStarter StartsThreadsWith(Env& env);

}  // namespace zorv::platform
