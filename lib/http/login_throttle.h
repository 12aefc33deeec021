#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace http {

// LoginThrottle counts failed logins per client address: an address with
// `max_failures` failures within `lock` is locked out for `lock` from the
// last of them; a successful login forgets the address. The table holds at
// most `capacity` addresses and drops the one least recently failing first,
// so many addresses cannot grow it. Safe for concurrent use.
class LoginThrottle {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  struct Limits {
    std::size_t max_failures = 10;   // 0 turns the throttle off
    std::chrono::seconds lock{600};  // also the window failures are counted in; 0 turns it off
    std::size_t capacity = 4096;
  };

  explicit LoginThrottle(Limits limits, Clock clock = std::chrono::steady_clock::now);

  // Whole seconds (rounded up) until `address` may try again; 0 when it may try now.
  std::int64_t LockedFor(std::string_view address);
  // Counts one failure; true when it locks the address.
  bool Failed(std::string_view address);
  void Succeeded(std::string_view address);

  std::size_t Size() const;
  const Limits& limits() const { return limits_; }

 private:
  struct Entry {
    std::string address;
    std::size_t failures = 0;
    std::chrono::steady_clock::time_point window_start;
    std::optional<std::chrono::steady_clock::time_point> locked_until;
  };
  using Entries = std::list<Entry>;  // most recently failing first

  bool Off() const { return limits_.max_failures == 0 || limits_.lock.count() == 0 || limits_.capacity == 0; }
  Entries::iterator Insert(std::string_view address);
  void Erase(Entries::iterator it);

  const Limits limits_;
  const Clock clock_;
  mutable std::mutex mutex_;
  Entries entries_;
  std::unordered_map<std::string_view, Entries::iterator> index_;  // views into entries_
};

}  // namespace http
