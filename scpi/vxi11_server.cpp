#include "scpi/vxi11_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>
#include <rpc/rpc_com.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <set>

#include "scpi/qt_session_loop.h"
#include "scpi/vxi11_protocol.h"

namespace orx::scpi {

namespace {

// VXI-11 error numbers.
constexpr Device_ErrorCode NO_FAULT = 0;
constexpr Device_ErrorCode DEVICE_NOT_ACCESSIBLE = 3;
constexpr Device_ErrorCode INVALID_LINK = 4;
constexpr Device_ErrorCode OPERATION_NOT_SUPPORTED = 8;
constexpr Device_ErrorCode OUT_OF_RESOURCES = 9;
constexpr Device_ErrorCode DEVICE_LOCKED = 11;
constexpr Device_ErrorCode NO_LOCK_HELD = 12;
constexpr Device_ErrorCode IO_TIMEOUT = 15;
constexpr Device_ErrorCode ABORTED = 23;
constexpr Device_ErrorCode CHANNEL_NOT_ESTABLISHED = 6;

// Operation flags.
constexpr Device_Flags FLAG_WAITLOCK = 0x01;
constexpr Device_Flags FLAG_END = 0x08;
constexpr Device_Flags FLAG_TERMCHRSET = 0x80;

constexpr std::uint16_t PORT_MAPPER_PORT = 111;
// How often waiting calls look at their condition and their deadline.
constexpr int CLOCK_MS = 5;

Vxi11Server* the_server = nullptr;

void c_dispatch(svc_req* request, SVCXPRT* transport) {
  if (the_server) the_server->dispatch(request, transport);
}

qint64 now_ms() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}

// The XDR routines as the library takes them (their own types differ by argument).
template <class F>
xdrproc_t as_xdr(F routine) {
  return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(routine));
}

template <class T>
void answer(SVCXPRT* transport, xdrproc_t encode, T& value) {
  svc_sendreply(transport, encode, reinterpret_cast<char*>(&value));
}

void answer_error(SVCXPRT* transport, Device_ErrorCode code) {
  Device_Error e{code};
  answer(transport, as_xdr(xdr_Device_Error), e);
}

// A bound, listening TCP socket on `host`, non-blocking; -1 with `error` set.
int listening_socket(const std::string& host, std::uint16_t port, std::string& error) {
  sockaddr_storage address{};
  socklen_t length = 0;
  const std::string literal = host == "localhost" ? "127.0.0.1" : host;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (inet_pton(AF_INET, literal.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof *v4;
  } else if (inet_pton(AF_INET6, literal.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof *v6;
  } else {
    // Only literal addresses: a name would need a lookup the user did not see.
    error = "'" + host + "' is not an IP address";
    return -1;
  }
  const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = std::string("no socket: ") + std::strerror(errno);
    return -1;
  }
  const int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 16) != 0) {
    error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

std::uint16_t port_of(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
}

// Whether something accepts TCP connections on 127.0.0.1:`port` (within 0.5 s).
bool loopback_port_answers(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (!ok && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int failure = 0;
    socklen_t n = sizeof failure;
    ok = poll(&p, 1, 500) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &n) == 0 && failure == 0;
  }
  close(fd);
  return ok;
}

// The port the loopback port mapper gives for the program (0: none).
std::uint16_t registered_port(unsigned long program, unsigned long version) {
  sockaddr_in mapper{};
  mapper.sin_family = AF_INET;
  mapper.sin_port = htons(PORT_MAPPER_PORT);
  mapper.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return pmap_getport(&mapper, program, version, IPPROTO_TCP);
}

// The card a device name selects: "inst0" the first, "instN" card N; 0 when
// the name is none of these.
std::int32_t card_of_device_name(const char* name) {
  std::string n = name ? name : "";
  for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (n.rfind("inst", 0) != 0 || n.size() == 4 || n.size() > 6) return 0;
  int number = -1;
  const auto r = std::from_chars(n.data() + 4, n.data() + n.size(), number);
  if (r.ec != std::errc() || r.ptr != n.data() + n.size() || number < 0 || number > 10) return 0;
  if (n.size() == 6 && n[4] == '0') return 0;  // "inst01": not a name VISA writes
  return number == 0 ? 1 : number;
}

}  // namespace

