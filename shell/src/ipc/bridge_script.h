#ifndef ZORV_SHELL_IPC_BRIDGE_SCRIPT_H_
#define ZORV_SHELL_IPC_BRIDGE_SCRIPT_H_

namespace zorv::ipc {

// The script injected at document start into the top frame of every page:
// defines window.zorv.invoke / window.zorv.listen (see shell/IPC.md).
const char* BridgeScript();

}  // namespace zorv::ipc

#endif  // ZORV_SHELL_IPC_BRIDGE_SCRIPT_H_
