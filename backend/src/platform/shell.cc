/*
 * Returns one fixed shell and switch without reading the choice.
 */
#include "platform/shell.h"

namespace zorv::platform {

UserShell UserShellFor(std::string_view /*chosen_shell*/) { return UserShell{"/bin/sh", "-c"}; }

}  // namespace zorv::platform
