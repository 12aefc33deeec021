/*
 * Keeps failure counts per client in two lists, one of unlocked and one of locked clients, with an
 * index by key into both. LockedFor is asked before a login is tried, and Failed or Succeeded then
 * reports the outcome. Failed moves a client to the locked list at the limit, and Find drops it
 * once the lock has run out. When the table is full of running locks, LockedFor rations the
 * clients it does not hold through a shared try. One mutex guards the lists, the index and that
 * try.
 */
#include "lib/http/login_throttle.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/network_v6.hpp>

#include "lib/text/trim.h"

namespace http {
namespace {

namespace ip = boost::asio::ip;

// Whole seconds until `until`, rounded up and never 0 while it is ahead.
std::int64_t SecondsUntil(std::chrono::steady_clock::time_point until,
                          std::chrono::steady_clock::time_point now) {
  const auto left = std::chrono::ceil<std::chrono::seconds>(until - now).count();
  return left < 1 ? 1 : left;
}

}  // namespace

LoginThrottle::LoginThrottle(Limits limits, Clock clock) : limits_(limits), clock_(std::move(clock)) {}

std::string LoginThrottle::KeyOf(std::string_view address) {
  boost::system::error_code ec;
  const ip::address parsed = ip::make_address(std::string(text::TrimSpace(address)), ec);
  if (ec) return std::string(address);
  if (parsed.is_v4()) return parsed.to_string();
  ip::address_v6 v6 = parsed.to_v6();
  if (v6.is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, v6).to_string();
  // The scope would otherwise carry over into the network's text and give one network several
  // keys.
  v6.scope_id(0);
  return ip::network_v6(v6, 64).canonical().to_string();
}

std::int64_t LoginThrottle::LockedFor(std::string_view address, bool login) {
  if (Off()) return 0;
  const auto now = clock_();
  const std::string key = KeyOf(address);
  std::lock_guard lock(mutex_);
  if (auto found = Find(key, now)) {
    const Entry& entry = **found;
    return entry.locked_until ? SecondsUntil(*entry.locked_until, now) : 0;
  }
  if (!login || HasRoom(now)) return 0;
  if (now < shared_try_free_at_) return SecondsUntil(shared_try_free_at_, now);
  // Takes the shared try: with full_table_try_every at 60 s, a try taken at second 0 makes a login
  // at second 20 wait 40 s.
  shared_try_free_at_ = now + limits_.full_table_try_every;
  shared_try_holder_ = key;
  return 0;
}

LoginThrottle::Failure LoginThrottle::Failed(std::string_view address) {
  if (Off()) return Failure::kCounted;
  const auto now = clock_();
  const std::string key = KeyOf(address);
  std::lock_guard lock(mutex_);
  std::optional<Entries::iterator> found = Find(key, now);
  if (!found) {
    found = Insert(key, now);
    if (!found) {
      // Not kept: the failure spends the shared try.
      shared_try_free_at_ = std::max(shared_try_free_at_, now + limits_.full_table_try_every);
      // The holder has used up its try, so a later success under this key must not free it again.
      if (shared_try_holder_ == key) shared_try_holder_.reset();
      if (told_full_) return Failure::kCounted;
      told_full_ = true;
      return Failure::kTableFull;
    }
    (*found)->window_start = now;
  } else if ((*found)->locked_until) {
    return Failure::kCounted;  // counted already
  } else {
    // Moves the client to the front, since Insert drops from the back; splice keeps the iterators
    // in index_ valid.
    unlocked_.splice(unlocked_.begin(), unlocked_, *found);
  }
  Entry& entry = **found;
  // The window starts at the first failure and does not slide: with a lock of 600 s, failures at 0
  // s and 590 s count 2, and one at 600 s starts again at 1.
  if (now - entry.window_start >= limits_.lock) {
    entry.failures = 0;
    entry.window_start = now;
  }
  if (++entry.failures < limits_.max_failures) return Failure::kCounted;
  entry.locked_until = now + limits_.lock;
  // Every lock lasts equally long, so appending lets HasRoom and Insert look at the front alone.
  locked_.splice(locked_.end(), unlocked_, *found);
  return Failure::kLocked;
}

void LoginThrottle::Succeeded(std::string_view address) {
  if (Off()) return;
  const std::string key = KeyOf(address);
  std::lock_guard lock(mutex_);
  if (auto found = index_.find(key); found != index_.end()) Erase(found->second);
  if (shared_try_holder_ == key) {
    // A right password spends nothing: the shared try is free again.
    shared_try_holder_.reset();
    shared_try_free_at_ = {};
  }
}

std::size_t LoginThrottle::Size() const {
  std::lock_guard lock(mutex_);
  return unlocked_.size() + locked_.size();
}

std::optional<LoginThrottle::Entries::iterator> LoginThrottle::Find(const std::string& key, TimePoint now) {
  auto found = index_.find(key);
  if (found == index_.end()) return std::nullopt;
  const Entries::iterator entry = found->second;
  if (entry->locked_until && *entry->locked_until <= now) {
    // The lock has run out: the client starts again from nothing.
    Erase(entry);
    return std::nullopt;
  }
  return entry;
}

bool LoginThrottle::HasRoom(TimePoint now) const {
  // Must match the cases in Insert, since LockedFor relies on it to tell whether a failure could
  // be stored.
  return unlocked_.size() + locked_.size() < limits_.capacity || !unlocked_.empty() ||
         (!locked_.empty() && *locked_.front().locked_until <= now);
}

std::optional<LoginThrottle::Entries::iterator> LoginThrottle::Insert(const std::string& key, TimePoint now) {
  if (unlocked_.size() + locked_.size() >= limits_.capacity) {
    if (!unlocked_.empty()) {
      Erase(std::prev(unlocked_.end()));
    } else if (!locked_.empty() && *locked_.front().locked_until <= now) {
      Erase(locked_.begin());
    } else {
      return std::nullopt;
    }
  } else {
    // Real room, not a client dropped for it: a full table is worth telling again.
    told_full_ = false;
  }
  Entry entry;
  entry.key = key;
  unlocked_.push_front(std::move(entry));
  // The index key must view the string inside the list node, which stays put when the node is
  // spliced; the caller's string may not live as long.
  index_.emplace(unlocked_.front().key, unlocked_.begin());
  return unlocked_.begin();
}

void LoginThrottle::Erase(Entries::iterator it) {
  // Goes first, because the index key is a view into the entry erased below.
  index_.erase(it->key);
  if (it->locked_until) {
    locked_.erase(it);
  } else {
    unlocked_.erase(it);
  }
}

}  // namespace http
