/*
 * Routes a page's command to the handler registered under its name and turns failures on the way
 * into error replies. The text overload checks the message and passes its parts to the overload
 * that finds and runs the handler. ReplyText then produces the text that the page script parses.
 */
#include "ipc/dispatcher.h"

namespace zorv::ipc {

void Dispatcher::Register(std::string name, Handler handler) {
  handlers_[std::move(name)] = std::move(handler);
}

void Dispatcher::Dispatch(const Caller& caller, std::string_view message_text, Reply reply) const {
  // With exceptions off, malformed text yields a discarded value instead of throwing.
  Json message = Json::parse(message_text, nullptr, false);
  if (message.is_discarded() || !message.is_object() || !message.contains("cmd") ||
      !message["cmd"].is_string()) {
    reply(base::Error("invalid ipc message"));
    return;
  }
  Json args = message.value("args", Json::object());
  if (args.is_null()) args = Json::object();
  if (!args.is_object()) {
    reply(base::Error("invalid ipc arguments: an object is expected"));
    return;
  }
  Dispatch(caller, message["cmd"].get<std::string>(), args, std::move(reply));
}

void Dispatcher::Dispatch(const Caller& caller, const std::string& command, const Json& args,
                          Reply reply) const {
  auto it = handlers_.find(command);
  if (it == handlers_.end()) {
    reply(base::Error("command " + command + " not found"));
    return;
  }
  try {
    // Passed as a copy, so the catch below still has a reply to call.
    it->second(caller, args, reply);
  } catch (const std::exception& e) {
    // A wrongly typed argument (json type_error) must not take the shell down.
    reply(base::Error(std::string("invalid arguments for ") + command + ": " + e.what()));
  }
}

std::string ReplyText(const base::Result<Json>& result) {
  Json reply;
  if (result.ok()) {
    reply["ok"] = true;
    reply["value"] = result.value();
  } else {
    reply["ok"] = false;
    reply["error"] = result.error().message();
  }
  // Invalid UTF-8 is replaced, where the default would throw.
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace zorv::ipc
