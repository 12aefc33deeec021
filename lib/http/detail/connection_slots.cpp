#include "lib/http/detail/connection_slots.h"

namespace http::detail {

bool ConnectionSlots::TryTake() {
  std::lock_guard lock(mutex_);
  if (used_ >= capacity_) {
    waiting_ = true;
    return false;
  }
  ++used_;
  return true;
}

void ConnectionSlots::Release() {
  std::lock_guard lock(mutex_);
  --used_;
  if (used_ == 0) all_free_.notify_all();
  if (waiting_ && resume_) {
    waiting_ = false;
    resume_();  // posts only; held under the lock so OnFree({}) cannot race it
  }
}

void ConnectionSlots::OnFree(std::function<void()> resume) {
  std::lock_guard lock(mutex_);
  resume_ = std::move(resume);
}

bool ConnectionSlots::WaitAllFree(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return all_free_.wait_until(lock, deadline, [this] { return used_ == 0; });
}

}  // namespace http::detail
