// One stream as the server described it: its configuration and its latest
// information (state, creation time, cluster, mirror, sources, alternates),
// both kept as the server's raw JSON so that keys of newer servers survive a
// read-modify-write.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace zorv::stream {

class StreamHandle {
 public:
  // info: a $JS.API stream information object (with "config").
  explicit StreamHandle(nlohmann::json info)
      : name_(info.value(nlohmann::json::json_pointer("/config/name"), std::string())), info_(std::move(info)) {}

  const std::string& name() const { return name_; }
  // The configuration as loaded with the handle.
  nlohmann::json Config() const {
    std::lock_guard lock(mu_);
    return info_.value("config", nlohmann::json::object());
  }
  nlohmann::json Info() const {
    std::lock_guard lock(mu_);
    return info_;
  }
  void SetInfo(nlohmann::json info) {
    std::lock_guard lock(mu_);
    info_ = std::move(info);
  }

 private:
  const std::string name_;
  mutable std::mutex mu_;
  nlohmann::json info_;
};

using StreamHandlePtr = std::shared_ptr<StreamHandle>;

}  // namespace zorv::stream
