#pragma once

namespace zorv::ipc {

// The script injected at document start into the top frame of every page:
// defines window.zorv.invoke / window.zorv.listen (see shell/IPC.md).
const char* BridgeScript();

}  // namespace zorv::ipc