Vxi11Server::Vxi11Server(SessionLoop& loop, ServerLimits limits, QObject* parent)
    : QObject(parent),
      loop_(loop),
      shared_(loop.shared()),
      limits_(limits),
      soon_(new QTimer(this)),
      clock_(new QTimer(this)),
      idle_(new QTimer(this)) {
  the_server = this;
  // A client gone while its answer is written must not end the program (the
  // RPC library writes with write(), which raises SIGPIPE).
  signal(SIGPIPE, SIG_IGN);
  soon_->setSingleShot(true);
  soon_->setInterval(0);
  connect(soon_, &QTimer::timeout, this, &Vxi11Server::service);
  clock_->setInterval(CLOCK_MS);
  connect(clock_, &QTimer::timeout, this, &Vxi11Server::service);
  idle_->setInterval(1000);
  connect(idle_, &QTimer::timeout, this, &Vxi11Server::check_idle);
}

Vxi11Server::~Vxi11Server() {
  // Only a registration that is still ours: a successor may have replaced it.
  if (registered_ && registered_port(DEVICE_CORE, DEVICE_CORE_VERSION) == core_port_) {
    pmap_unset(DEVICE_CORE, DEVICE_CORE_VERSION);
    if (registered_port(DEVICE_ASYNC, DEVICE_ASYNC_VERSION) == abort_port_) pmap_unset(DEVICE_ASYNC, DEVICE_ASYNC_VERSION);
  }
  links_.clear();  // the sessions refer to the shared state, which outlives us
  for (auto& [fd, c] : connections_) {
    delete c.notifier;
    if (c.transport) SVC_DESTROY(c.transport);
    else close(fd);
  }
  connections_.clear();
  for (SVCXPRT* t : {core_transport_, abort_transport_})
    if (t) SVC_DESTROY(t);
  svc_unreg(DEVICE_CORE, DEVICE_CORE_VERSION);
  svc_unreg(DEVICE_ASYNC, DEVICE_ASYNC_VERSION);
  if (the_server == this) the_server = nullptr;
}

bool Vxi11Server::listen(const ListenAddress& address, std::string& error) {
  host_ = address.host;
  core_fd_ = listening_socket(address.host, address.port, error);
  if (core_fd_ < 0) return false;
  abort_fd_ = listening_socket(address.host, 0, error);
  if (abort_fd_ < 0) return false;
  core_port_ = port_of(core_fd_);
  abort_port_ = port_of(abort_fd_);
  // Non-blocking connections whose record is at most one write: the library
  // then takes what has arrived and never waits for the rest of a record.
  int record_max = static_cast<int>(VXI11_MAX_TRANSFER) + 4096;
  rpc_control(RPC_SVC_CONNMAXREC_SET, &record_max);
  core_transport_ = svc_vc_create(core_fd_, 64 * 1024, 64 * 1024);
  abort_transport_ = svc_vc_create(abort_fd_, 4096, 4096);
  if (!core_transport_ || !abort_transport_ ||
      !svc_reg(core_transport_, DEVICE_CORE, DEVICE_CORE_VERSION, c_dispatch, nullptr) ||
      !svc_reg(abort_transport_, DEVICE_ASYNC, DEVICE_ASYNC_VERSION, c_dispatch, nullptr)) {
    error = "the RPC library could not serve on " + address_text();
    return false;
  }
  for (const auto& [fd, channel] : {std::pair{core_fd_, Channel::Core}, std::pair{abort_fd_, Channel::Abort}}) {
    auto* n = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(n, &QSocketNotifier::activated, this, [this, fd = fd, channel = channel] {
      svc_getreq_common(fd);
      sync_connections(fd, channel);
    });
  }
  return true;
}

