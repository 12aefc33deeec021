/*
 * A worker thread sleeps until a flag guarded by the mutex is set, clears it and rebuilds, until
 * its stop token ends the loop.
 */
#include "lib/search/rebuilder.h"

namespace search {

Rebuilder::Rebuilder(Index& index, Source source, std::function<void(const error::Error&)> onError)
    : index_(index),
      source_(std::move(source)),
      onError_(std::move(onError)),
      thread_([this](std::stop_token stop) { Run(stop); }) {}

Rebuilder::~Rebuilder() {
  thread_.request_stop();
  thread_.join();
}

void Rebuilder::Request() {
  {
    std::lock_guard lock(mutex_);
    requested_ = true;
  }
  wake_.notify_one();
}

void Rebuilder::Run(std::stop_token stop) {
  while (true) {
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait(lock, stop, [&] { return requested_; })) return;
      // Cleared before the rebuild, so a request arriving during it sets the flag again and gets
      // another run; clearing it afterwards would lose that request.
      requested_ = false;
    }
    if (auto built = index_.Rebuild(source_, stop); !built && !built.error().Is(ErrCancelled) && onError_)
      onError_(built.error());
    if (stop.stop_requested()) return;
  }
}

}  // namespace search
