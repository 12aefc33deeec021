#include "lib/http/detail/connection.h"

#include <sys/sendfile.h>
#include <sys/socket.h>

#include <array>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <chrono>
#include <optional>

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
}  // namespace

Connection::Connection(asio::ip::tcp::socket socket, const Core& core, WorkerPool& pool, const Limits& limits,
                       std::shared_ptr<ConnectionSlots> slots, std::string peer_address,
                       std::string counted_client)
    : socket_(std::move(socket)),
      reader_(&limits.large_bodies),
      core_(core),
      pool_(pool),
      limits_(limits),
      slots_(std::move(slots)),
      remote_address_(std::move(peer_address)),
      counted_client_(std::move(counted_client)),
      idle_since_(std::make_shared<IdleSince>(0)),
      linger_timer_(socket_.get_executor()),
      deadline_(socket_.get_executor()) {}

Connection::~Connection() {
  idle_since_->store(0, std::memory_order_relaxed);
  slots_->Release(counted_client_, shed_);
}

void Connection::Start() {
  error_code ignored;
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  // sendfile must not block the I/O thread (see SendHeadAndFile).
  socket_.native_non_blocking(true, ignored);
  Parse();
}

void Connection::Stop() {
  stopping_ = true;
  if (waiting_ == Wait::kFirstRequest || waiting_ == Wait::kNextRequest) {
    Disarm();
    error_code ignored;
    socket_.close(ignored);
  }
}

void Connection::Shed(std::int64_t since) {
  if (since == 0 || since != idle_since_->load(std::memory_order_relaxed) || shed_) {
    slots_->Spared();
    return;
  }
  shed_ = true;
  Disarm();
  error_code ignored;
  socket_.close(ignored);
}

