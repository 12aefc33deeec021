#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "lib/error/error.h"
#include "lib/search/index.h"

namespace search {

// Rebuilder runs the rebuilds of one index on a thread of its own, one at a
// time. Request() asks for a rebuild; requests made while one runs make one
// more run after it, however many they are, and since every run reads its
// source afresh it sees each change made before it began. A failed run is
// handed to `onError` (if set) and leaves the index as it was. The
// destructor stops a running rebuild (its writer fails with ErrCancelled)
// and waits for the thread; the index must outlive the rebuilder.
class Rebuilder {
 public:
  Rebuilder(Index& index, Source source, std::function<void(const error::Error&)> onError = {});
  ~Rebuilder();
  Rebuilder(const Rebuilder&) = delete;
  Rebuilder& operator=(const Rebuilder&) = delete;

  void Request();

 private:
  void Run(std::stop_token stop);

  Index& index_;
  const Source source_;
  const std::function<void(const error::Error&)> onError_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool requested_ = false;
  std::jthread thread_;  // last, so that it starts once the rest is there
};

}  // namespace search
