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

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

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
// cap the server far below its connection limit. Returns the limit then in
// force.
std::size_t RaiseOpenFileLimit() {
  constexpr std::size_t kUnbounded = std::size_t{1} << 30;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return kUnbounded;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // Refused (an unlimited hard limit, say): keep the soft one.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kUnbounded
             ? kUnbounded
             : static_cast<std::size_t>(limit.rlim_cur);
}

// Held open so that, out of descriptors, the acceptor can still take a
// waiting client off the backlog to close it.
int OpenReserveDescriptor() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

// An IPv4 peer reached over an IPv6 socket reads as its IPv4 form.
std::string PeerAddressText(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  }
  return address.to_string();
}

constexpr auto kAcceptPause = std::chrono::milliseconds(50);
// A connection is shed only once it has waited this long for a request head:
// a client just admitted is still sending its first.
constexpr auto kShedMinIdle = std::chrono::milliseconds(200);
// Clients taken off the backlog and closed at once per shortage of
// descriptors that no shed connection relieves.
constexpr int kRefusedAtOnce = 64;

// Above 9/10 of the connection budget or of the descriptors the server is
// under pressure and sheds idle connections down to 7/8, so that shedding
// runs in batches rather than once per accepted client.
bool AbovePressure(std::size_t used, std::size_t total) { return used * 10 > total * 9; }
std::size_t AboveEase(std::size_t used, std::size_t total) {
  const std::size_t ease = total / 8 * 7 + total % 8 * 7 / 8;
  return used > ease ? used - ease : 0;
}

}  // namespace

struct Server::Impl {
  Impl(std::shared_ptr<const Core> c, const Limits& l)
      : core(std::move(c)),
        limits(l),
        slots(std::make_shared<ConnectionSlots>(l.max_connections, l.max_connections_per_client)) {}
  ~Impl() {
    if (reserve_descriptor >= 0) ::close(reserve_descriptor);
  }

  // Fits the connection budget to the open-files limit and sets aside the
  // reserve descriptor; before accepting starts.
  void BudgetDescriptors();
  void Accept();
  // Waits for a client in the backlog, then accepts, or, with `shed` (every
  // slot taken), sheds idle connections to make room for it.
  void WatchBacklog(bool shed);
  bool ClientWaiting();
  void RetryAccept();
  // A client off the backlog becomes a connection unless its address is
  // over the per-client cap.
  void Admit(tcp::socket socket, asio::io_context& target);
  // Asks up to `count` connections that have waited longest for a request
  // head to close, unless some asked earlier are still closing; true when
  // some are closing.
  bool Shed(std::size_t count);
  // How many to shed after accepting descriptor `fd` (0: no pressure).
  std::size_t ShedCount(int fd) const;
  // Out of descriptors with nothing to shed: the clients waiting in the
  // backlog are accepted with the reserve descriptor's room and closed, so
  // they learn at once instead of waiting for a descriptor. False, refusing
  // nobody, when descriptors are free again.
  bool RefuseWaiting();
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
  // On the first context's thread.
  bool accepting = true;
  bool accept_pending = false;
  bool watching_backlog = false;
  // The open-files limit and the reserve descriptor (-1: none).
  std::size_t descriptor_limit = std::size_t{1} << 30;
  int reserve_descriptor = -1;

