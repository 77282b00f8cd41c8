#pragma once
// The VXI-11 core channel (what VISA opens as TCPIP::host::INSTR) and its
// abort channel, on ONC RPC through libtirpc, registered with the system's
// port mapper. Each link is a SCPI session of its own on the same command
// table, error queue, status model and limits as the SCPI socket server, and
// shares the cards' lock with it (device_lock is SYSTem:LOCK).
//
// Everything runs in the program's one event loop: the listening and
// connection sockets are watched with socket notifiers and handed to the RPC
// library one readable socket at a time (connections are non-blocking and a
// record is at most one write's worth, so a slow client never stalls the
// loop). A call that has to wait — a read before its answer exists, a lock
// held by another link, a write while the link's queue is full — is answered
// later, from this loop, when it can be or when its timeout ends. The links'
// sessions take turns with every other transport's in the SessionLoop, one
// program unit at a time.
#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "scpi/listen_address.h"
#include "scpi/tcp_server.h"
#include "scpi/vxi11_link.h"

class QSocketNotifier;
class QTimer;

struct svc_req;
struct __rpc_svcxprt;

namespace orx::scpi {

// The most bytes one device_write may carry (the link offers it as maxRecvSize)
// and one device_read answers.
inline constexpr std::uint32_t VXI11_MAX_TRANSFER = 1 << 20;

class Vxi11Server : public QObject {
  Q_OBJECT

 public:
  // One per program: the RPC library's dispatch is process-wide. Its links
  // are sessions on `loop`; at most limits.max_clients links at a time.
  Vxi11Server(SessionLoop& loop, ServerLimits limits, QObject* parent = nullptr);
  ~Vxi11Server() override;

  // Listens on `address` (port 0: any free port) for the core channel and on
  // a free port of the same address for the abort channel. False with
  // `error` set when that cannot be had.
  bool listen(const ListenAddress& address, std::string& error);
  // Tells the port mapper where both channels are. False with `error` saying
  // why (no port mapper, another live server registered); the server serves
  // on regardless, to clients that name its port.
  bool register_with_port_mapper(std::string& error);

  std::uint16_t core_port() const { return core_port_; }
  std::uint16_t abort_port() const { return abort_port_; }
  // "127.0.0.1:41234".
  std::string address_text() const;
  int links() const { return static_cast<int>(links_.size()); }

  // The RPC library's entry for every call (public for its C callback).
  void dispatch(svc_req* request, __rpc_svcxprt* transport);

 private:
  enum class Channel { Core, Abort };
  // A call answered later. try_finish is called with the call no longer
  // the connection's waiting one; it may make another waiting call of it
  // (a read that found the lock free and now waits for its answer).
  struct Deferred {
    qint64 deadline_ms = 0;                 // of the monotonic clock
    std::int32_t timeout_error = 0;         // answered when the deadline passes
    std::function<bool()> try_finish;       // answers and returns true when it can now
    std::function<void(std::int32_t)> fail;  // answers with this error
  };
  struct Connection {
    __rpc_svcxprt* transport = nullptr;
    int fd = -1;
    Channel channel = Channel::Core;
    QSocketNotifier* notifier = nullptr;
    qint64 last_input_ms = 0;
    std::unique_ptr<Deferred> deferred;
  };
  struct LinkEntry {
    std::unique_ptr<Vxi11Link> link;
    int fd = -1;  // the connection that made it
  };

  void readable(int fd);
  void sync_connections(int serviced_fd, Channel channel);
  void forget_connection(int fd);
  void drop_connection(int fd);
  void destroy_link(std::int32_t lid);
  void defer(Connection& c, std::unique_ptr<Deferred> d);
  void service();
  void service_soon();
  void check_idle();
  Vxi11Link* link_of(std::int32_t lid, int fd);
  bool locked_by_other(const Vxi11Link& link) const;
  qint64 deadline_after(std::uint32_t ms) const;

  SessionLoop& loop_;
  SharedState& shared_;
  ServerLimits limits_;
  int core_fd_ = -1;
  int abort_fd_ = -1;
  __rpc_svcxprt* core_transport_ = nullptr;
  __rpc_svcxprt* abort_transport_ = nullptr;
  std::uint16_t core_port_ = 0;
  std::uint16_t abort_port_ = 0;
  std::string host_;
  bool registered_ = false;
  std::map<int, Connection> connections_;  // by descriptor
  std::map<std::int32_t, LinkEntry> links_;
  std::int32_t next_lid_ = 1;
  QTimer* soon_;   // waiting calls looked at after the sessions' steps
  QTimer* clock_;  // waiting calls: their conditions and deadlines
  QTimer* idle_;   // connections past the idle limit
};

}  // namespace orx::scpi
