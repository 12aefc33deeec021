#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace http::detail {

// The number of CPUs this process may run on (its affinity mask), at least 1:
// the server sizes its I/O threads and the pool's minimum from it.
std::size_t UsableCpuCount();

// WorkerPool runs request handlers off the I/O threads. It keeps
// `min_threads` workers and, when queued work makes no progress for a few
// milliseconds (every worker blocked, say on a slow mail server), adds
// workers up to `max_threads`; a worker beyond the minimum leaves after ten
// seconds without work. The destructor finishes running tasks, drops the
// queued ones and joins every thread.
class WorkerPool {
 public:
  using Task = std::move_only_function<void()>;

  WorkerPool(std::size_t min_threads, std::size_t max_threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Submit(Task task);
  // When no task is running: drops the queued ones, takes no more and
  // returns true, so that destruction joins idle workers only. Otherwise
  // changes nothing and returns false.
  bool StopIfIdle();

 private:
  void StartWorkerLocked(bool permanent);
  void WorkerLoop(std::list<std::thread>::iterator self, bool permanent);
  void MonitorLoop();

  const std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable monitor_wake_;
  std::deque<Task> queue_;
  std::list<std::thread> threads_;
  std::list<std::thread> finished_;  // extra workers that left, joined by the monitor
  std::size_t idle_ = 0;
  std::uint64_t started_tasks_ = 0;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::thread monitor_;
};

}  // namespace http::detail
