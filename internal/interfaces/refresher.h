#pragma once

#include <functional>

namespace interfaces {

// IRefresher runs work that renews kept pages off the request path, on a
// thread of its own: a page past its life is answered as it is while its
// renewal waits here, and requests that wait on the database cannot hold it
// up. Post never blocks; it fails (returns false) when the queue is full or
// stopped, and the work is dropped.
class IRefresher {
 public:
  virtual ~IRefresher() = default;
  virtual bool Post(std::move_only_function<void()> work) = 0;
};

}  // namespace interfaces
