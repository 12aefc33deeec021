#pragma once

#include <chrono>

namespace interfaces {

// IClock tells the time: what decides whether a scheduled article is out
// yet and when the page cache's generation ends for it. Behind an interface
// so that tests can move time on without waiting. Safe to call from any thread.
class IClock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  virtual ~IClock() = default;
  virtual TimePoint Now() const = 0;
};

}  // namespace interfaces
