#include "lib/http/detail/server.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "lib/http/detail/connection.h"
#include "lib/http/detail/connection_slots.h"
#include "lib/http/detail/worker_pool.h"

namespace http::detail {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;

// Accept failures that pass (descriptor or memory shortage, a client that
// gave up while queued): wait a little and accept again.
bool Transient(const error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
         ec == asio::error::interrupted || ec == asio::error::try_again || ec.value() == ENFILE ||
         ec.value() == EPROTO || ec.value() == EPERM;
}

error::Error ListenError(std::string_view address, std::string_view what, const error_code& ec) {
  return error::Error("listen tcp4 " + std::string(address) + ": " + std::string(what) + ec.message());
}

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal port up to 65535 or a service name; the resolver would take
// " 8080" or "70000" (cut to 16 bits) where a listener must refuse them.
bool ValidPort(std::string_view port) {
  if (port.empty()) return false;
  if (AllDigits(port)) return port.size() <= 5 && std::stoi(std::string(port)) <= 65535;
  return std::all_of(port.begin(), port.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
  });
}

// Every connection costs a descriptor; the usual soft limit of 1,024 would
// cap the server far below its connection limit.
void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);  // refused (an unlimited hard limit, say): keep the soft one
}

constexpr auto kAcceptPause = std::chrono::milliseconds(50);

}  // namespace

struct Server::Impl {
  Impl(std::shared_ptr<const Core> c, const Limits& l)
      : core(std::move(c)), limits(l), slots(std::make_shared<ConnectionSlots>(l.max_connections)) {}

  void Accept();
  void OnAcceptFailure(const error_code& ec);
  void Finish(std::optional<error::Error> failure);
  void Track(const std::shared_ptr<Connection>& connection, asio::io_context& context);
  void StopAccepting();
  void StopConnections();
  // Stops the I/O threads: nothing more is read, written or dispatched.
  void StopIo();
  // Destroys the workers (joining them), the acceptor and the I/O contexts.
  void Release();

  std::shared_ptr<const Core> core;
  const Limits limits;
  std::shared_ptr<ConnectionSlots> slots;
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::vector<WorkGuard> guards;
  std::vector<std::thread> threads;
  std::unique_ptr<WorkerPool> pool;
  std::optional<tcp::acceptor> acceptor;
  std::optional<asio::steady_timer> retry_timer;
  std::size_t next_context = 0;
  bool accepting = true;  // on the first context's thread

  // Every connection, so that a graceful stop can reach the idle ones.
  struct Tracked {
    std::weak_ptr<Connection> connection;
    asio::io_context* context;
  };
  std::mutex tracked_mutex;
  std::vector<Tracked> tracked;
  std::size_t prune_at = 64;

  std::mutex mutex;
  std::condition_variable finished_cv;
  bool finished = false;
  std::optional<error::Error> failure;
  bool stopped = false;
};

void Server::Impl::Accept() {
  if (!accepting) return;
  // With every slot taken, the next closing connection calls Accept again.
  if (!slots->TryTake()) return;
  asio::io_context& target = *contexts[next_context];
  next_context = (next_context + 1) % contexts.size();
  try {
    acceptor->async_accept(target, [this, &target](error_code ec, tcp::socket socket) {
      if (ec || !accepting) {
        slots->Release();
        if (ec && accepting) OnAcceptFailure(ec);
        return;
      }
      try {
        auto connection = std::make_shared<Connection>(std::move(socket), *core, *pool, limits, slots);
        Track(connection, target);
        asio::post(target, [connection] { connection->Start(); });
      } catch (...) {
        slots->Release();  // out of memory: this client is dropped, the next one tried
      }
      Accept();
    });
  } catch (...) {
    // Starting an accept can run out of memory or descriptors as well; the
    // chain of accepts must not end with it.
    slots->Release();
    OnAcceptFailure(asio::error::no_memory);
  }
}

void Server::Impl::OnAcceptFailure(const error_code& ec) {
  if (!Transient(ec)) {
    Finish(error::Error("accept tcp4: " + ec.message()));
    return;
  }
  retry_timer->expires_after(kAcceptPause);
  retry_timer->async_wait([this](error_code wait_ec) {
    if (!wait_ec) Accept();
  });
}

void Server::Impl::Track(const std::shared_ptr<Connection>& connection, asio::io_context& context) {
  std::lock_guard lock(tracked_mutex);
  if (tracked.size() >= prune_at) {
    std::erase_if(tracked, [](const Tracked& t) { return t.connection.expired(); });
    prune_at = std::max<std::size_t>(64, tracked.size() * 2);
  }
  tracked.push_back({connection, &context});
}

void Server::Impl::StopAccepting() {
  if (threads.empty()) return;  // never started
  std::promise<void> closed;
  asio::post(*contexts.front(), [this, &closed] {
    accepting = false;
    slots->OnFree({});
    error_code ignored;
    retry_timer->cancel();
    acceptor->close(ignored);
    closed.set_value();
  });
  closed.get_future().wait();
}

