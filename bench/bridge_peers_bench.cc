// The bridge's owner check under load: another account ("nobody") holds about 20,000 loopback
// sockets (10,000 connections, both ends in the TCP table) and connects to the bridge's port in
// a loop, while this account makes page calls one after another. Prints the page calls' median,
// 99th percentile and slowest, quiet and under that load. Needs root (to run the other account).
// Run: build/bench_bridge_peers [connections held, default 10000] [page calls, default 300]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.h"
#include "shell/qt/loopback_server.h"

namespace {

using ombrevo::shell::qt::LoopbackServer;

constexpr uid_t kNobody = 65534;
// Every loop of the other account ends by this time, whatever happens here.
constexpr int kLoadSeconds = 120;
constexpr int kPairsPerHolder = 4000;
constexpr long kStormWarmUp = 1000;

// Turns this forked process into the account nobody, with room for `files` open files.
void become_nobody(rlim_t files) {
  rlimit limit{files, files};
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(2);
  if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) _exit(3);
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return at;
}

// As nobody: opens `pairs` loopback connections to a listener of its own and holds them until
// `release` closes (or kLoadSeconds pass). Writes one byte to `ready` once they are open.
[[noreturn]] void hold_connections(int pairs, int ready, int release) {
  become_nobody(static_cast<rlim_t>(2 * pairs + 64));
  ::alarm(kLoadSeconds);
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at = loopback(0);
  socklen_t size = sizeof at;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      ::listen(listener, 4096) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
    _exit(4);
  }
  int held = 0;
  for (int i = 0; i < pairs; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) break;
    if (::accept(listener, nullptr, nullptr) < 0) break;
    ++held;
  }
  std::fprintf(stderr, "other account holds %d connections\n", held);
  char byte = 1;
  (void)!::write(ready, &byte, 1);
  (void)!::read(release, &byte, 1);
  _exit(0);
}

// As nobody: connects to the bridge's port and closes again, as fast as it can, until `release`
// closes (or kLoadSeconds pass, or a million connections). Writes one byte to `ready` once it has
// connected kStormWarmUp times.
[[noreturn]] void connect_in_a_loop(std::uint16_t port, int ready, int release) {
  become_nobody(256);
  ::alarm(kLoadSeconds);
  sockaddr_in at = loopback(port);
  long made = 0;
  for (; made < 1'000'000; ++made) {
    if (made == kStormWarmUp) {
      char byte = 1;
      (void)!::write(ready, &byte, 1);
    }
    pollfd wait{release, POLLIN, 0};
    if (::poll(&wait, 1, 0) != 0) break;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) break;
    (void)::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::close(fd);
  }
  std::fprintf(stderr, "other account connected %ld times\n", made);
  _exit(0);
}

// One page call: from connecting to the answer's end, in milliseconds (-1: no answer in 10 s).
double page_call(const LoopbackServer& server) {
  const std::string body = R"({"patientId":"0f8fad5b-d9cb-469f-a165-70867728950e"})";
  const std::string request =
      "POST /invoke/echo HTTP/1.1\r\nHost: " + server.host() +
      "\r\nOrigin: ombrevo://app\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
      body;
  QTcpSocket socket;
  QEventLoop loop;
  std::string answer;
  QObject::connect(&socket, &QTcpSocket::connected,
                   [&] { socket.write(request.data(), static_cast<qint64>(request.size())); });
  QObject::connect(&socket, &QTcpSocket::readyRead,
                   [&] { answer += socket.readAll().toStdString(); });
  QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
  QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
  QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
  QElapsedTimer clock;
  clock.start();
  socket.connectToHost(QHostAddress::LocalHost, server.port());
  loop.exec();
  const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  return answer.rfind("HTTP/1.1 200", 0) == 0 ? elapsed : -1;
}

void report(const char* name, std::vector<double> times) {
  const auto failed = std::count(times.begin(), times.end(), -1.0);
  std::erase(times, -1.0);
  std::sort(times.begin(), times.end());
  if (times.empty()) {
    std::printf("%-34s no call answered (%ld failed)\n", name, static_cast<long>(failed));
    return;
  }
  auto at = [&](double share) {
    return times[std::min(times.size() - 1,
                          static_cast<std::size_t>(share * static_cast<double>(times.size())))];
  };
  std::printf("%-34s calls %zu  median %.2f ms  p99 %.2f ms  slowest %.2f ms  failed %ld\n", name,
              times.size(), at(0.5), at(0.99), times.back(), static_cast<long>(failed));
}

std::vector<double> page_calls(const LoopbackServer& server, int count) {
  std::vector<double> times;
  for (int i = 0; i < count; ++i) times.push_back(page_call(server));
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  if (::geteuid() != 0) {
    std::printf("skipped: needs root, to run the other account (nobody)\n");
    return 0;
  }
  const int pairs = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 100'000) : 10'000;
  const int calls = argc > 2 ? std::clamp(std::atoi(argv[2]), 10, 100'000) : 300;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ombrevo::platform::raise_open_file_limit();
  QCoreApplication app(argc, argv);
  LoopbackServer server(
      "ombrevo://app",
      [](std::string_view, std::string_view args) {
        return ombrevo::bridge::CommandReply{true, std::string(args)};
      },
      [] { return std::vector<std::filesystem::path>{}; });
  if (!server.listen()) return 1;

  report("quiet", page_calls(server, calls));

  int ready[2];
  int release[2];
  if (::pipe(ready) != 0 || ::pipe(release) != 0) return 1;
  // A process may not hold more files than its hard limit: the connections are spread over
  // holders of kPairsPerHolder each.
  std::vector<pid_t> children;
  for (int left = pairs; left > 0; left -= kPairsPerHolder) {
    const pid_t holder = ::fork();
    if (holder == 0) {
      ::close(release[1]);
      ::close(ready[0]);
      hold_connections(std::min(left, kPairsPerHolder), ready[1], release[0]);
    }
    children.push_back(holder);
  }
  ::close(ready[1]);
  for (std::size_t i = 0; i < children.size(); ++i) {
    char byte;
    if (::read(ready[0], &byte, 1) != 1) {
      std::printf("a holder of connections failed\n");
      return 1;
    }
  }
  report("connections held", page_calls(server, calls));

  int storming[2];
  if (::pipe(storming) != 0) return 1;
  const pid_t storm = ::fork();
  if (storm == 0) {
    ::close(release[1]);
    ::close(storming[0]);
    connect_in_a_loop(server.port(), storming[1], release[0]);
  }
  ::close(storming[1]);
  children.push_back(storm);
  // The server refuses the loop's connections meanwhile; the calls start once it is going.
  for (pollfd going{storming[0], POLLIN, 0}; ::poll(&going, 1, 0) == 0;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  report("connections held + connect loop", page_calls(server, 4 * calls));

  ::close(release[1]);
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  return 0;
}
