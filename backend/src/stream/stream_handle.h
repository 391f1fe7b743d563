// One stream as the server described it: its configuration and its latest
// information (state, creation time, cluster, mirror, sources, alternates),
// both kept as the server's raw JSON so that keys of newer servers survive a
// read-modify-write.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "base/mutex.h"

namespace zorv::stream {

class StreamHandle {
 public:
  using InfoPtr = std::shared_ptr<const nlohmann::json>;

  // info: a $JS.API stream information object (with "config").
  explicit StreamHandle(nlohmann::json info)
      : name_(info.value(nlohmann::json::json_pointer("/config/name"), std::string())),
        info_(std::make_shared<const nlohmann::json>(std::move(info))) {}

  const std::string& name() const { return name_; }
  // The latest information; the object itself never changes, a refresh
  // replaces it.
  InfoPtr Info() const {
    base::MutexLock lock(mu_);
    return info_;
  }
  // The configuration as loaded with the handle.
  nlohmann::json Config() const {
    InfoPtr info = Info();
    auto config = info->find("config");
    return config != info->end() ? *config : nlohmann::json::object();
  }
  void SetInfo(nlohmann::json info) {
    auto fresh = std::make_shared<const nlohmann::json>(std::move(info));
    base::MutexLock lock(mu_);
    info_ = std::move(fresh);
    view_text_.reset();
  }

  // A text made from the information (the view's JSON text), kept with the
  // handle until the information is replaced; null when none is kept.
  std::shared_ptr<const std::string> ViewText() const {
    base::MutexLock lock(mu_);
    return view_text_;
  }
  // Keeps text when `made_from` is still the information held.
  void KeepViewText(const InfoPtr& made_from, std::shared_ptr<const std::string> text) const {
    base::MutexLock lock(mu_);
    if (info_ == made_from) view_text_ = std::move(text);
  }

 private:
  const std::string name_;
  mutable base::Mutex mu_;
  InfoPtr info_ GUARDED_BY(mu_);
  mutable std::shared_ptr<const std::string> view_text_ GUARDED_BY(mu_);
};

using StreamHandlePtr = std::shared_ptr<StreamHandle>;

}  // namespace zorv::stream
