#include "lib/http/detail/connection.h"

#include <array>
#include <boost/asio/write.hpp>
#include <chrono>

#include "lib/http/detail/response_writer.h"
#include "lib/http/status.h"

namespace http::detail {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {
constexpr std::size_t kReadChunk = 16 * 1024;
constexpr std::size_t kFileChunk = 64 * 1024;
constexpr std::size_t kLingerBytes = kBodyLimit;
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// An IPv4 peer reached over an IPv6 socket reads as its IPv4 form.
std::string PeerAddressText(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  }
  return address.to_string();
}
}  // namespace

Connection::Connection(asio::ip::tcp::socket socket, const Core& core, WorkerPool& pool,
                       std::atomic<std::size_t>& open_connections)
    : socket_(std::move(socket)),
      core_(core),
      pool_(pool),
      open_connections_(open_connections),
      linger_timer_(socket_.get_executor()) {
  error_code ec;
  const asio::ip::tcp::endpoint peer = socket_.remote_endpoint(ec);
  if (!ec) remote_address_ = PeerAddressText(peer.address());
}

Connection::~Connection() { open_connections_.fetch_sub(1, std::memory_order_relaxed); }

void Connection::Start() {
  error_code ignored;
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  Parse();
}

void Connection::Parse() {
  const auto data = buffer_.data();
  RequestReader::Step step =
      reader_.Feed(std::string_view(static_cast<const char*>(data.data()), data.size()));
  buffer_.consume(step.consumed);
  switch (step.state) {
    case RequestReader::State::kDone:
      Dispatch(reader_.Take());
      return;
    case RequestReader::State::kFailed:
      Fail(reader_.Failure());
      return;
    case RequestReader::State::kNeedMore:
      if (!continue_sent_ && reader_.WantsContinue()) {
        continue_sent_ = true;
        asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                          [self = shared_from_this()](error_code ec, std::size_t) {
                            if (!ec) self->Read();
                          });
        return;
      }
      Read();
      return;
  }
}

void Connection::Read() {
  socket_.async_read_some(buffer_.prepare(kReadChunk),
                          [self = shared_from_this()](error_code ec, std::size_t n) {
                            if (ec) {
                              // The client went away; a request it cut short still gets its 400.
                              if (ec == asio::error::eof && self->reader_.CutShort()) {
                                self->Fail(NewError(400));
                              }
                              return;
                            }
                            self->buffer_.commit(n);
                            self->Parse();
                          });
}

void Connection::Dispatch(Request request) {
  continue_sent_ = false;
  request.remote_address = remote_address_;
  pool_.Submit([self = shared_from_this(), request = std::move(request)]() mutable {
    self->version_ = request.version;
    self->response_ = self->core_.Handle(request);
    self->close_ = self->response_.close || !request.keep_alive;
    self->Write();
  });
}

void Connection::Fail(error::Error failure) {
  pool_.Submit([self = shared_from_this(), failure = std::move(failure)] {
    self->version_ = 11;
    self->response_ = self->core_.HandleReadFailure(failure);
    self->close_ = true;
    self->Write();
  });
}

void Connection::Write() {
  head_ = SerializeHead(response_, version_, close_);
  const bool body = !response_.omit_body && !StatusHasNoBody(response_.status);
  auto done = [self = shared_from_this()](error_code ec, std::size_t) {
    if (ec) return;
    self->OnWritten();
  };
  if (body && response_.file && !response_.file->Contents()) {
    file_offset_ = 0;
    asio::async_write(socket_, asio::buffer(head_), [self = shared_from_this()](error_code ec, std::size_t) {
      if (!ec) self->WriteFileChunk();
    });
    return;
  }
  std::string_view payload;
  if (body) payload = response_.file ? std::string_view(*response_.file->Contents()) : response_.body;
  std::array<asio::const_buffer, 2> buffers = {asio::buffer(head_),
                                               asio::buffer(payload.data(), payload.size())};
  asio::async_write(socket_, buffers, std::move(done));
}

void Connection::WriteFileChunk() {
  const std::uint64_t size = response_.file->Size();
  if (file_offset_ >= size) {
    OnWritten();
    return;
  }
  chunk_.resize(kFileChunk);
  long n = response_.file->Read(file_offset_, chunk_.data(), chunk_.size());
  if (n <= 0) {
    // The file shrank or failed under us: the promised length cannot be kept.
    error_code ignored;
    socket_.close(ignored);
    return;
  }
  file_offset_ += static_cast<std::uint64_t>(n);
  asio::async_write(socket_, asio::buffer(chunk_.data(), static_cast<std::size_t>(n)),
                    [self = shared_from_this()](error_code ec, std::size_t) {
                      if (!ec) self->WriteFileChunk();
                    });
}

void Connection::OnWritten() {
  response_ = Response();
  if (close_) {
    Linger();
    return;
  }
  Parse();
}

// Closing right after the answer would reset the connection while the client
// still sends (an oversized body, say) and could destroy the answer in
// flight, so stop sending and drain what arrives, within bounds.
void Connection::Linger() {
  error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  linger_timer_.expires_after(kLingerTime);
  linger_timer_.async_wait([self = shared_from_this()](error_code ec) {
    if (ec) return;
    error_code ignored;
    self->socket_.close(ignored);
  });
  buffer_.clear();
  file_offset_ = 0;
  struct Drain {
    std::shared_ptr<Connection> self;
    void operator()(error_code ec, std::size_t n) {
      self->file_offset_ += n;
      if (ec || self->file_offset_ > kLingerBytes) {
        self->linger_timer_.cancel();
        error_code ignored;
        self->socket_.close(ignored);
        return;
      }
      self->buffer_.clear();
      self->socket_.async_read_some(self->buffer_.prepare(kReadChunk), std::move(*this));
    }
  };
  socket_.async_read_some(buffer_.prepare(kReadChunk), Drain{shared_from_this()});
}

}  // namespace http::detail
