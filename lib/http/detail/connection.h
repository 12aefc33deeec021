#pragma once

// One client connection: reads requests on its I/O thread, hands each to the
// worker pool, writes the answer and reads the next (keep-alive, pipelined
// requests answered in order). Included only by the server's sources.

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/http/detail/core.h"
#include "lib/http/detail/request_reader.h"
#include "lib/http/detail/worker_pool.h"

namespace http::detail {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(boost::asio::ip::tcp::socket socket, const Core& core, WorkerPool& pool,
             std::atomic<std::size_t>& open_connections);
  ~Connection();

  void Start();

 private:
  void Parse();
  void Read();
  void Dispatch(Request request);
  void Fail(error::Error failure);
  void Write();
  void WriteFileChunk();
  void OnWritten();
  void Linger();

  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
  RequestReader reader_;
  const Core& core_;
  WorkerPool& pool_;
  std::atomic<std::size_t>& open_connections_;
  std::string remote_address_;  // the peer's IP address, read once

  Response response_;
  std::string head_;
  unsigned version_ = 11;
  bool close_ = false;
  bool continue_sent_ = false;
  std::uint64_t file_offset_ = 0;
  std::vector<char> chunk_;
  boost::asio::steady_timer linger_timer_;
};

}  // namespace http::detail
