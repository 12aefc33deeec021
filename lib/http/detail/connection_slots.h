#pragma once

// The server's budget of open connections. Each accepted connection holds a
// slot until it is destroyed; when none is free the acceptor stops, and the
// next release starts it again, so excess clients wait in the backlog. It
// also counts the open connections of each client address against a cap,
// and the connections asked to close to free their slots (shed) that have
// not closed yet.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace http::detail {

class ConnectionSlots {
 public:
  // `per_client` 0: no cap per client.
  ConnectionSlots(std::size_t capacity, std::size_t per_client)
      : capacity_(capacity == 0 ? 1 : capacity), per_client_(per_client) {}

  // Before accepting starts.
  void SetCapacity(std::size_t capacity);
  std::size_t Capacity() const;

  // Takes a slot; when none is free, returns false and calls the resume
  // function at the next release.
  bool TryTake();
  // Gives back a slot taken by TryTake that no connection came to hold.
  void Release();
  // Counts one more connection of `client` (its address); false, counting
  // nothing, when that client holds the cap already.
  bool AdmitClient(const std::string& client);
  // Gives back a connection's slot and its count under `client` (empty: not
  // counted); `shed` when it closed because Shedding asked it to.
  void Release(const std::string& client, bool shed);

  // Slots taken, less those of connections being shed.
  std::size_t Held() const;
  // `count` connections are asked to close; each ends as Release(.., true)
  // or, when it need not close after all, Spared().
  void Shedding(std::size_t count);
  void Spared();
  bool AnyShedding() const;
  // Calls the resume function at the next release even though no TryTake
  // failed (accepting waits for descriptors that shed connections free).
  void ResumeAtRelease();

  // Set before accepting starts; cleared (empty) before the server goes away.
  void OnFree(std::function<void()> resume);
  // Waits until every slot is free or the deadline passes; true when all are.
  bool WaitAllFree(std::chrono::steady_clock::time_point deadline);

 private:
  void ReleaseLocked();

  mutable std::mutex mutex_;
  std::condition_variable all_free_;
  std::size_t capacity_;
  const std::size_t per_client_;
  std::size_t used_ = 0;
  std::size_t shedding_ = 0;
  std::unordered_map<std::string, std::size_t> per_client_used_;
  bool waiting_ = false;
  std::function<void()> resume_;
};

}  // namespace http::detail
