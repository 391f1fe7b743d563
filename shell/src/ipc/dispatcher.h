#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zorv::ipc {

using Json = nlohmann::ordered_json;

// Who sent a command: the label of the window whose page invoked it.
struct Caller {
  std::string window_label;
};

// Every command answers exactly once, possibly later (dialogs).
using Reply = std::function<void(base::Result<Json>)>;
using Handler = std::function<void(const Caller& caller, const Json& args, Reply reply)>;

// Routes page commands to their handlers by name.
class Dispatcher {
 public:
  void Register(std::string name, Handler handler);

  // `message_text` is the page's {"cmd": …, "args": {…}} as JSON text.
  void Dispatch(const Caller& caller, std::string_view message_text, Reply reply) const;
  void Dispatch(const Caller& caller, const std::string& command, const Json& args,
                Reply reply) const;

 private:
  std::map<std::string, Handler, std::less<>> handlers_;
};

// {"ok":true,"value":…} or {"ok":false,"error":"…"} as JSON text.
std::string ReplyText(const base::Result<Json>& result);

}  // namespace zorv::ipc