  // Every connection, so that a graceful stop can reach the idle ones and
  // shedding can find the longest idle.
  struct Tracked {
    std::weak_ptr<Connection> connection;
    asio::io_context* context;
    std::shared_ptr<const IdleSince> idle_since;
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

void Server::Impl::BudgetDescriptors() {
  descriptor_limit = RaiseOpenFileLimit();
  reserve_descriptor = OpenReserveDescriptor();
  // Descriptors are handed out lowest first: the reserve's number is about
  // how many are open now, all of them not connections.
  const std::size_t in_use =
      reserve_descriptor >= 0 ? static_cast<std::size_t>(reserve_descriptor) + 1 : descriptor_limit;
  const std::size_t free = descriptor_limit > in_use ? descriptor_limit - in_use : 0;
  const std::size_t room = free > limits.reserved_descriptors ? free - limits.reserved_descriptors : free / 2;
  slots->SetCapacity(
      std::min(limits.max_connections == 0 ? 1 : limits.max_connections, std::max<std::size_t>(room, 1)));
}

void Server::Impl::Accept() {
  if (!accepting || accept_pending) return;
  // With every slot taken, the next closing connection calls Accept again;
  // a client waiting meanwhile makes idle connections close for it.
  if (!slots->TryTake()) {
    WatchBacklog(true);
    return;
  }
  asio::io_context& target = *contexts[next_context];
  next_context = (next_context + 1) % contexts.size();
  try {
    accept_pending = true;
    acceptor->async_accept(target, [this, &target](error_code ec, tcp::socket socket) {
      accept_pending = false;
      if (ec || !accepting) {
        slots->Release();
        if (ec && accepting) OnAcceptFailure(ec);
        return;
      }
      const int fd = socket.native_handle();
      Admit(std::move(socket), target);
      if (const std::size_t count = ShedCount(fd)) Shed(count);
      Accept();
    });
  } catch (...) {
    // Starting an accept can run out of memory or descriptors as well; the
    // chain of accepts must not end with it.
    accept_pending = false;
    slots->Release();
    OnAcceptFailure(asio::error::no_memory);
  }
}

void Server::Impl::WatchBacklog(bool shed) {
  if (watching_backlog) return;
  watching_backlog = true;
  acceptor->async_wait(tcp::acceptor::wait_read, [this, shed](error_code ec) {
    watching_backlog = false;
    if (ec || !accepting || accept_pending) return;
    if (!shed) {
      Accept();
      return;
    }
    Shed(std::max<std::size_t>(1, AboveEase(slots->Held(), slots->Capacity())));
    // The release of a shed connection resumes accepting; should none close
    // (all busy by now), try again shortly: the backlog stays readable.
    RetryAccept();
  });
}

bool Server::Impl::ClientWaiting() {
  pollfd listening{acceptor->native_handle(), POLLIN, 0};
  return ::poll(&listening, 1, 0) > 0 && (listening.revents & POLLIN) != 0;
}

void Server::Impl::RetryAccept() {
  retry_timer->expires_after(kAcceptPause);
  retry_timer->async_wait([this](error_code wait_ec) {
    if (!wait_ec) Accept();
  });
}

void Server::Impl::Admit(tcp::socket socket, asio::io_context& target) {
  error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) {
    slots->Release();  // gone already
    return;
  }
  std::string address = PeerAddressText(peer.address());
  // The per-client cap counts socket peers; a trusted proxy brings everyone.
  std::string counted = limits.uncapped_peers.Contains(address) ? std::string() : address;
  // Over the cap: closed (as `socket` goes) before anything is read, so a
  // flood from one address costs no reading, parsing or answering.
  if (!counted.empty() && !slots->AdmitClient(counted)) {
    slots->Release();
    return;
  }
  std::shared_ptr<Connection> connection;
  try {
    connection =
        std::make_shared<Connection>(std::move(socket), *core, *pool, limits, slots, address, counted);
  } catch (...) {
    slots->Release(counted, false);  // out of memory: this client is dropped, the next one tried
    return;
  }
  try {
    Track(connection, target);
    asio::post(target, [connection] { connection->Start(); });
  } catch (...) {
    // Out of memory: the connection closes as it goes, giving back its slot.
  }
}

std::size_t Server::Impl::ShedCount(int fd) const {
  const std::size_t by_budget = AboveEase(slots->Held(), slots->Capacity());
  const std::size_t descriptor = fd < 0 ? 0 : static_cast<std::size_t>(fd);
  const std::size_t by_descriptors = AbovePressure(descriptor, descriptor_limit)
                                         ? std::max<std::size_t>(1, AboveEase(descriptor, descriptor_limit))
                                         : 0;
  if (!AbovePressure(slots->Held(), slots->Capacity())) return by_descriptors;
  return std::max({by_budget, by_descriptors, std::size_t{1}});
}

bool Server::Impl::Shed(std::size_t count) {
  if (slots->AnyShedding()) return true;
  struct Candidate {
    std::int64_t since;
    const Tracked* tracked;
  };
  const std::int64_t cutoff = (std::chrono::steady_clock::now() - kShedMinIdle).time_since_epoch().count();
  std::lock_guard lock(tracked_mutex);
  std::vector<Candidate> candidates;
  for (const Tracked& t : tracked) {
    if (const std::int64_t since = t.idle_since->load(std::memory_order_relaxed);
        since != 0 && since <= cutoff) {
      candidates.push_back({since, &t});
    }
  }
  if (candidates.empty() || count == 0) return false;
  const auto older = [](const Candidate& a, const Candidate& b) { return a.since < b.since; };
  if (count < candidates.size()) {
    std::nth_element(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(count),
                     candidates.end(), older);
    candidates.resize(count);
  }
  slots->Shedding(candidates.size());
  for (const Candidate& c : candidates) {
    asio::post(*c.tracked->context, [connection = c.tracked->connection, since = c.since, slots = slots] {
      if (std::shared_ptr<Connection> alive = connection.lock()) {
        alive->Shed(since);
      } else {
        slots->Spared();
      }
    });
  }
  return true;
}

bool Server::Impl::RefuseWaiting() {
  const int listening = acceptor->native_handle();  // non-blocking since the first async accept
  for (int i = 0; i < kRefusedAtOnce; ++i) {
    // A descriptor free now means the shortage is over: nobody more is
    // refused (and a reserve lost earlier is taken again).
    if (const int probe = OpenReserveDescriptor(); probe >= 0) {
      if (reserve_descriptor < 0) {
        reserve_descriptor = probe;
      } else {
        ::close(probe);
      }
      return i > 0;
    }
    if (reserve_descriptor < 0) return true;
    ::close(reserve_descriptor);
    const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) ::close(fd);
    reserve_descriptor = OpenReserveDescriptor();
    if (fd < 0) break;
  }
  return true;
}

