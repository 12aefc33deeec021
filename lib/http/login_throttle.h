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

// LoginThrottle counts failed logins per client: a client with
// `max_failures` failures within `lock` is locked out for `lock` from the
// last of them; a successful login forgets it. Clients are counted by
// KeyOf their address, so an IPv6 client counts by its /64.
//
// The table holds at most `capacity` clients. To make room it drops the
// unlocked client failing least recently, and a locked one only when every
// client in it is locked and that one's lock has run out. While it is full
// of locked clients, the clients it does not hold share one try every
// `full_table_try_every`, so that a flood of addresses cannot lock everyone
// else out for good. Safe for concurrent use.
class LoginThrottle {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  struct Limits {
    std::size_t max_failures = 10;   // 0 turns the throttle off
    std::chrono::seconds lock{600};  // also the window failures are counted in; 0 turns it off
    std::size_t capacity = 4096;
    std::chrono::seconds full_table_try_every{60};
  };

  // What Failed made of a failure.
  enum class Failure {
    kCounted,    // counted, or the client was locked already
    kLocked,     // this failure locked the client
    kTableFull,  // not kept, the table being full of locked clients; only
                 // the first such failure since the table last had room
                 // says so (later ones are kCounted), so it is told once
  };

  explicit LoginThrottle(Limits limits, Clock clock = std::chrono::steady_clock::now);

  // Whole seconds (rounded up) until `address` may try again; 0 when it may
  // try now. `login`: the request carries credentials. A 0 for a login of a
  // client the full table does not hold takes the shared try, which
  // Succeeded hands back and Failed spends.
  std::int64_t LockedFor(std::string_view address, bool login = true);
  Failure Failed(std::string_view address);
  void Succeeded(std::string_view address);

  // The client an address counts as: an IPv4 address as it is (an
  // IPv4-mapped IPv6 one as its IPv4 address), an IPv6 address as its /64
  // network ("2001:db8:1:2::/64"), since one subscriber usually holds a
  // whole /64; any other text as it is.
  static std::string KeyOf(std::string_view address);

  std::size_t Size() const;
  const Limits& limits() const { return limits_; }

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  struct Entry {
    std::string key;
    std::size_t failures = 0;
    TimePoint window_start;
    std::optional<TimePoint> locked_until;
  };
  using Entries = std::list<Entry>;

  bool Off() const { return limits_.max_failures == 0 || limits_.lock.count() == 0 || limits_.capacity == 0; }
  // The entry of key; an entry whose lock has run out is dropped first.
  std::optional<Entries::iterator> Find(const std::string& key, TimePoint now);
  // Whether a new entry fits, once the entry Insert would drop is dropped.
  bool HasRoom(TimePoint now) const;
  // A new entry for key; none when the table is full of locked clients.
  std::optional<Entries::iterator> Insert(const std::string& key, TimePoint now);
  void Erase(Entries::iterator it);

  const Limits limits_;
  const Clock clock_;
  mutable std::mutex mutex_;
  Entries unlocked_;  // most recently failing first
  Entries locked_;    // in the order they were locked, so their locks run out front first
  std::unordered_map<std::string_view, Entries::iterator> index_;  // views into the entries' keys

  // The try shared by the clients a full table does not hold.
  TimePoint shared_try_free_at_{};
  std::optional<std::string> shared_try_holder_;
  bool told_full_ = false;
};

}  // namespace http