bool Vxi11Server::register_with_port_mapper(std::string& error) {
  if (!loopback_port_answers(PORT_MAPPER_PORT)) {
    error = "no port mapper answers on port 111, so clients that open TCPIP::host::INSTR do not find this server "
            "(start rpcbind: 'sudo systemctl start rpcbind' or 'sudo rpcbind'); it serves on port " +
            std::to_string(core_port_) + " all the same";
    return false;
  }
  if (!pmap_set(DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, core_port_)) {
    const std::uint16_t other = registered_port(DEVICE_CORE, DEVICE_CORE_VERSION);
    if (other != 0 && other != core_port_ && loopback_port_answers(other)) {
      error = "another VXI-11 server is registered with the port mapper (port " + std::to_string(other) +
              "); clients that ask the port mapper reach that one, this one serves on port " +
              std::to_string(core_port_);
      return false;
    }
    // What is registered is left over from a server that ended without saying so.
    pmap_unset(DEVICE_CORE, DEVICE_CORE_VERSION);
    if (!pmap_set(DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, core_port_)) {
      error = "the port mapper refused the registration; this server serves on port " + std::to_string(core_port_);
      return false;
    }
  }
  pmap_unset(DEVICE_ASYNC, DEVICE_ASYNC_VERSION);
  pmap_set(DEVICE_ASYNC, DEVICE_ASYNC_VERSION, IPPROTO_TCP, abort_port_);
  registered_ = true;
  return true;
}

std::string Vxi11Server::address_text() const {
  const bool v6 = host_.find(':') != std::string::npos;
  return (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(core_port_);
}

qint64 Vxi11Server::deadline_after(std::uint32_t ms) const {
  // A client's "forever" still ends at the idle limit: nothing waits unbounded.
  const qint64 most = qint64{limits_.idle_limit_s} * 1000;
  return now_ms() + std::min<qint64>(ms, most);
}

void Vxi11Server::sync_connections(int serviced_fd, Channel channel) {
  std::set<int> live;
  for (int i = 0; i < svc_max_pollfd; ++i)
    if (svc_pollfd[i].fd >= 0) live.insert(svc_pollfd[i].fd);
  if (serviced_fd == core_fd_ || serviced_fd == abort_fd_) {
    for (int fd : live) {
      if (fd == core_fd_ || fd == abort_fd_ || connections_.count(fd)) continue;
      // Connections at most, linked or not: a client opens one per link.
      if (static_cast<int>(connections_.size()) >= 2 * limits_.max_clients) {
        // Over the cap: the library ends it at its next read.
        shutdown(fd, SHUT_RDWR);
      }
      Connection c;
      c.fd = fd;
      c.channel = channel;
      c.last_input_ms = now_ms();
      c.notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
      connect(c.notifier, &QSocketNotifier::activated, this, [this, fd] { readable(fd); });
      connections_.emplace(fd, std::move(c));
    }
    if (!idle_->isActive()) idle_->start();
    return;
  }
  if (!live.count(serviced_fd)) forget_connection(serviced_fd);
}

void Vxi11Server::readable(int fd) {
  auto it = connections_.find(fd);
  if (it == connections_.end()) return;
  Connection& c = it->second;
  if (c.deferred) {
    // A call is unanswered: the client only waits. Input now is either its
    // going away or a call it may not make yet (read once the answer is out).
    char byte;
    const ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) drop_connection(fd);
    else c.notifier->setEnabled(false);
    return;
  }
  c.last_input_ms = now_ms();
  svc_getreq_common(fd);
  sync_connections(fd, c.channel);
  service();
}

void Vxi11Server::forget_connection(int fd) {
  auto it = connections_.find(fd);
  if (it == connections_.end()) return;
  // Its links go with it: what they had not finished never runs.
  std::vector<std::int32_t> gone;
  for (const auto& [lid, entry] : links_)
    if (entry.fd == fd) gone.push_back(lid);
  for (std::int32_t lid : gone) destroy_link(lid);
  it->second.notifier->setEnabled(false);
  it->second.notifier->deleteLater();
  connections_.erase(it);
}