void Server::Impl::OnAcceptFailure(const error_code& ec) {
  if (!Transient(ec)) {
    Finish(error::Error("accept tcp4: " + ec.message()));
    return;
  }
  if (ec == asio::error::no_descriptors || ec.value() == ENFILE) {
    // The kernel takes the descriptor before it looks for a client, so this
    // comes with no client waiting as well: then wait for one.
    if (!ClientWaiting()) {
      WatchBacklog(false);
      return;
    }
    // Idle connections give their descriptors back first; any release
    // resumes accepting. With none to shed, the waiting clients are told now.
    if (Shed(std::max<std::size_t>(1, slots->Capacity() / 8))) {
      slots->ResumeAtRelease();
    } else if (!RefuseWaiting()) {
      Accept();
      return;
    }
  }
  RetryAccept();
}

void Server::Impl::Track(const std::shared_ptr<Connection>& connection, asio::io_context& context) {
  std::lock_guard lock(tracked_mutex);
  if (tracked.size() >= prune_at) {
    std::erase_if(tracked, [](const Tracked& t) { return t.connection.expired(); });
    prune_at = std::max<std::size_t>(64, tracked.size() * 2);
  }
  tracked.push_back({connection, &context, connection->idle_since()});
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
  impl_->slots->OnFree([impl = impl_.get(), &first] { asio::post(first, [impl] { impl->Accept(); }); });

  impl_->pool = std::make_unique<WorkerPool>(cpus, std::max<std::size_t>(1024, cpus * 16));
  impl_->BudgetDescriptors();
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