// Marks the start of a wait for a request head; a head begun keeps the mark
// of the wait it ends, so that time without a whole request counts.
void Connection::SetIdle(bool waiting_for_head) {
  if (!waiting_for_head) {
    idle_since_->store(0, std::memory_order_relaxed);
  } else if (idle_since_->load(std::memory_order_relaxed) == 0) {
    const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    idle_since_->store(now == 0 ? 1 : now, std::memory_order_relaxed);
  }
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
      WatchRead();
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

// Picks the deadline for the read about to start; a running one stays.
void Connection::WatchRead() {
  SetIdle(!reader_.HeaderDone());
  if (reader_.HeaderDone()) {
    if (waiting_ != Wait::kBody) Arm(Wait::kBody, reader_.BodyTimeout(limits_.body_timeout));
  } else if (reader_.CutShort()) {
    // The first request's headers are due within the limit from the start.
    if (waiting_ == Wait::kFirstRequest) {
      waiting_ = Wait::kHeaders;
    } else if (waiting_ != Wait::kHeaders) {
      Arm(Wait::kHeaders, limits_.header_timeout);
    }
  } else if (!served_one_) {
    if (waiting_ != Wait::kFirstRequest) Arm(Wait::kFirstRequest, limits_.header_timeout);
  } else if (waiting_ != Wait::kNextRequest) {
    Arm(Wait::kNextRequest, limits_.idle_timeout);
  }
}

void Connection::Arm(Wait what, std::chrono::milliseconds limit) {
  waiting_ = what;
  const unsigned generation = ++deadline_generation_;
  deadline_.expires_after(limit);
  // A weak reference: a pending deadline must not keep a finished connection open.
  deadline_.async_wait([weak = weak_from_this(), generation](error_code ec) {
    std::shared_ptr<Connection> self = weak.lock();
    if (!self || ec || generation != self->deadline_generation_) return;
    self->OnDeadline();
  });
}

void Connection::Disarm() {
  waiting_ = Wait::kNothing;
  ++deadline_generation_;
  deadline_.cancel();
}

void Connection::OnDeadline() {
  const Wait what = waiting_;
  waiting_ = Wait::kNothing;
  error_code ignored;
  if (what == Wait::kHeaders || what == Wait::kBody) {
    // A request too slow to arrive gets its 408; what it still sends is drained.
    reading_stopped_ = true;
    socket_.cancel(ignored);
    Fail(NewError(status::kRequestTimeout));
    return;
  }
  // Nothing begun, or an answer the client does not take: nobody to tell.
  socket_.close(ignored);
}

void Connection::Read() {
  socket_.async_read_some(buffer_.prepare(kReadChunk),
                          [self = shared_from_this()](error_code ec, std::size_t n) {
                            // An error is the client gone (a request it cut short
                            // included: nobody would read an answer) or the deadline.
                            if (ec || self->reading_stopped_) return;
                            self->buffer_.commit(n);
                            self->Parse();
                          });
}

// The handler runs on a worker; the answer is written from the connection's
// I/O thread. Each io_context is run by exactly one thread, so its executor is
// the connection's strand: posting Write() there keeps every socket and timer
// operation on that thread, and the post orders the worker's stores to
// response_, version_ and close_ before Write() reads them. While the worker
// runs, no read, write or deadline of this connection is pending that could
// touch those members.
//
// The registrations' kept parts get the request on this thread before any
// worker: an answer they give is written at once, without either hand-off.
void Connection::Dispatch(Request request) {
  Disarm();
  SetIdle(false);
  served_one_ = true;
  continue_sent_ = false;
  request.remote_address = remote_address_;
  if (std::optional<Response> answer = core_.HandleKept(request)) {
    version_ = request.version;
    response_ = std::move(*answer);
    close_ = response_.close || !request.keep_alive;
    Write();
    return;
  }
  pool_.Submit([self = shared_from_this(), request = std::move(request)]() mutable {
    self->version_ = request.version;
    self->response_ = self->core_.Handle(request);
    self->close_ = self->response_.close || !request.keep_alive;
    asio::post(self->socket_.get_executor(), [self] { self->Write(); });
  });
}

void Connection::Fail(error::Error failure) {
  Disarm();
  SetIdle(false);
  pool_.Submit([self = shared_from_this(), failure = std::move(failure)] {
    self->version_ = 11;
    self->response_ = self->core_.HandleReadFailure(failure);
    self->close_ = true;
    asio::post(self->socket_.get_executor(), [self] { self->Write(); });
  });
}

void Connection::Write() {
  Arm(Wait::kWrite, limits_.write_timeout);
  if (stopping_) close_ = true;
  head_ = SerializeHead(response_, version_, close_);
  const bool body = !response_.omit_body && !StatusHasNoBody(response_.status);
  if (const int fd = body ? SendfileDescriptor() : -1; fd >= 0) {
    file_offset_ = 0;
    head_sent_ = 0;
    SendHeadAndFile(fd);
    return;
  }
  std::string_view payload;
  if (body) payload = response_.file ? std::string_view(*response_.file->Contents()) : response_.MemoryBody();
  std::array<asio::const_buffer, 2> buffers = {asio::buffer(head_),
                                               asio::buffer(payload.data(), payload.size())};
  asio::async_write(socket_, buffers, [self = shared_from_this()](error_code ec, std::size_t) {
    if (!ec) self->OnWritten();
  });
}

// Large files (those not held in memory) and large shared bodies (held in
// a sealed in-memory file) go from their file to the socket by sendfile, so
// their bytes are never copied through this process. A file held in memory
// goes from memory: its descriptor may since show other bytes.
int Connection::SendfileDescriptor() const {
  if (response_.file) return response_.file->Contents() ? -1 : response_.file->Descriptor();
  return response_.shared_body ? response_.shared_body->Descriptor() : -1;
}

// The head goes first with MSG_MORE, so that it leaves in one segment with
// the body's start; then the body by sendfile. Both run until the socket is
// full and go on when it is writable again; the write limit counts from the
// last progress.
void Connection::SendHeadAndFile(int fd) {
  const int socket = socket_.native_handle();
  const std::uint64_t size = response_.BodySize();
  bool progressed = false;
  while (true) {
    ssize_t n;
    const bool head = head_sent_ < head_.size();
    if (head) {
      n = ::send(socket, head_.data() + head_sent_, head_.size() - head_sent_,
                 MSG_MORE | MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) head_sent_ += static_cast<std::size_t>(n);
    } else if (file_offset_ < size) {
      off_t offset = static_cast<off_t>(file_offset_);
      n = ::sendfile(socket, fd, &offset, static_cast<std::size_t>(size - file_offset_));
      if (n > 0) file_offset_ += static_cast<std::uint64_t>(n);
    } else {
      // Posted, never called from here: Write() may run inside Dispatch(),
      // and pipelined answers must not nest on the stack.
      asio::post(socket_.get_executor(), [self = shared_from_this()] { self->OnWritten(); });
      return;
    }
    if (n > 0) {
      progressed = true;
      continue;
    }
    if (n == 0) break;  // the file shrank under us: the promised length cannot be kept
    if (errno == EINTR) continue;
    if (!head && (errno == EINVAL || errno == ENOSYS)) {
      WriteBodyRest();  // a file sendfile cannot read from
      return;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;  // the client is gone
    if (progressed) Arm(Wait::kWrite, limits_.write_timeout);
    socket_.async_wait(asio::ip::tcp::socket::wait_write, [self = shared_from_this(), fd](error_code ec) {
      if (!ec) self->SendHeadAndFile(fd);
    });
    return;
  }
  error_code ignored;
  socket_.close(ignored);
}

// The body from file_offset_ on, written from memory or read in chunks.
void Connection::WriteBodyRest() {
  if (response_.file) {
    WriteFileChunk();
    return;
  }
  const std::string_view rest = response_.MemoryBody().substr(static_cast<std::size_t>(file_offset_));
  asio::async_write(socket_, asio::buffer(rest.data(), rest.size()),
                    [self = shared_from_this()](error_code ec, std::size_t) {
                      if (!ec) self->OnWritten();
                    });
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
  Arm(Wait::kWrite, limits_.write_timeout);
  asio::async_write(socket_, asio::buffer(chunk_.data(), static_cast<std::size_t>(n)),
                    [self = shared_from_this()](error_code ec, std::size_t) {
                      if (!ec) self->WriteFileChunk();
                    });
}

void Connection::OnWritten() {
  Disarm();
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
