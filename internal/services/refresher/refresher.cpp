#include "internal/services/refresher/refresher.h"

#include <utility>

namespace refresher {

refresher::refresher(std::size_t capacity) : capacity(capacity), thread([this] { Run(); }) {}

refresher::~refresher() {
  std::deque<std::move_only_function<void()>> dropped;
  {
    std::lock_guard guard(mutex);
    stopping = true;
    dropped.swap(queue);
  }
  ready.notify_all();
  thread.join();
}

bool refresher::Post(std::move_only_function<void()> work) {
  {
    std::lock_guard guard(mutex);
    if (stopping || queue.size() >= capacity) return false;
    queue.push_back(std::move(work));
  }
  ready.notify_one();
  return true;
}

void refresher::Run() {
  std::unique_lock lock(mutex);
  while (true) {
    ready.wait(lock, [this] { return stopping || !queue.empty(); });
    if (stopping) return;
    std::move_only_function<void()> work = std::move(queue.front());
    queue.pop_front();
    lock.unlock();
    // Renewing a page is best effort: a failure leaves the old page in place.
    try {
      work();
    } catch (...) {
    }
    work = nullptr;  // what it held goes before the lock is taken again
    lock.lock();
  }
}

std::unique_ptr<interfaces::IRefresher> Init() { return std::make_unique<refresher>(256); }

}  // namespace refresher
