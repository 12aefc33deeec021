/*
 * Runs submitted tasks on a set of threads that grows when queued work stalls and shrinks when
 * extra threads sit idle. Submit queues a task and wakes a worker; WorkerLoop takes tasks under
 * the mutex and runs them outside it; MonitorLoop watches a non-empty queue, adds workers and
 * joins those that left. One mutex guards the queue, the thread lists and the counters. Once
 * stopping_ is set, no task is accepted or taken.
 */
#include "lib/http/detail/worker_pool.h"

#include <sched.h>

#include <chrono>

namespace http::detail {

namespace {
constexpr auto kStallCheck = std::chrono::milliseconds(5);
constexpr auto kIdleExit = std::chrono::seconds(10);
}  // namespace

std::size_t UsableCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int n = CPU_COUNT(&set);
  return n > 0 ? static_cast<std::size_t>(n) : 1;
}

WorkerPool::WorkerPool(std::size_t min_threads, std::size_t max_threads)
    : max_threads_(max_threads < min_threads ? min_threads : max_threads) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < (min_threads ? min_threads : 1); ++i) StartWorkerLocked(true);
  monitor_ = std::thread([this] { MonitorLoop(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  work_ready_.notify_all();
  monitor_wake_.notify_all();
  // The monitor goes first: it adds workers and joins finished ones, so afterwards both lists can
  // be emptied for good.
  monitor_.join();
  std::list<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.splice(threads.end(), threads_);
    threads.splice(threads.end(), finished_);
  }
  // Joined without the mutex, which a worker needs to leave its loop.
  for (std::thread& t : threads) t.join();
}

void WorkerPool::Submit(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(task));
    if (queue_.size() == 1) monitor_wake_.notify_one();
  }
  work_ready_.notify_one();
}

bool WorkerPool::StopIfIdle() {
  {
    std::lock_guard lock(mutex_);
    if (running_ > 0) return false;
    stopping_ = true;
    queue_.clear();
  }
  work_ready_.notify_all();
  monitor_wake_.notify_all();
  return true;
}

void WorkerPool::StartWorkerLocked(bool permanent) {
  threads_.emplace_back();
  // The list node exists before the thread, so the worker can be handed its own position; the
  // caller's lock keeps it from using that before the assignment is done.
  auto self = std::prev(threads_.end());
  *self = std::thread([this, self, permanent] { WorkerLoop(self, permanent); });
}

void WorkerPool::WorkerLoop(std::list<std::thread>::iterator self, bool permanent) {
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    bool woke = work_ready_.wait_for(lock, kIdleExit, [&] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) return;
    if (!woke) {
      if (permanent) continue;
      // An extra worker without work leaves; the monitor joins it.
      finished_.splice(finished_.end(), threads_, self);
      return;
    }
    Task task = std::move(queue_.front());
    queue_.pop_front();
    ++started_tasks_;
    ++running_;
    lock.unlock();
    task();
    // Frees what the task captured while the mutex is released and the task still counts as
    // running.
    task = nullptr;
    lock.lock();
    --running_;
  }
}

void WorkerPool::MonitorLoop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    for (std::thread& t : finished_) t.join();
    finished_.clear();
    monitor_wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    // The count only grows, so an equal value after the wait means no task was taken in between.
    std::uint64_t before = started_tasks_;
    monitor_wake_.wait_for(lock, kStallCheck, [&] { return stopping_; });
    if (stopping_) return;
    // Work waited a whole check interval and no worker took any: all are blocked.
    if (!queue_.empty() && started_tasks_ == before && idle_ == 0 && threads_.size() < max_threads_) {
      StartWorkerLocked(false);
    }
  }
}

}  // namespace http::detail
