/*
 * Carries a bucket's changes to the watch's store on two threads that meet in pending_ under its
 * lock: the receiver appends and triggers the throttle, the processor takes the whole list and
 * stores it. Ending has a fixed order: stop_ is set, the receiver leaves after its current poll,
 * and the processor joins it, frees the watch and reports the removal.
 */
#include "kv/running_watch.h"

#include <vector>

namespace zorv::kv {
namespace {

constexpr auto kPollEvery = std::chrono::milliseconds(100);
constexpr auto kRemoveAfter = std::chrono::milliseconds(100);

std::string ChangesText(uint64_t changes) { return std::to_string(changes) + " changes detected"; }

}  // namespace

RunningWatch::RunningWatch(std::shared_ptr<activity::Activity> activity, std::shared_ptr<WatchUpdates> store,
                           std::unique_ptr<KeyWatch> watch, std::string bucket, logging::Logger log)
    : activity_(std::move(activity)),
      store_(std::move(store)),
      watch_(std::move(watch)),
      bucket_(std::move(bucket)),
      log_(std::move(log)) {}

RunningWatch::~RunningWatch() {
  Stop();
  // The processor joins the receiver.
  if (processor_.joinable()) processor_.join();
  // Still joinable only when the processor's thread never started; otherwise Process has joined
  // it. Joining from both threads at once would be a race.
  if (receiver_.joinable()) receiver_.join();
  activity_->Ctx()->RemoveOnDone(on_done_);
}

void RunningWatch::Stop() {
  stop_ = true;
  throttle_.Stop();
}

base::Status RunningWatch::Start(platform::Env& env, std::function<void()> on_removed) {
  auto receiver = env.StartThread([this] { Receive(); });
  if (!receiver.ok()) return receiver.error();
  receiver_ = std::move(receiver).value();
  auto processor = env.StartThread([this, on_removed = std::move(on_removed)] { Process(on_removed); });
  if (!processor.ok()) {
    Stop();  // the receiver ends; the destructor joins it
    return processor.error();
  }
  processor_ = std::move(processor).value();
  // A shared pointer in the callback would form a ring with activity_ and could keep the
  // destructor, which joins the threads, from running.
  std::weak_ptr<RunningWatch> weak = weak_from_this();
  on_done_ = activity_->Ctx()->OnDone([weak] {
    if (auto self = weak.lock()) self->Stop();
  });
  return base::Ok();
}

void RunningWatch::Receive() {
  uint64_t changes = 0;
  activity_->SetSubtitle(ChangesText(changes));
  const size_t keep = store_->buffer_size();
  while (!stop_) {
    auto next = watch_->Next(kPollEvery);
    if (!next.ok()) {
      if (!stop_) {
        log_.Error("watch of the bucket ended", {{"bucket", bucket_}, logging::Err(next.error())});
        (void)activity_->FailIfRunning("Watch ended", next.error().message());
      }
      break;
    }
    // Checked after each poll, with or without a change, since a lost connection brings no change
    // to notice it by.
    FollowConnection();
    if (!next->has_value()) continue;
    ++changes;
    activity_->SetSubtitle(ChangesText(changes));
    {
      base::MutexLock lock(pending_mu_);
      // With a buffer of 100, 130 changes between two cycles leave the last 100 here, while the
      // subtitle still counts 130.
      pending_.push_back(std::move(**next));
      // Only the newest buffer-size entries of a batch are recorded.
      while (pending_.size() > keep) pending_.pop_front();
    }
    throttle_.Trigger();
  }
  log_.Debug("watch receiver ended", {{"bucket", bucket_}});
}

void RunningWatch::FollowConnection() {
  const base::Status up = watch_->Connected();
  // connected_ starts true, so a watch that is up from the start sets no state.
  if (up.ok() == connected_) return;
  connected_ = up.ok();
  if (connected_) {
    log_.Info("watch of the bucket resumed", {{"bucket", bucket_}});
    store_->SetState({});
  } else {
    log_.Warn("watch of the bucket stopped", {{"bucket", bucket_}, logging::Err(up.error())});
    store_->SetState({true, up.error().message()});
  }
}

void RunningWatch::Process(const std::function<void()>& on_removed) {
  while (throttle_.WaitForCycle()) {
    if (stop_) break;
    std::vector<Entry> batch;
    {
      // The list is emptied under the lock but stored after it, so the receiver need not wait for
      // the store.
      base::MutexLock lock(pending_mu_);
      batch.assign(std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
      pending_.clear();
    }
    if (!batch.empty()) store_->PrependUpdates(batch);
  }
  log_.Debug("watch processor ended", {{"bucket", bucket_}});
  log_.Info("Stopping watch for bucket " + bucket_ + ", activityID " + activity_->ID());
  stop_ = true;
  // The receiver calls watch_ until it ends, so it must be joined before watch_ is freed.
  if (receiver_.joinable()) receiver_.join();
  watch_.reset();
  // Late requests for a change still find the store for a moment.
  std::this_thread::sleep_for(kRemoveAfter);
  if (on_removed) on_removed();
}

}  // namespace zorv::kv
