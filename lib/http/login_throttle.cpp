#include "lib/http/login_throttle.h"

namespace http {

LoginThrottle::LoginThrottle(Limits limits, Clock clock) : limits_(limits), clock_(std::move(clock)) {}

std::int64_t LoginThrottle::LockedFor(std::string_view address) {
  if (Off()) return 0;
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  auto found = index_.find(address);
  if (found == index_.end() || !found->second->locked_until) return 0;
  const auto until = *found->second->locked_until;
  if (until <= now) {
    // The lock has run out: the address starts again from nothing.
    Erase(found->second);
    return 0;
  }
  const auto left = std::chrono::ceil<std::chrono::seconds>(until - now).count();
  return left < 1 ? 1 : left;
}

bool LoginThrottle::Failed(std::string_view address) {
  if (Off()) return false;
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  auto found = index_.find(address);
  Entries::iterator entry;
  if (found == index_.end()) {
    entry = Insert(address);
    entry->window_start = now;
  } else {
    entry = found->second;
    entries_.splice(entries_.begin(), entries_, entry);
  }
  if (entry->locked_until) return false;  // counted already
  if (now - entry->window_start >= limits_.lock) {
    entry->failures = 0;
    entry->window_start = now;
  }
  if (++entry->failures < limits_.max_failures) return false;
  entry->locked_until = now + limits_.lock;
  return true;
}

void LoginThrottle::Succeeded(std::string_view address) {
  if (Off()) return;
  std::lock_guard lock(mutex_);
  if (auto found = index_.find(address); found != index_.end()) Erase(found->second);
}

std::size_t LoginThrottle::Size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

LoginThrottle::Entries::iterator LoginThrottle::Insert(std::string_view address) {
  if (entries_.size() >= limits_.capacity) Erase(std::prev(entries_.end()));
  Entry entry;
  entry.address = std::string(address);
  entries_.push_front(std::move(entry));
  index_.emplace(entries_.front().address, entries_.begin());
  return entries_.begin();
}

void LoginThrottle::Erase(Entries::iterator it) {
  index_.erase(it->address);
  entries_.erase(it);
}

}  // namespace http
