#pragma once

#include <QObject>
#include <QTcpServer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/loopback_routes.h"
#include "shell/shell.h"

namespace ombrevo::shell::qt {

// The bridge transport and the local-file URL mapping: an HTTP/1.1 server on 127.0.0.1 at a
// random port, running on the UI thread. Every answer closes its connection.
//   - POST /invoke/<secret>/<command> runs the command handler with the request body as the
//     argument JSON and answers {"ok":true,"result":...} or {"ok":false,"error":"..."}, plus
//     Server-Timing (receive, command) for measurements.
//   - GET|HEAD /file/<secret>/<encoded path> streams a file inside the scope, honouring Range.
// Refused requests (see route_request()) are answered from their head alone: no body is read,
// no command runs, no file is opened. Every answer carries Access-Control-Allow-Origin for
// the page origin.
class LoopbackServer : public QObject {
 public:
  LoopbackServer(std::string page_origin, CommandHandler handler,
                 std::function<std::vector<std::filesystem::path>()> scope,
                 QObject* parent = nullptr);

  // Starts listening and draws a fresh 256-bit secret. Fails with the socket's description.
  Status listen();

  std::uint16_t port() const;
  std::string base_url() const;  // "http://127.0.0.1:<port>"
  const std::string& secret() const { return identity_.secret; }

  // Largest accepted invoke body; larger ones are refused with 413 before they are read.
  static constexpr std::uint64_t kMaxBodySize = std::uint64_t{2} << 30;

 private:
  void accept_connections();

  QTcpServer server_;
  LoopbackIdentity identity_;
  CommandHandler handler_;
  std::function<std::vector<std::filesystem::path>()> scope_;
};

}  // namespace ombrevo::shell::qt
