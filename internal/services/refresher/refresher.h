#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "internal/interfaces/refresher.h"

namespace refresher {

// refresher is the IRefresher of the server: one background thread that
// runs posted work in order, with at most `capacity` waiting. The
// destructor drops what waits, lets the running work finish and joins.
class refresher final : public interfaces::IRefresher {
 public:
  explicit refresher(std::size_t capacity);
  ~refresher() override;
  refresher(const refresher&) = delete;
  refresher& operator=(const refresher&) = delete;

  bool Post(std::move_only_function<void()> work) override;

 private:
  void Run();

  const std::size_t capacity;
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::move_only_function<void()>> queue;
  bool stopping = false;
  std::thread thread;
};

// The server's refresher: a queue of 256 renewals, far more than pages
// expire at once.
std::unique_ptr<interfaces::IRefresher> Init();

}  // namespace refresher
