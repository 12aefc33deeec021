/*
 * Keeps three counts under one mutex: slots taken, connections being shed, and connections per
 * client. A TryTake that finds no slot sets waiting_, and the release that follows clears it and
 * calls the resume function, so several refusals in a row lead to one call. Both Release overloads
 * end in ReleaseLocked, which also wakes WaitAllFree once the last slot is back.
 */
#include "lib/http/detail/connection_slots.h"

namespace http::detail {

void ConnectionSlots::SetCapacity(std::size_t capacity) {
  std::lock_guard lock(mutex_);
  capacity_ = capacity == 0 ? 1 : capacity;
}

std::size_t ConnectionSlots::Capacity() const {
  std::lock_guard lock(mutex_);
  return capacity_;
}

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
  ReleaseLocked();
}

bool ConnectionSlots::AdmitClient(const std::string& client) {
  // per_client_ is const, so it can be read before the lock is taken.
  if (per_client_ == 0) return true;
  std::lock_guard lock(mutex_);
  std::size_t& used = per_client_used_[client];
  if (used >= per_client_) return false;
  ++used;
  return true;
}

void ConnectionSlots::Release(const std::string& client, bool shed) {
  std::lock_guard lock(mutex_);
  if (!client.empty() && per_client_ != 0) {
    // A client's entry goes when its count falls from 1 to 0, so the map does not keep addresses
    // that have no connection left.
    if (auto it = per_client_used_.find(client); it != per_client_used_.end() && --it->second == 0) {
      per_client_used_.erase(it);
    }
  }
  if (shed && shedding_ > 0) --shedding_;
  ReleaseLocked();
}

void ConnectionSlots::ReleaseLocked() {
  --used_;
  if (used_ == 0) all_free_.notify_all();
  // While no resume function is set, waiting_ stays true and the wish to resume carries over to a
  // later release.
  if (waiting_ && resume_) {
    waiting_ = false;
    resume_();  // posts only; held under the lock so OnFree({}) cannot race it
  }
}

std::size_t ConnectionSlots::Held() const {
  std::lock_guard lock(mutex_);
  // The counts are unsigned, so the comparison prevents a wrap: 5 taken and 2 shedding give 3,
  // while 1 taken and 2 shedding give 0.
  return used_ > shedding_ ? used_ - shedding_ : 0;
}

void ConnectionSlots::Shedding(std::size_t count) {
  std::lock_guard lock(mutex_);
  shedding_ += count;
}

void ConnectionSlots::Spared() {
  std::lock_guard lock(mutex_);
  if (shedding_ > 0) --shedding_;
}

bool ConnectionSlots::AnyShedding() const {
  std::lock_guard lock(mutex_);
  return shedding_ > 0;
}

void ConnectionSlots::ResumeAtRelease() {
  std::lock_guard lock(mutex_);
  waiting_ = true;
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
