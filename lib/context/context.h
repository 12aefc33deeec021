#pragma once

#include <chrono>
#include <optional>

namespace context {

// Context travels with one unit of work into every call that may block on
// another system (the database), and carries the moment by which that work
// must be done: its deadline, if it has one. Past the deadline such calls
// fail at once instead of starting, and a wait (for a pooled connection)
// ends no later than the deadline. lib/http gives each request a context
// whose deadline is the application's request time limit (30 s unless the
// application sets another); work that belongs to no request, such as the
// metrics sampler or the mail sender, uses Background(), which never
// expires. A Context is a value: copy it freely, it shares nothing.
class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // No deadline, like Background().
  Context() = default;

  // The deadline, or none for work that may take as long as it takes.
  std::optional<Clock::time_point> Deadline() const { return deadline_; }

  // True once the deadline has passed; never for a context without one.
  bool Expired() const { return deadline_ && Clock::now() >= *deadline_; }

  // The time left before the deadline (zero once it has passed), or none
  // without a deadline.
  std::optional<Clock::duration> Remaining() const {
    if (!deadline_) return std::nullopt;
    const auto left = *deadline_ - Clock::now();
    return left > Clock::duration::zero() ? left : Clock::duration::zero();
  }

 private:
  explicit Context(Clock::time_point deadline) : deadline_(deadline) {}
  friend Context WithDeadline(Clock::time_point deadline);

  std::optional<Clock::time_point> deadline_;
};

// The context of work that belongs to no request: no deadline.
inline Context Background() { return {}; }

// A context that expires at the given moment.
inline Context WithDeadline(Context::Clock::time_point deadline) { return Context(deadline); }

// A context that expires after the given time from now. A timeout too large
// to add to the clock gives the latest deadline the clock can hold.
inline Context WithTimeout(Context::Clock::duration timeout) {
  const auto now = Context::Clock::now();
  if (timeout > Context::Clock::time_point::max() - now)
    return WithDeadline(Context::Clock::time_point::max());
  return WithDeadline(now + timeout);
}

// The parent's work narrowed to a deadline: the earlier of the two.
inline Context WithDeadline(const Context& parent, Context::Clock::time_point deadline) {
  const auto inherited = parent.Deadline();
  return WithDeadline(inherited && *inherited < deadline ? *inherited : deadline);
}

}  // namespace context
