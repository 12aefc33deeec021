#pragma once

#include <chrono>
#include <thread>

namespace app {

// Keeps the process's resident memory near what it uses. glibc's malloc
// gives each thread that contends a heap (arena) of its own and returns
// freed memory from the middle of a heap to the system only when asked, so
// after a burst of connections the freed pages would stay resident. Fewer
// arenas and a periodic trim hand them back.
class MemoryKeeper {
 public:
  // Limits the arenas; call before any thread starts. `trimEvery` is how
  // often freed memory is returned (zero: never).
  explicit MemoryKeeper(std::chrono::milliseconds trimEvery = std::chrono::seconds(5));
  MemoryKeeper(const MemoryKeeper&) = delete;
  MemoryKeeper& operator=(const MemoryKeeper&) = delete;
  ~MemoryKeeper();  // stops the trimming thread

 private:
  std::jthread trimmer_;
};

}  // namespace app
