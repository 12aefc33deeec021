#pragma once

// The server's budget of open connections. Each accepted connection holds a
// slot until it is destroyed; when none is free the acceptor stops, and the
// next release starts it again, so excess clients wait in the backlog.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace http::detail {

class ConnectionSlots {
 public:
  explicit ConnectionSlots(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  // Takes a slot; when none is free, returns false and calls the resume
  // function at the next release.
  bool TryTake();
  void Release();
  // Set before accepting starts; cleared (empty) before the server goes away.
  void OnFree(std::function<void()> resume);
  // Waits until every slot is free or the deadline passes; true when all are.
  bool WaitAllFree(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mutex_;
  std::condition_variable all_free_;
  const std::size_t capacity_;
  std::size_t used_ = 0;
  bool waiting_ = false;
  std::function<void()> resume_;
};

}  // namespace http::detail