void Server::Impl::StopConnections() {
  std::lock_guard lock(tracked_mutex);
  for (const Tracked& t : tracked) {
    if (std::shared_ptr<Connection> connection = t.connection.lock()) {
      asio::post(*t.context, [connection] { connection->Stop(); });
    }
  }
  tracked.clear();
}

void Server::Impl::StopIo() {
  Finish(std::nullopt);
  slots->OnFree({});
  for (auto& context : contexts) context->stop();
  for (std::thread& t : threads) t.join();
  threads.clear();
}

void Server::Impl::Release() {
  pool.reset();
  guards.clear();
  retry_timer.reset();
  acceptor.reset();
  contexts.clear();  // drops the connections still open with their sockets
}

void Server::Impl::Finish(std::optional<error::Error> why) {
  std::lock_guard lock(mutex);
  if (finished) return;
  finished = true;
  failure = std::move(why);
  finished_cv.notify_all();
}

Server::Server(std::shared_ptr<const Core> core, const Limits& limits)
    : impl_(std::make_unique<Impl>(std::move(core), limits)) {}

Server::~Server() {
  Shutdown();
  // A worker still runs a handler that refers to all of this; see Shutdown(grace).
  if (abandoned_) (void)impl_.release();
}

error::Expected<int> Server::Start(std::string_view address) {
  std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos)
    return error::Fail("listen tcp4 " + std::string(address) + ": missing port in address");
  std::string host(address.substr(0, colon));
  std::string port(address.substr(colon + 1));
  if (port.empty()) port = "0";  // the system picks a free port
  if (!ValidPort(port)) return error::Fail("listen tcp4 " + std::string(address) + ": unknown port");

  const std::size_t cpus = UsableCpuCount();
  for (std::size_t i = 0; i < cpus; ++i) {
    impl_->contexts.push_back(std::make_unique<asio::io_context>(1));
    // Makes the context's reactor (and its descriptors) now: made lazily by
    // the first accept onto it, it could fail when descriptors are short.
    tcp::socket warm_up(*impl_->contexts.back());
  }
  asio::io_context& first = *impl_->contexts.front();

  error_code ec;
  tcp::resolver resolver(first);
  auto flags = tcp::resolver::passive;
  if (AllDigits(port)) {
    flags |= tcp::resolver::numeric_service;
  }
  auto results = resolver.resolve(tcp::v4(), host.empty() ? std::string("0.0.0.0") : host, port, flags, ec);
  if (ec || results.empty()) return std::unexpected(ListenError(address, "lookup: ", ec));
  tcp::endpoint endpoint = results.begin()->endpoint();

  tcp::acceptor& acceptor = impl_->acceptor.emplace(first);
  if (acceptor.open(tcp::v4(), ec); ec) return std::unexpected(ListenError(address, "socket: ", ec));
  acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (acceptor.bind(endpoint, ec); ec) return std::unexpected(ListenError(address, "bind: ", ec));
  if (acceptor.listen(asio::socket_base::max_listen_connections, ec); ec) {
    return std::unexpected(ListenError(address, "listen: ", ec));
  }
  const int bound_port = acceptor.local_endpoint(ec).port();
  impl_->retry_timer.emplace(first);
  RaiseOpenFileLimit();
  impl_->slots->OnFree([impl = impl_.get(), &first] { asio::post(first, [impl] { impl->Accept(); }); });

  impl_->pool = std::make_unique<WorkerPool>(cpus, std::max<std::size_t>(1024, cpus * 16));
  for (auto& context : impl_->contexts) impl_->guards.push_back(asio::make_work_guard(*context));
  impl_->Accept();
  for (auto& context : impl_->contexts) {
    impl_->threads.emplace_back([&io = *context] {
      while (true) {
        try {
          io.run();
          return;
        } catch (...) {
          // A failure thrown out of one connection's step must not stop the others.
        }
      }
    });
  }
  return bound_port;
}

error::Expected<void> Server::Wait() {
  std::unique_lock lock(impl_->mutex);
  impl_->finished_cv.wait(lock, [&] { return impl_->finished; });
  if (impl_->failure) return std::unexpected(*impl_->failure);
  return {};
}

void Server::Shutdown() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopped) return;
    impl_->stopped = true;
  }
  impl_->StopIo();
  impl_->Release();
}

bool Server::Shutdown(std::chrono::milliseconds grace) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopped) return !abandoned_;
    impl_->stopped = true;
  }
  // Accepting ends before the connections are told, so that none is missed.
  impl_->StopAccepting();
  impl_->StopConnections();
  impl_->slots->WaitAllFree(deadline);
  // Past the grace, connections still reading a request or writing an
  // answer just close; only a handler still running makes the stop unclean,
  // since it goes on using what the server and the application hold.
  impl_->StopIo();
  if (impl_->pool && !impl_->pool->StopIfIdle()) {
    abandoned_ = true;
    return false;
  }
  impl_->Release();
  return true;
}

}  // namespace http::detail