void Vxi11Server::drop_connection(int fd) {
  auto it = connections_.find(fd);
  if (it == connections_.end()) return;
  it->second.deferred.reset();
  // The library closes it at its next read, which finds the end of the stream.
  shutdown(fd, SHUT_RDWR);
  it->second.notifier->setEnabled(true);
  std::vector<std::int32_t> gone;
  for (const auto& [lid, entry] : links_)
    if (entry.fd == fd) gone.push_back(lid);
  for (std::int32_t lid : gone) destroy_link(lid);
}

void Vxi11Server::destroy_link(std::int32_t lid) { links_.erase(lid); }

Vxi11Link* Vxi11Server::link_of(std::int32_t lid, int fd) {
  auto it = links_.find(lid);
  if (it == links_.end() || it->second.fd != fd) return nullptr;
  return it->second.link.get();
}

bool Vxi11Server::locked_by_other(const Vxi11Link& link) const { return link.session().locked_out(); }

void Vxi11Server::defer(Connection& c, std::unique_ptr<Deferred> d) {
  c.deferred = std::move(d);
  clock_->start();
}

void Vxi11Server::service() {
  bool waiting = false;
  const qint64 now = now_ms();
  for (auto& [fd, c] : connections_) {
    if (!c.deferred) continue;
    std::unique_ptr<Deferred> d = std::move(c.deferred);
    if (d->try_finish()) {
      // Answered, unless it made a waiting call of its own.
    } else if (now >= d->deadline_ms) {
      d->fail(d->timeout_error);
    } else {
      c.deferred = std::move(d);
    }
    // Its next call may be read once this one is answered.
    if (c.deferred) waiting = true;
    else c.notifier->setEnabled(true);
  }
  if (!waiting) clock_->stop();
}

void Vxi11Server::check_idle() {
  const qint64 now = now_ms();
  const Clock::time_point clock_now = Clock::now();
  std::set<int> idle;
  for (const auto& [fd, c] : connections_)
    if (!c.deferred && now - c.last_input_ms > qint64{limits_.idle_limit_s} * 1000) idle.insert(fd);
  // A link whose session is past its deadline (nothing received, run or
  // taken for the idle limit; a message too slow to arrive) ends its connection.
  for (auto& [lid, entry] : links_)
    if (entry.link->runner().deadline() <= clock_now && !connections_.at(entry.fd).deferred) idle.insert(entry.fd);
  for (int fd : idle) drop_connection(fd);
  if (connections_.empty()) idle_->stop();
}

void Vxi11Server::service_soon() {
  if (!soon_->isActive()) soon_->start();
}

