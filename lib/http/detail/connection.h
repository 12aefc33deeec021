#pragma once

// One client connection: reads requests on its I/O thread, hands each to the
// worker pool, writes the answer and reads the next (keep-alive, pipelined
// requests answered in order). One deadline at a time bounds what the client
// owes: its headers, its body, its next request or taking in an answer.
// Included only by the server's sources.

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/http/detail/connection_slots.h"
#include "lib/http/detail/core.h"
#include "lib/http/detail/request_reader.h"
#include "lib/http/detail/worker_pool.h"
#include "lib/http/limits.h"

namespace http::detail {

// Since when a connection has waited for a request head (steady clock
// ticks), 0 while it waits for none: it has a request read, handled or
// answered, or is gone. Written on the connection's I/O thread, read by the
// server's acceptor to choose the connections to shed.
using IdleSince = std::atomic<std::int64_t>;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // Holds one of `slots` (taken by the caller) until it is destroyed, and a
  // count under `counted_client` (empty: none) taken by AdmitClient.
  // `peer_address` is the peer's IP address.
  Connection(boost::asio::ip::tcp::socket socket, const Core& core, WorkerPool& pool, const Limits& limits,
             std::shared_ptr<ConnectionSlots> slots, std::string peer_address, std::string counted_client);
  ~Connection();

  void Start();
  // The server stops: a connection waiting for a request closes now; one
  // with a request under way answers it (with "Connection: close") and then
  // closes. Runs on the connection's I/O thread.
  void Stop();
  // The server is short of connections or descriptors: closes the
  // connection if it still waits for the request head it waited for at
  // `since` (a value read from idle_since()); else tells the slots it is
  // spared. Runs on the connection's I/O thread.
  void Shed(std::int64_t since);
  std::shared_ptr<const IdleSince> idle_since() const { return idle_since_; }

 private:
  // What the running deadline waits for.
  enum class Wait { kNothing, kFirstRequest, kHeaders, kBody, kNextRequest, kWrite };

  void Parse();
  void WatchRead();
  void SetIdle(bool waiting_for_head);
  void Arm(Wait what, std::chrono::milliseconds limit);
  void Disarm();
  void OnDeadline();
  void Read();
  void Dispatch(Request request);
  void Fail(error::Error failure);
  void Write();
  // The body's descriptor when it goes out by sendfile, else -1.
  int SendfileDescriptor() const;
  void SendHeadAndFile(int fd);
  void WriteBodyRest();
  void WriteFileChunk();
  void OnWritten();
  void Linger();

  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
  RequestReader reader_;
  const Core& core_;
  WorkerPool& pool_;
  const Limits& limits_;
  std::shared_ptr<ConnectionSlots> slots_;
  std::string remote_address_;  // the peer's IP address, read once
  std::string counted_client_;
  std::shared_ptr<IdleSince> idle_since_;
  bool shed_ = false;

  Response response_;
  std::string head_;
  unsigned version_ = 11;
  bool close_ = false;
  bool continue_sent_ = false;
  std::uint64_t file_offset_ = 0;
  std::size_t head_sent_ = 0;
  std::vector<char> chunk_;
  boost::asio::steady_timer linger_timer_;
  boost::asio::steady_timer deadline_;
  Wait waiting_ = Wait::kNothing;
  unsigned deadline_generation_ = 0;
  bool served_one_ = false;
  bool reading_stopped_ = false;
  bool stopping_ = false;
};

}  // namespace http::detail
