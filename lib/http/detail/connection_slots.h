#pragma once

// The server's budget of open connections. Each accepted connection holds a
// slot until it is destroyed; when none is free the acceptor stops, and the
// next release starts it again, so excess clients wait in the backlog.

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

 private:
  std::mutex mutex_;
  const std::size_t capacity_;
  std::size_t used_ = 0;
  bool waiting_ = false;
  std::function<void()> resume_;
};

}  // namespace http::detail
