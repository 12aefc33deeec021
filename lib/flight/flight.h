#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "lib/error/error.h"

namespace flight {

// Memo keeps one value made from state that changes in generations (a
// counter its owner moves whenever the state behind the value changes) and
// builds it at most once at a time per generation: the first caller of a
// generation builds, callers that come while that build runs wait for it and
// share its result, failure included, and later callers get the kept value.
// A failed build keeps nothing, so the next caller builds again. The value of
// the newest generation built is kept; a build of an older generation that
// ends late is handed to its own callers only. Safe to use from any number of
// threads; the build runs on the calling thread without the lock held.
template <class T>
class Memo {
 public:
  using Handle = std::shared_ptr<const T>;

  // The value of `generation`: the kept one, the one a running build of it
  // makes, or the one `build` (callable as error::Expected<T>()) makes now.
  template <class Build>
  error::Expected<Handle> Get(std::uint64_t generation, Build&& build) {
    std::unique_lock lock(mutex_);
    if (kept_ && keptGeneration_ == generation) return kept_;
    if (flight_ && flight_->generation == generation) {
      const std::shared_ptr<Flight> joined = flight_;
      landed_.wait(lock, [&] { return joined->result.has_value(); });
      return *joined->result;
    }
    const auto own = std::make_shared<Flight>(generation);
    flight_ = own;
    lock.unlock();

    std::optional<error::Expected<Handle>> result;
    try {
      error::Expected<T> made = std::forward<Build>(build)();
      if (made)
        result.emplace(std::make_shared<const T>(std::move(*made)));
      else
        result.emplace(std::unexpected(std::move(made.error())));
    } catch (...) {
      // Those waiting must not wait forever; the thrower sees its exception.
      Land(own, error::Fail("flight: the build threw"));
      throw;
    }
    Land(own, *result);
    return std::move(*result);
  }

  // The kept value when it is of `generation`, else null; never builds or waits.
  Handle Peek(std::uint64_t generation) const {
    std::lock_guard lock(mutex_);
    return kept_ && keptGeneration_ == generation ? kept_ : nullptr;
  }

 private:
  struct Flight {
    explicit Flight(std::uint64_t generation) : generation(generation) {}
    const std::uint64_t generation;
    std::optional<error::Expected<Handle>> result;  // set once, under the lock
  };

  // Hands `result` to the flight's waiters and keeps it when it is a value
  // of a generation no older than the one kept.
  void Land(const std::shared_ptr<Flight>& flight, error::Expected<Handle> result) {
    {
      std::lock_guard lock(mutex_);
      if (result && (!kept_ || keptGeneration_ <= flight->generation)) {
        kept_ = *result;
        keptGeneration_ = flight->generation;
      }
      flight->result = std::move(result);
      if (flight_ == flight) flight_.reset();
    }
    landed_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable landed_;
  Handle kept_;
  std::uint64_t keptGeneration_ = 0;
  std::shared_ptr<Flight> flight_;  // the build of the newest generation asked for, while it runs
};

}  // namespace flight
