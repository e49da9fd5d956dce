#pragma once

#include <QObject>
#include <QTcpServer>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/loopback_routes.h"
#include "shell/shell.h"

namespace ombrevo::shell::qt {

// What one connection may cost the host. Any local process can connect without knowing the
// secret, so every wait is bounded and nothing is reserved on a peer's word.
struct LoopbackLimits {
  // The whole request head, from the connection. Not shorter: on a busy machine the engine can
  // take seconds between opening the connection of a large save and sending its head.
  std::chrono::milliseconds head_time{10'000};
  std::chrono::milliseconds idle_time{30'000};  // longest gap while a body or an answer moves
  // At the cap, the oldest connection whose head is not yet whole is dropped to make room; when
  // every one has sent its head, further connections are refused at once.
  std::size_t max_connections = 64;
  std::size_t max_head_size = 16 * 1024;
  // The largest save the page sends; a longer declared body is answered 413 unread.
  std::uint64_t max_body_size = std::uint64_t{1} << 30;
  // Bodies at least this long make the host hand freed memory back once they are answered.
  std::size_t large_body_size = 1 << 20;
};

// Answers a call that the backend can only finish later (printing the page runs in the engine).
// Must be called exactly once, on the UI thread; later calls are ignored.
using DeferredAnswer = std::function<void(bridge::CommandReply)>;

// Takes a call before the command handler: returns true when it has taken the call, which it then
// answers through `answer`, at once or later; false leaves the call to the command handler.
// `args_json` is valid only until it returns.
using DeferredHandler = std::function<bool(std::string_view command, std::string_view args_json,
                                           const DeferredAnswer& answer)>;

class CallQueue;

// The bridge transport and the local-file URL mapping: an HTTP/1.1 server on 127.0.0.1 and ::1
// at one random port, reached as http://<secret>.localhost:<port>, running on the UI thread.
// Every answer closes its connection.
//   - POST /invoke/<command> runs the command handler with the request body as the argument
//     JSON and answers {"ok":true,"result":...} or {"ok":false,"error":"..."}, plus
//     Server-Timing (receive, command) for measurements.
//     Calls run one at a time in the order the page made them (call_order.h: a call numbered by
//     the page's bridge waits for every earlier one; calls without a number run in the order
//     their bodies arrive); a body over 64 MiB comes in parts that are joined before the command
//     runs, each part but the last answered {"ok":true,"result":null} at once. While a deferred
//     call waits for its answer, later calls wait behind it (no deadline runs for them
//     meanwhile), and each is answered once.
//   - GET|HEAD /<encoded path> streams a file inside the scope, honouring Range.
// On Linux a connection from a socket of another account, or whose owner cannot be proven (the
// kernel's socket diagnostics, platform::tcp_socket_owner(): one look-up per connection), is
// closed at accept, before anything is read. An accept that fails (e.g. for lack of file
// handles) pauses the listener only briefly.
// Refused requests (see route_request()) are answered from their head alone: no body is read,
// no command runs, no file is opened. A head that is not whole in time is answered 408; a body
// or an answer that stalls longer than the idle time is cut off. Every answer carries
// Access-Control-Allow-Origin for the page origin.
class LoopbackServer : public QObject {
 public:
  LoopbackServer(std::string page_origin, CommandHandler handler,
                 std::function<std::vector<std::filesystem::path>()> scope,
                 LoopbackLimits limits = {}, QObject* parent = nullptr);

  // Starts listening and draws a fresh secret of 260 random bits. The engine may try either
  // loopback address for a name below "localhost", so the port is held on both (where the
  // system has IPv6): no other process can take it on the one left free and receive the
  // page's calls. Fails with the socket's description.
  Status listen();

  // Installs the handler for calls answered later; replaces an earlier one.
  void set_deferred_handler(DeferredHandler handler);

  std::uint16_t port() const;
  // "<secret>.localhost:<port>", the Host every request must carry.
  const std::string& host() const { return identity_.host; }
  std::string base_url() const;  // "http://<secret>.localhost:<port>"
  // Connections open right now.
  std::size_t open_connections() const;
  // Calls whose body is whole, waiting for an earlier call of the page to arrive.
  std::size_t calls_waiting_for_earlier() const;

  struct ConnectionBook;

 private:
  void accept_connections(QTcpServer& server);
  void resume_after_accept_error(QTcpServer& server);

  QTcpServer server_;
  QTcpServer server_ipv6_;
  LoopbackIdentity identity_;
  std::shared_ptr<CallQueue> calls_;
  std::function<std::vector<std::filesystem::path>()> scope_;
  LoopbackLimits limits_;
  std::shared_ptr<ConnectionBook> book_;
};

}  // namespace ombrevo::shell::qt