void Vxi11Server::dispatch(svc_req* request, SVCXPRT* transport) {
  const int fd = transport->xp_fd;
  auto cit = connections_.find(fd);
  if (cit == connections_.end()) {
    svcerr_systemerr(transport);
    return;
  }
  Connection& c = cit->second;
  c.transport = transport;
  if (c.deferred) {
    // A second call before the first was answered: the two cannot be told
    // apart in the answers; the connection ends.
    QTimer::singleShot(0, this, [this, fd] { drop_connection(fd); });
    return;
  }
  if (request->rq_proc == NULLPROC) {
    svc_sendreply(transport, as_xdr(xdr_void), nullptr);
    return;
  }
  const bool abort_call = request->rq_prog == DEVICE_ASYNC;
  if (abort_call != (c.channel == Channel::Abort)) {
    svcerr_noprog(transport);
    return;
  }

  // Decodes the arguments of type T, runs `body` and frees them again.
  auto with_args = [&](auto xdr, auto& args, auto body) {
    std::memset(&args, 0, sizeof args);
    if (!svc_getargs(transport, as_xdr(xdr), reinterpret_cast<char*>(&args))) {
      svcerr_decode(transport);
      return;
    }
    body();
    svc_freeargs(transport, as_xdr(xdr), reinterpret_cast<char*>(&args));
  };

  if (abort_call) {
    if (request->rq_proc != DEVICE_ABORT) {
      svcerr_noproc(transport);
      return;
    }
    Device_Link lid = 0;
    with_args(xdr_Device_Link, lid, [&] {
      auto it = links_.find(static_cast<std::int32_t>(lid));
      if (it == links_.end()) {
        answer_error(transport, INVALID_LINK);
        return;
      }
      auto owner = connections_.find(it->second.fd);
      if (owner != connections_.end() && owner->second.deferred) {
        // The waiting call ends now, answered "aborted".
        std::unique_ptr<Deferred> d = std::move(owner->second.deferred);
        d->fail(ABORTED);
        owner->second.notifier->setEnabled(true);
      }
      answer_error(transport, NO_FAULT);
    });
    return;
  }

  // How this call answers a failure: each call's answer has its own type.
  const auto proc = request->rq_proc;
  const std::function<void(std::int32_t)> fail = [transport, proc](std::int32_t code) {
    if (proc == DEVICE_WRITE) {
      Device_WriteResp r{code, 0};
      answer(transport, as_xdr(xdr_Device_WriteResp), r);
    } else if (proc == DEVICE_READ) {
      Device_ReadResp r{};
      r.error = code;
      answer(transport, as_xdr(xdr_Device_ReadResp), r);
    } else if (proc == DEVICE_READSTB) {
      Device_ReadStbResp r{code, 0};
      answer(transport, as_xdr(xdr_Device_ReadStbResp), r);
    } else {
      answer_error(transport, code);
    }
  };

  // A call that the cards' lock keeps out waits for it when asked to
  // (waitlock), else is refused at once.
  auto when_unlocked = [&](Vxi11Link& link, Device_Flags flags, std::uint32_t lock_timeout, std::function<void()> run) {
    if (!locked_by_other(link)) {
      run();
      return;
    }
    if (!(flags & FLAG_WAITLOCK)) {
      fail(DEVICE_LOCKED);
      return;
    }
    auto d = std::make_unique<Deferred>();
    d->deadline_ms = deadline_after(lock_timeout);
    d->timeout_error = DEVICE_LOCKED;
    Vxi11Link* l = &link;
    d->try_finish = [this, l, run] {
      if (locked_by_other(*l)) return false;
      run();
      return true;
    };
    d->fail = fail;
    defer(c, std::move(d));
  };

  switch (request->rq_proc) {
    case CREATE_LINK: {
      Create_LinkParms p;
      with_args(xdr_Create_LinkParms, p, [&] {
        Create_LinkResp r{};
        const std::int32_t card = card_of_device_name(p.device);
        const auto known = static_cast<std::int32_t>(shared_.cards.known_cards().size());
        if (card == 0 || card > std::max(known, 1)) {
          r.error = DEVICE_NOT_ACCESSIBLE;
        } else if (static_cast<int>(links_.size()) >= limits_.max_clients) {
          r.error = OUT_OF_RESOURCES;
        } else {
          const std::int32_t lid = next_lid_++;
          links_[lid] = LinkEntry{
              std::make_unique<Vxi11Link>(shared_, loop_.scheduler(), card, limits_.idle_limit_s, Clock::now()), fd};
          Vxi11Link& link = *links_[lid].link;
          // Waiting calls may be answered after any of its steps.
          link.runner().on_step = [this] { service_soon(); };
          if (p.lockDevice && !link.session().locked_out()) shared_.lock_owner = link.session().id();
          else if (p.lockDevice) {
            links_.erase(lid);
            r.error = DEVICE_LOCKED;
          }
          if (r.error == NO_FAULT) {
            r.lid = lid;
            r.abortPort = abort_port_;
            r.maxRecvSize = VXI11_MAX_TRANSFER;
          }
        }
        answer(transport, as_xdr(xdr_Create_LinkResp), r);
      });
      return;
    }
    case DEVICE_WRITE: {
      Device_WriteParms p;
      with_args(xdr_Device_WriteParms, p, [&] {
        Vxi11Link* link = link_of(static_cast<std::int32_t>(p.lid), fd);
        if (!link) {
          Device_WriteResp r{INVALID_LINK, 0};
          answer(transport, as_xdr(xdr_Device_WriteResp), r);
          return;
        }
        // The data outlives the call's arguments when the write has to wait.
        auto data = std::make_shared<std::string>(p.data.data_val, p.data.data_len);
        const bool end = p.flags & FLAG_END;
        const std::uint32_t io_timeout = static_cast<std::uint32_t>(p.io_timeout);
        // The write is answered once the messages it completed have run, so
        // that what a client wrote on one link has happened before it asks on
        // another. If its timeout comes first, what has not begun is dropped
        // and never runs.
        auto take = [this, link, data, end, io_timeout, fd, fail] {
          link->write(*data, end, Clock::now());
          const auto size = static_cast<u_long>(data->size());
          auto d = std::make_unique<Deferred>();
          d->deadline_ms = deadline_after(io_timeout);
          d->timeout_error = IO_TIMEOUT;
          SVCXPRT* transport = connections_.at(fd).transport;
          // Known once the runner has taken all of the write.
          auto target = std::make_shared<std::optional<std::uint64_t>>();
          d->try_finish = [link, target, size, transport] {
            if (!*target) {
              if (!link->take_input(Clock::now())) return false;
              *target = link->messages_taken();
            }
            if (link->messages_ended() < **target) return false;
            Device_WriteResp r{NO_FAULT, size};
            answer(transport, as_xdr(xdr_Device_WriteResp), r);
            return true;
          };
          d->fail = [link, fail](std::int32_t code) {
            link->drop_input();
            fail(code);
          };
          defer(connections_.at(fd), std::move(d));
        };
        when_unlocked(*link, p.flags, static_cast<std::uint32_t>(p.lock_timeout), take);
      });
      return;
    }
    case DEVICE_READ: {
      Device_ReadParms p;
      with_args(xdr_Device_ReadParms, p, [&] {
        Vxi11Link* link = link_of(static_cast<std::int32_t>(p.lid), fd);
        if (!link) {
          Device_ReadResp r{};
          r.error = INVALID_LINK;
          answer(transport, as_xdr(xdr_Device_ReadResp), r);
          return;
        }
        const std::size_t count = std::clamp<std::size_t>(p.requestSize, 1, VXI11_MAX_TRANSFER);
        // The termination character, when asked for (-1: none).
        const int term = (p.flags & FLAG_TERMCHRSET) ? static_cast<unsigned char>(p.termChar) : -1;
        const std::uint32_t io_timeout = static_cast<std::uint32_t>(p.io_timeout);
        auto give = [link, count, term, transport] {
          Vxi11ReadPiece piece =
              link->read(count, term < 0 ? std::nullopt : std::optional<char>(static_cast<char>(term)), Clock::now());
          Device_ReadResp r{};
          r.error = NO_FAULT;
          r.reason = piece.reason;
          r.data.data_len = static_cast<u_int>(piece.data.size());
          r.data.data_val = piece.data.data();
          answer(transport, as_xdr(xdr_Device_ReadResp), r);
        };
        when_unlocked(*link, p.flags, static_cast<std::uint32_t>(p.lock_timeout), [this, link, give, io_timeout, fd, fail] {
          if (link->answer_ready()) {
            give();
            return;
          }
          auto d = std::make_unique<Deferred>();
          d->deadline_ms = deadline_after(io_timeout);
          d->try_finish = [link, give] {
            if (!link->answer_ready()) return false;
            give();
            return true;
          };
          d->timeout_error = IO_TIMEOUT;
          d->fail = fail;
          defer(connections_.at(fd), std::move(d));
        });
      });
      return;
    }
    case DEVICE_READSTB:
    case DEVICE_TRIGGER:
    case DEVICE_CLEAR:
    case DEVICE_REMOTE:
    case DEVICE_LOCAL: {
      Device_GenericParms p;
      with_args(xdr_Device_GenericParms, p, [&] {
        Vxi11Link* link = link_of(static_cast<std::int32_t>(p.lid), fd);
        if (proc == DEVICE_READSTB) {
          auto give = [link, transport] {
            Device_ReadStbResp r{link ? NO_FAULT : INVALID_LINK, link ? link->status_byte() : std::uint8_t{0}};
            answer(transport, as_xdr(xdr_Device_ReadStbResp), r);
          };
          if (!link || link->messages_ended() == link->messages_taken()) {
            give();
            return;
          }
          // The status byte tells of what the link sent before: those messages run first.
          auto d = std::make_unique<Deferred>();
          d->deadline_ms = deadline_after(static_cast<std::uint32_t>(p.io_timeout));
          d->timeout_error = IO_TIMEOUT;
          d->try_finish = [link, give] {
            if (link->messages_ended() < link->messages_taken()) return false;
            give();
            return true;
          };
          d->fail = fail;
          defer(c, std::move(d));
          return;
        }
        if (!link) {
          answer_error(transport, INVALID_LINK);
          return;
        }
        if (proc == DEVICE_REMOTE || proc == DEVICE_LOCAL) {
          // No front panel to lock out: the window stays usable either way.
          answer_error(transport, NO_FAULT);
          return;
        }
        const std::uint32_t io_timeout = static_cast<std::uint32_t>(p.io_timeout);
        when_unlocked(*link, p.flags, static_cast<std::uint32_t>(p.lock_timeout), [this, link, proc, io_timeout, fd, fail,
                                                                                 transport] {
          if (proc == DEVICE_CLEAR) {
            link->clear(Clock::now());
            answer_error(transport, NO_FAULT);
            return;
          }
          // The trigger runs in its turn, after what the link sent before it.
          link->queue("*TRG");
          const std::uint64_t target = link->messages_taken();
          auto d = std::make_unique<Deferred>();
          d->deadline_ms = deadline_after(io_timeout);
          d->try_finish = [link, target, transport] {
            if (link->messages_ended() < target) return false;
            answer_error(transport, NO_FAULT);
            return true;
          };
          d->timeout_error = IO_TIMEOUT;
          d->fail = fail;
          defer(connections_.at(fd), std::move(d));
        });
      });
      return;
    }
    case DEVICE_LOCK: {
      Device_LockParms p;
      with_args(xdr_Device_LockParms, p, [&] {
        Vxi11Link* link = link_of(static_cast<std::int32_t>(p.lid), fd);
        if (!link) {
          answer_error(transport, INVALID_LINK);
          return;
        }
        when_unlocked(*link, p.flags, static_cast<std::uint32_t>(p.lock_timeout), [this, link, transport] {
          shared_.lock_owner = link->session().id();
          answer_error(transport, NO_FAULT);
        });
      });
      return;
    }
    case DEVICE_UNLOCK:
    case DESTROY_LINK: {
      Device_Link lid = 0;
      with_args(xdr_Device_Link, lid, [&] {
        Vxi11Link* link = link_of(static_cast<std::int32_t>(lid), fd);
        if (!link) {
          answer_error(transport, INVALID_LINK);
          return;
        }
        if (proc == DESTROY_LINK) {
          destroy_link(static_cast<std::int32_t>(lid));
          answer_error(transport, NO_FAULT);
        } else if (link->session().holds_lock()) {
          shared_.lock_owner = 0;
          answer_error(transport, NO_FAULT);
        } else {
          answer_error(transport, NO_LOCK_HELD);
        }
      });
      return;
    }
    case DEVICE_ENABLE_SRQ: {
      Device_EnableSrqParms p;
      with_args(xdr_Device_EnableSrqParms, p, [&] { answer_error(transport, OPERATION_NOT_SUPPORTED); });
      return;
    }
    case DEVICE_DOCMD: {
      Device_DocmdParms p;
      with_args(xdr_Device_DocmdParms, p, [&] {
        Device_DocmdResp r{};
        r.error = OPERATION_NOT_SUPPORTED;
        answer(transport, as_xdr(xdr_Device_DocmdResp), r);
      });
      return;
    }
    case CREATE_INTR_CHAN: {
      // No interrupt channel: service requests are read with device_readstb.
      Device_RemoteFunc p;
      with_args(xdr_Device_RemoteFunc, p, [&] { answer_error(transport, OPERATION_NOT_SUPPORTED); });
      return;
    }
    case DESTROY_INTR_CHAN:
      answer_error(transport, CHANNEL_NOT_ESTABLISHED);
      return;
    default:
      svcerr_noproc(transport);
      return;
  }
}

}  // namespace orx::scpi
