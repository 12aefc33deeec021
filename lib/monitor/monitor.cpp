#include "lib/monitor/monitor.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "lib/monitor/sampler.h"

namespace monitor {

struct Monitor::State {
  explicit State(std::chrono::milliseconds every)
      : interval(every > every.zero() ? every : kDefaultInterval) {}

  // Stores under `mu`, so that Snapshot (which also locks) sees whole samples,
  // while Latest reads each atomic on its own.
  void Publish(const Sample& s) {
    std::lock_guard lock(mu);
    process_cpu.store(s.process.cpu, std::memory_order_relaxed);
    process_ram.store(s.process.ram, std::memory_order_relaxed);
    process_conns.store(s.process.conns, std::memory_order_relaxed);
    host_cpu.store(s.host.cpu, std::memory_order_relaxed);
    host_ram.store(s.host.ram, std::memory_order_relaxed);
    host_total_ram.store(s.host.total_ram, std::memory_order_relaxed);
    host_load_avg.store(s.host.load_avg, std::memory_order_relaxed);
    host_conns.store(s.host.conns, std::memory_order_relaxed);
    samples.fetch_add(1, std::memory_order_release);
  }

  Sample Load() const {
    Sample s;
    s.process.cpu = process_cpu.load(std::memory_order_relaxed);
    s.process.ram = process_ram.load(std::memory_order_relaxed);
    s.process.conns = process_conns.load(std::memory_order_relaxed);
    s.host.cpu = host_cpu.load(std::memory_order_relaxed);
    s.host.ram = host_ram.load(std::memory_order_relaxed);
    s.host.total_ram = host_total_ram.load(std::memory_order_relaxed);
    s.host.load_avg = host_load_avg.load(std::memory_order_relaxed);
    s.host.conns = host_conns.load(std::memory_order_relaxed);
    return s;
  }

  // Samples on a fixed cadence until stopped; the stop request notifies
  // `wake`, so shutdown never waits out an interval.
  void Run(std::stop_token stop) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point next = Clock::now() + interval;
    while (true) {
      {
        std::unique_lock lock(mu);
        wake.wait_until(lock, stop, next, [] { return false; });
      }
      if (stop.stop_requested()) return;
      Publish(sampler.Take());
      // A sample that overran its interval does not cause a burst of catch-ups.
      next += interval;
      if (Clock::time_point now = Clock::now(); next < now) next = now + interval;
    }
  }

  const std::chrono::milliseconds interval;
  Sampler sampler;  // used by the sampling thread only (and by the constructor before it starts)

  std::atomic<double> process_cpu{0};
  std::atomic<std::uint64_t> process_ram{0};
  std::atomic<std::uint64_t> process_conns{0};
  std::atomic<double> host_cpu{0};
  std::atomic<std::uint64_t> host_ram{0};
  std::atomic<std::uint64_t> host_total_ram{0};
  std::atomic<double> host_load_avg{0};
  std::atomic<std::uint64_t> host_conns{0};
  std::atomic<std::uint64_t> samples{0};

  mutable std::mutex mu;
  std::condition_variable_any wake;
  // Last member: destroyed first, which requests stop and joins before the
  // state it uses goes away.
  std::jthread thread;
};

Monitor::Monitor(std::chrono::milliseconds interval) : state_(std::make_unique<State>(interval)) {
  state_->Publish(state_->sampler.Take());
  state_->thread =
      std::jthread([state = state_.get()](std::stop_token stop) { state->Run(std::move(stop)); });
}

Monitor::~Monitor() = default;

Sample Monitor::Latest() const { return state_->Load(); }

Sample Monitor::Snapshot() const {
  std::lock_guard lock(state_->mu);
  return state_->Load();
}

std::string Monitor::Json() const { return monitor::Json(Snapshot()); }

std::uint64_t Monitor::SampleCount() const { return state_->samples.load(std::memory_order_acquire); }

}  // namespace monitor
