// Gives memory the allocator holds free back to the system. The C library
// keeps what a thread freed in that thread's own pool, so after threads
// have built and dropped large temporary values, the process would stay as
// large as their sum.
#pragma once

namespace zorv::platform {

void ReturnFreeMemory();

}  // namespace zorv::platform
