#include "shell/qt/loopback_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <new>

namespace ombrevo::shell::qt {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Reply {
  std::string bytes;  // everything the server wrote before the connection ended
  // Counted from just before the connection is opened, so it includes connecting as well as
  // waiting for the answer.
  qint64 elapsed_ms = 0;
  bool closed = false;  // the server ended the connection (rather than our 10 s limit)
};

// Sends one raw request and waits until the server ends the connection.
Reply exchange(std::uint16_t port, const std::string& raw,
               const QHostAddress& address = QHostAddress::LocalHost) {
  QTcpSocket socket;
  Reply reply;
  QEventLoop loop;
  QElapsedTimer clock;
  // The request is written from the connected signal because connectToHost() returns before the
  // connection exists. The handlers are attached first so that no signal is missed.
  QObject::connect(&socket, &QTcpSocket::connected,
                   [&] { socket.write(raw.data(), static_cast<qint64>(raw.size())); });
  QObject::connect(&socket, &QTcpSocket::readyRead,
                   [&] { reply.bytes += socket.readAll().toStdString(); });
  QObject::connect(&socket, &QTcpSocket::disconnected, [&] {
    reply.closed = true;
    loop.quit();
  });
  // A failed connection attempt emits no disconnected signal, so errors must end the wait too.
  // Only the peer's own close counts as closed.
  QObject::connect(&socket, &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError error) {
    if (error == QAbstractSocket::RemoteHostClosedError) reply.closed = true;
    loop.quit();
  });
  // The loop is the timer's context object, so a timer still pending when the exchange ends is
  // dropped with it and cannot fire into a dead loop.
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  clock.start();
  socket.connectToHost(address, port);
  loop.exec();
  // Takes whatever is still buffered when the loop stops, so the tail of an answer is not lost.
  reply.bytes += socket.readAll().toStdString();
  reply.elapsed_ms = clock.elapsed();
  return reply;
}

// In "HTTP/1.1 200 OK" the version and its space fill positions 0 to 8, so the three digits start
// at 9. A connection cut off without an answer gives 0, which the stall test relies on.
int status_of(const std::string& response) {
  return response.size() > 12 ? std::stoi(response.substr(9, 3)) : 0;
}

// The body starts four bytes after the start of the blank-line marker. A response without that
// marker gives the same empty string as an empty body.
std::string body_of(const std::string& response) {
  std::size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? "" : response.substr(end + 4);
}

// Runs the event loop until `done` holds or 10 s have passed.
bool wait_until(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 10000) {
    // Turning the loop here is what lets the server make progress. The 20 ms bound brings control
    // back to test the condition and the deadline again.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  // Asks once more, so a condition met during the last turn still counts. The predicate can
  // therefore run again after it has held and should have no side effects.
  return done();
}

// The server's callbacks capture the fixture and use its folder and call list. Those members are
// declared before the server, so they are destroyed after it.
class LoopbackServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("ombrevo-loopback-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that was killed may have left its folder behind, and old files would change what the
    // tests see.
    fs::remove_all(root_);
    fs::create_directories(root_ / "scope");
    fs::create_directories(root_ / "outside");
    video_.resize(1 << 20);
    // Multiplying by 7 alone would repeat every 256 bytes; the second term shifts the pattern so
    // that data served from a wrong offset shows up. Byte 0 is 0, while byte 256 is 1792 + 1 =
    // 1793, stored as 1.
    for (std::size_t i = 0; i < video_.size(); ++i) video_[i] = static_cast<char>(i * 7 + i / 251);
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before a request can read it.
    std::ofstream(root_ / "scope" / "level1.mp4", std::ios::binary) << video_;
    std::ofstream(root_ / "outside" / "private.txt") << "private";
    start({});
  }
  void TearDown() override { fs::remove_all(root_); }

  // Can be called again within a test: assigning the new server destroys the previous one.
  // Recorded calls are kept across a restart.
  void start(LoopbackLimits limits) {
    server_ = std::make_unique<LoopbackServer>(
        "ombrevo://app",
        [this](std::string_view command, std::string_view args) {
          // Recorded before the outcome is chosen, so failing and throwing commands count as calls
          // too.
          calls_.emplace_back(std::string(command) + " " + std::string(args));
          if (command == "fails")
            return bridge::CommandReply{false, "Could not save: \"disk\" full"};
          if (command == "exhausts") throw std::bad_alloc();
          return bridge::CommandReply{true, "{\"echo\":" + std::string(args) + "}"};
        },
        [this] { return std::vector<fs::path>{root_ / "scope"}; }, limits);
    ASSERT_TRUE(server_->listen().has_value());
    // Secret and port change with each server, so requests must be built after start(); an earlier
    // one would carry a stale Host and be refused.
    host_ = server_->host();
  }

  std::string invoke(const std::string& command, const std::string& body,
                     const std::string& origin = "ombrevo://app") {
    return "POST /invoke/" + command + " HTTP/1.1\r\nHost: " + host_ + "\r\nOrigin: " + origin +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  // Encodes each byte, slashes included, so /tmp/a becomes /%2F%74%6D%70%2F%61. The extra header
  // lines must bring their own line endings.
  std::string get_file(const fs::path& path, const std::string& extra = "") {
    std::string encoded;
    // Unsigned, because a negative char would be sign-extended and print as more than two hex
    // digits.
    for (unsigned char c : path.string()) {
      // Room for the percent sign, two digits and the terminating zero.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      encoded += buf;
    }
    return "GET /" + encoded + " HTTP/1.1\r\nHost: " + host_ + "\r\n" + extra + "\r\n";
  }
  Reply send(const std::string& raw) { return exchange(server_->port(), raw); }

  fs::path root_;
  std::string video_;
  std::vector<std::string> calls_;
  std::unique_ptr<LoopbackServer> server_;
  std::string host_;
};

TEST_F(LoopbackServerTest, CarriesTheSecretInTheHostName) {
  EXPECT_EQ(server_->base_url(), "http://" + host_);
  std::string secret = host_.substr(0, host_.find('.'));
  // Each of the 52 characters comes from a 32-letter alphabet and carries 5 bits, which gives the
  // 260 bits of the secret.
  EXPECT_EQ(secret.size(), 52u);
  EXPECT_EQ(secret.find_first_not_of("abcdefghijklmnopqrstuvwxyz234567"), std::string::npos);
  EXPECT_EQ(host_.substr(secret.size()), ".localhost:" + std::to_string(server_->port()));
}

TEST_F(LoopbackServerTest, HoldsItsPortOnBothLoopbackAddresses) {
  // The engine may try ::1 first for a name below "localhost"; nobody else may answer there.
  QTcpServer probe;
  // Port 0 lets the system choose, so this fails only where the IPv6 loopback itself cannot be
  // used, not because of a port conflict.
  if (!probe.listen(QHostAddress::LocalHostIPv6, 0)) GTEST_SKIP() << "no IPv6 loopback here";
  QTcpServer squatter;
  EXPECT_FALSE(squatter.listen(QHostAddress::LocalHostIPv6, server_->port()));
  std::string answer =
      exchange(server_->port(), invoke("load_app_state", "{}"), QHostAddress::LocalHostIPv6).bytes;
  EXPECT_EQ(status_of(answer), 200);
}

TEST_F(LoopbackServerTest, AnswersCommandsAsResultOrErrorText) {
  std::string ok = send(invoke("load_app_state", "{\"a\":1}")).bytes;
  EXPECT_EQ(status_of(ok), 200);
  EXPECT_EQ(body_of(ok), "{\"ok\":true,\"result\":{\"echo\":{\"a\":1}}}");
  EXPECT_NE(ok.find("Access-Control-Allow-Origin: ombrevo://app\r\n"), std::string::npos);

  std::string failed = send(invoke("fails", "{}")).bytes;
  EXPECT_EQ(body_of(failed), "{\"ok\":false,\"error\":\"Could not save: \\\"disk\\\" full\"}");

  // Running out of memory inside a command is answered, and the server carries on.
  std::string exhausted = send(invoke("exhausts", "{}")).bytes;
  // A command that fails is still a successful HTTP exchange; the failure is told by the ok field
  // in the body.
  EXPECT_EQ(status_of(exhausted), 200);
  EXPECT_EQ(body_of(exhausted),
            "{\"ok\":false,\"error\":\"Not enough memory to run the command: exhausts\"}");
  EXPECT_EQ(status_of(send(invoke("load_app_state", "{}")).bytes), 200);
  // The two plain calls, the failing one and the throwing one each reached the handler once.
  EXPECT_EQ(calls_.size(), 4u);
}

TEST_F(LoopbackServerTest, RefusalsRunNothing) {
  // Starts with a line break because it is appended directly after the Host value.
  const std::string page = "\r\nOrigin: ombrevo://app";
  struct Case {
    const char* name;
    std::string raw;
    int status;
  };
  // Most cases spoil one part of an otherwise acceptable request, so the status points at the rule
  // that refused it. A length of 2147483648 is a readable number, twice the 1 GiB limit, hence
  // 413; the longer one does not fit 64 bits and is malformed, hence 400.
  const Case cases[] = {
      {"foreign origin", invoke("x", "{}", "http://evil.example"), 403},
      {"loopback address as host",
       "POST /invoke/x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_->port()) + page +
           "\r\nContent-Length: 2\r\n\r\n{}",
       403},
      {"wrong secret",
       "POST /invoke/x HTTP/1.1\r\nHost: " + std::string(52, 'a') + ".localhost:" +
           std::to_string(server_->port()) + page + "\r\nContent-Length: 2\r\n\r\n{}",
       403},
      {"GET on invoke", "GET /invoke/x HTTP/1.1\r\nHost: " + host_ + page + "\r\n\r\n", 405},
      {"chunked body",
       "POST /invoke/x HTTP/1.1\r\nHost: " + host_ + page +
           "\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       411},
      {"no length", "POST /invoke/x HTTP/1.1\r\nHost: " + host_ + page + "\r\n\r\n{}", 411},
      {"declared beyond the largest save, one byte sent",
       "POST /invoke/x HTTP/1.1\r\nHost: " + host_ + page +
           "\r\nContent-Length: 2147483648\r\n\r\n{",
       413},
      {"declared length past 64 bits",
       "POST /invoke/x HTTP/1.1\r\nHost: " + host_ + page +
           "\r\nContent-Length: 99999999999999999999999\r\n\r\n{}",
       400},
      {"malformed head", "BROKEN\r\n\r\n", 400},
      {"bare line feeds", "GET /%2Fa HTTP/1.1\nHost: " + host_ + "\n\n", 400},
      {"bare line feed after a proper line", "GET /%2Fa HTTP/1.1\r\nHost: x\n", 400},
      {"head over 16 KiB",
       "GET /%2Fa HTTP/1.1\r\nHost: " + host_ + "\r\nX: " + std::string(17000, 'a'), 400},
  };
  for (const Case& c : cases) {
    Reply reply = send(c.raw);
    EXPECT_EQ(status_of(reply.bytes), c.status) << c.name;
    EXPECT_TRUE(reply.closed) << c.name;
    // Half the default head time of 10 s, so a request left waiting for its deadline fails here.
    EXPECT_LT(reply.elapsed_ms, 5000) << c.name;  // answered, not left to a deadline
  }
  EXPECT_TRUE(calls_.empty());
}

TEST_F(LoopbackServerTest, ServesFilesInScopeWithRanges) {
  fs::path video = root_ / "scope" / "level1.mp4";
  std::string whole = send(get_file(video)).bytes;
  EXPECT_EQ(status_of(whole), 200);
  EXPECT_NE(whole.find("Content-Type: video/mp4\r\n"), std::string::npos);
  EXPECT_NE(whole.find("Access-Control-Allow-Origin: ombrevo://app\r\n"), std::string::npos);
  EXPECT_EQ(body_of(whole), video_);

  // Both ends of a range are inclusive: 1000-1999 is 1000 bytes.
  std::string part = send(get_file(video, "Range: bytes=1000-1999\r\n")).bytes;
  EXPECT_EQ(status_of(part), 206);
  EXPECT_NE(part.find("Content-Range: bytes 1000-1999/1048576\r\n"), std::string::npos);
  EXPECT_EQ(body_of(part), video_.substr(1000, 1000));

  // The start lies past the 1048576 bytes of the file, so nothing can be served, and the answer
  // gives the real size after the asterisk.
  std::string beyond = send(get_file(video, "Range: bytes=2000000-\r\n")).bytes;
  EXPECT_EQ(status_of(beyond), 416);
  EXPECT_NE(beyond.find("Content-Range: bytes */1048576\r\n"), std::string::npos);

  EXPECT_EQ(status_of(send(get_file(root_ / "outside" / "private.txt")).bytes), 403);
  // The dots reach the server as written, since get_file() does not normalise the path. A check on
  // the leading folder name alone would let this one through.
  EXPECT_EQ(status_of(send(get_file(root_ / "scope" / ".." / "outside" / "private.txt")).bytes),
            403);
  EXPECT_EQ(status_of(send(get_file(root_ / "scope" / "missing.mp4")).bytes), 404);
}

TEST_F(LoopbackServerTest, EndsConnectionsThatStall) {
  LoopbackLimits limits;
  limits.head_time = 300ms;
  limits.idle_time = 300ms;
  start(limits);
  const std::string page = "\r\nOrigin: ombrevo://app";
  struct Case {
    const char* name;
    std::string raw;
    int status;  // 0: cut off without an answer
  };
  // Built after the restart because two of the requests contain the new host. The first sends
  // nothing at all, the second never finishes its head, and the third has a whole head but one of
  // 100 body bytes.
  const Case cases[] = {
      {"silent connection", "", 408},
      {"half-sent head", "GET /%2Fa HTTP/1.1\r\nHost: " + host_ + "\r\n", 408},
      {"body that stops arriving",
       "POST /invoke/x HTTP/1.1\r\nHost: " + host_ + page + "\r\nContent-Length: 100\r\n\r\n{", 0},
  };
  for (const Case& c : cases) {
    Reply reply = send(c.raw);
    EXPECT_TRUE(reply.closed) << c.name;
    // Slightly below the 300 ms limit, to leave room for timer inaccuracy.
    EXPECT_GE(reply.elapsed_ms, 250) << c.name;
    EXPECT_LT(reply.elapsed_ms, 5000) << c.name;
    EXPECT_EQ(status_of(reply.bytes), c.status) << c.name;
  }
  EXPECT_TRUE(calls_.empty());
  // The client can see the close before the server has dropped the connection from its count, so
  // this waits instead of comparing once.
  EXPECT_TRUE(wait_until([&] { return server_->open_connections() == 0; }));
}

TEST_F(LoopbackServerTest, CutsOffAPeerThatStopsReading) {
  LoopbackLimits limits;
  limits.idle_time = 300ms;
  start(limits);
  fs::path big = root_ / "scope" / "big.mp4";
  // 64 MiB, meant to be far more than the socket buffers on both sides can hold, so the server has
  // to stall while sending.
  std::ofstream(big, std::ios::binary) << std::string(64 << 20, 'v');
  QTcpSocket reader;
  reader.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
  reader.setReadBufferSize(4096);  // and Qt takes no more off the socket than that
  reader.connectToHost(QHostAddress::LocalHost, server_->port());
  ASSERT_TRUE(reader.waitForConnected(5000));
  std::string request = get_file(big);
  reader.write(request.data(), static_cast<qint64>(request.size()));
  // The count is also zero before the connection is accepted. Seeing it reach 1 first makes the
  // later zero mean that the connection was ended.
  ASSERT_TRUE(wait_until([&] { return server_->open_connections() == 1; }));
  // The wait gives up after 10 s, well before the default idle time of 30 s, so a pass shows that
  // the short limit was applied.
  EXPECT_TRUE(wait_until([&] { return server_->open_connections() == 0; }));
}

TEST_F(LoopbackServerTest, AtTheCapIdleConnectionsMakeRoomOldestFirst) {
  LoopbackLimits limits;
  limits.max_connections = 3;
  start(limits);
  std::vector<std::unique_ptr<QTcpSocket>> idle;
  for (int i = 0; i < 3; ++i) {
    idle.push_back(std::make_unique<QTcpSocket>());
    idle.back()->connectToHost(QHostAddress::LocalHost, server_->port());
    // Waiting for each connection to be accepted before opening the next fixes their age: index 0
    // is the oldest.
    ASSERT_TRUE(wait_until([&] { return server_->open_connections() == idle.size(); }));
  }
  // A request gets in at once; the oldest idle connection is the one dropped.
  Reply served = send(get_file(root_ / "scope" / "level1.mp4"));
  EXPECT_EQ(status_of(served.bytes), 200);
  // Well below the 10 s head time, so the room came from dropping a connection and not from one
  // running out of time.
  EXPECT_LT(served.elapsed_ms, 2000);
  EXPECT_TRUE(wait_until([&] { return idle[0]->state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_EQ(idle[1]->state(), QAbstractSocket::ConnectedState);
  EXPECT_EQ(idle[2]->state(), QAbstractSocket::ConnectedState);
}

TEST_F(LoopbackServerTest, RefusesConnectionsBeyondTheLimitWhenNoneIsIdle) {
  LoopbackLimits limits;
  limits.max_connections = 3;
  start(limits);
  // Three calls whose heads are whole and whose bodies are still on their way.
  const std::string partial = invoke("x", std::string(100, ' ')).substr(0, 200);
  std::vector<std::unique_ptr<QTcpSocket>> busy;
  for (int i = 0; i < 3; ++i) {
    busy.push_back(std::make_unique<QTcpSocket>());
    busy.back()->connectToHost(QHostAddress::LocalHost, server_->port());
    ASSERT_TRUE(busy.back()->waitForConnected(5000));
    // With a five-digit port the head takes 147 bytes, so the 200 bytes sent hold the whole head
    // and 53 of the 100 body bytes.
    busy.back()->write(partial.data(), static_cast<qint64>(partial.size()));
  }
  ASSERT_TRUE(wait_until([&] { return server_->open_connections() == 3; }));
  // An open connection does not mean its head has been read. These turns let the server read the
  // three heads; otherwise it could still drop one of them to make room.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

  Reply refused = send(get_file(root_ / "scope" / "level1.mp4"));
  EXPECT_TRUE(refused.closed);
  EXPECT_LT(refused.elapsed_ms, 2000);
  EXPECT_NE(status_of(refused.bytes), 200);

  // Freeing one place must be enough for the next request to be served, while the other two calls
  // are still unfinished.
  busy.front()->abort();
  ASSERT_TRUE(wait_until([&] { return server_->open_connections() == 2; }));
  EXPECT_EQ(status_of(send(get_file(root_ / "scope" / "level1.mp4")).bytes), 200);
}

TEST_F(LoopbackServerTest, ClosesConnectionsOfAnotherAccountAtAccept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run a peer as the account nobody";
  const std::uint16_t port = server_->port();
  // 80 idle connections as "nobody", more than the server allows at once.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child uses plain system calls and leaves through _exit(), so it neither touches the Qt
  // state copied by fork() nor runs the fixture's cleanup, which would delete the parent's folder.
  if (child == 0) {
    // The group must change first: once the user is no longer root, the process may not change its
    // group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
    std::vector<int> held;
    int closed = 0;
    for (int i = 0; i < 80; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(port);
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      // Connecting can succeed before the server accepts, since the kernel completes the
      // handshake. Whether the server closed the connection shows only in the reads below.
      if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) _exit(4);
      held.push_back(fd);
    }
    // Each one is ended by the server without a byte of answer.
    for (int fd : held) {
      timeval wait{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      char byte;
      // Zero means an orderly end and a negative result a reset; both count as closed. EAGAIN
      // means that the 5 s wait ran out with the connection still open.
      if (::recv(fd, &byte, 1, 0) <= 0 && errno != EAGAIN) ++closed;
    }
    // The parent sees 0 when each connection was closed and 1 when some were not; 3 and 4 mark a
    // failed account change or connection attempt.
    _exit(closed == 80 ? 0 : 1);
  }
  int status = -1;
  // Meanwhile this account's own calls are answered.
  int answered = 0;
  // Must not block: the server runs on this thread, and the child would wait for it in vain.
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (status_of(send(invoke("echo", "{}")).bytes) == 200) ++answered;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_GT(answered, 0);
  // Each recorded call matches one of this account's answered calls, so nothing else ran.
  EXPECT_EQ(calls_.size(), static_cast<std::size_t>(answered));
  EXPECT_TRUE(wait_until([&] { return server_->open_connections() == 0; }));
}

// A call sent without waiting: the socket collects the answer until the server ends it.
struct Pending {
  std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
  std::string bytes;
  bool closed = false;
};

// The signal handlers keep a raw pointer to the result. It lives on the heap, so its address holds
// when the owning pointer is moved, but the caller must keep it while the socket is in use.
std::unique_ptr<Pending> send_later(std::uint16_t port, const std::string& raw) {
  auto pending = std::make_unique<Pending>();
  Pending* p = pending.get();
  QObject::connect(p->socket.get(), &QTcpSocket::readyRead,
                   [p] { p->bytes += p->socket->readAll().toStdString(); });
  QObject::connect(p->socket.get(), &QTcpSocket::disconnected, [p] { p->closed = true; });
  p->socket->connectToHost(QHostAddress::LocalHost, port);
  // Works without turning the server's event loop, because the kernel accepts the connection on
  // its behalf. If connecting fails, the result is returned with closed still false.
  if (p->socket->waitForConnected(5000)) {
    p->socket->write(raw.data(), static_cast<qint64>(raw.size()));
    p->socket->flush();
  }
  return pending;
}

TEST_F(LoopbackServerTest, DeferredCallsHoldLaterCallsAndAreAnsweredOnceEachInOrder) {
  LoopbackLimits limits;
  limits.idle_time = 300ms;  // the wait behind a deferred call is longer than this
  start(limits);
  std::vector<DeferredAnswer> held;
  std::vector<std::string> order;
  server_->set_deferred_handler(
      [&](std::string_view command, std::string_view args, const DeferredAnswer& answer) {
        order.push_back(std::string(command));
        if (command == "print") {
          // Keeps a copy, because the answer is given long after this handler has returned.
          held.push_back(answer);
          return true;
        }
        if (command == "refuse") {
          // Answers from inside the handler, the other permitted way to take a call; the queue
          // must move on from this as well.
          answer({false, "Could not print: " + std::string(args)});
          return true;
        }
        return false;
      });

  auto print = send_later(server_->port(), invoke("print", "{}"));
  // The later calls are sent only once this one is held, so they are certain to queue behind it.
  ASSERT_TRUE(wait_until([&] { return held.size() == 1; }));
  auto echo = send_later(server_->port(), invoke("load_app_state", "{\"n\":1}"));
  auto refused = send_later(server_->port(), invoke("refuse", "\"why\""));
  // The later calls wait, past the idle time, and do not run.
  QElapsedTimer clock;
  clock.start();
  // Only a delay: 700 ms is more than twice the idle limit, and the result does not matter.
  wait_until([&] { return clock.elapsed() > 700; });
  EXPECT_FALSE(echo->closed);
  EXPECT_TRUE(echo->bytes.empty());
  EXPECT_EQ(order, std::vector<std::string>{"print"});

  held[0]({true, "\"/tmp/report.pdf\""});
  held[0]({false, "a second answer is ignored"});
  ASSERT_TRUE(wait_until([&] { return print->closed && echo->closed && refused->closed; }));
  EXPECT_EQ(body_of(print->bytes), "{\"ok\":true,\"result\":\"/tmp/report.pdf\"}");
  EXPECT_EQ(body_of(echo->bytes), "{\"ok\":true,\"result\":{\"echo\":{\"n\":1}}}");
  EXPECT_EQ(body_of(refused->bytes), "{\"ok\":false,\"error\":\"Could not print: \\\"why\\\"\"}");
  EXPECT_EQ(order, (std::vector<std::string>{"print", "load_app_state", "refuse"}));
  // The deferred handler took the other two calls, so only the one it declined reached the command
  // handler.
  EXPECT_EQ(calls_, std::vector<std::string>{"load_app_state {\"n\":1}"});
}

TEST_F(LoopbackServerTest, ASmallCallWaitsForAnEarlierLargeOnesBody) {
  const std::string large = "{\"state\":\"" + std::string(4 << 20, 'x') + "\"}";
  const std::string first = invoke("save_app_state?call=p1.1", large);
  auto slow = send_later(server_->port(), first.substr(0, first.size() / 2));
  auto small = send_later(server_->port(), invoke("save_app_state?call=p1.2", "{\"n\":2}"));
  ASSERT_TRUE(wait_until([&] { return server_->calls_waiting_for_earlier() == 1; }));
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(small->bytes.empty());
  const std::string rest = first.substr(first.size() / 2);
  slow->socket->write(rest.data(), static_cast<qint64>(rest.size()));
  ASSERT_TRUE(wait_until([&] { return slow->closed && small->closed; }));
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[0], "save_app_state " + large);
  EXPECT_EQ(calls_[1], "save_app_state {\"n\":2}");
  EXPECT_EQ(status_of(small->bytes), 200);
}

TEST_F(LoopbackServerTest, ANumberedCallThatWillNotArriveHoldsUpNoLaterOne) {
  // Refused from its head (no length given).
  Reply refused = send("POST /invoke/save_app_state?call=p1.1 HTTP/1.1\r\nHost: " + host_ +
                       "\r\nOrigin: ombrevo://app\r\n\r\n");
  EXPECT_EQ(status_of(refused.bytes), 411);
  EXPECT_EQ(status_of(send(invoke("load_app_state?call=p1.2", "{}")).bytes), 200);
  // Its peer gone half-way through the body.
  const std::string cut = invoke("save_app_state?call=p1.3", std::string(100000, ' '));
  auto leaving = send_later(server_->port(), cut.substr(0, 5000));
  auto next = send_later(server_->port(), invoke("load_app_state?call=p1.4", "{\"n\":4}"));
  ASSERT_TRUE(wait_until([&] { return server_->calls_waiting_for_earlier() == 1; }));
  leaving->socket->abort();
  ASSERT_TRUE(wait_until([&] { return next->closed; }));
  EXPECT_EQ(status_of(next->bytes), 200);
  // The page gave one up; a request of the wrong host cannot.
  send(
      "POST /invoke/given-up?call=p1.6&skip=1 HTTP/1.1\r\nHost: wrong.localhost\r\nOrigin: "
      "ombrevo://app\r\nContent-Length: 0\r\n\r\n");
  auto waiting = send_later(server_->port(), invoke("load_app_state?call=p1.7", "{}"));
  EXPECT_EQ(body_of(send(invoke("given-up?call=p1.5&skip=1", "")).bytes),
            "{\"ok\":true,\"result\":null}");
  ASSERT_TRUE(wait_until([&] { return server_->calls_waiting_for_earlier() == 1; }));
  EXPECT_FALSE(waiting->closed);
  send(invoke("load_app_state?call=p1.6", "{}"));
  ASSERT_TRUE(wait_until([&] { return waiting->closed; }));
  EXPECT_EQ(calls_, (std::vector<std::string>{"load_app_state {}", "load_app_state {\"n\":4}",
                                              "load_app_state {}", "load_app_state {}"}));
}

TEST_F(LoopbackServerTest, ABodyInPartsIsJoinedBeforeItsCommandRuns) {
  auto part = [&](const std::string& query, const std::string& bytes) {
    return send(invoke("save_patient_video?" + query, bytes));
  };
  Reply first = part("call=p1.1&part=0&parts=3", "{\"base64Data\":\"AAAA");
  EXPECT_EQ(body_of(first.bytes), "{\"ok\":true,\"result\":null}");
  EXPECT_TRUE(calls_.empty());
  part("call=p1.1&part=1&parts=3", "BBBB");
  Reply last = part("call=p1.1&part=2&parts=3", "\"}");
  EXPECT_EQ(body_of(last.bytes),
            "{\"ok\":true,\"result\":{\"echo\":{\"base64Data\":\"AAAABBBB\"}}}");
  EXPECT_EQ(calls_, std::vector<std::string>{"save_patient_video {\"base64Data\":\"AAAABBBB\"}"});

  // A missing part refuses the call, and the page's next call does not wait for it.
  part("call=p1.2&part=0&parts=3", "{\"a\":\"");
  Reply skipped = part("call=p1.2&part=2&parts=3", "\"}");
  EXPECT_EQ(body_of(skipped.bytes),
            "{\"ok\":false,\"error\":\"The call's body did not arrive whole: part 1 is "
            "missing\"}");
  Reply next = send(invoke("load_app_state?call=p1.3", "{}"));
  EXPECT_EQ(status_of(next.bytes), 200);
  EXPECT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_.back(), "load_app_state {}");
}

TEST_F(LoopbackServerTest, APeerThatLeavesDuringADeferredCallDoesNotStopTheQueue) {
  std::vector<DeferredAnswer> held;
  server_->set_deferred_handler(
      [&](std::string_view command, std::string_view, const DeferredAnswer& answer) {
        if (command != "print") return false;
        held.push_back(answer);
        return true;
      });
  auto print = send_later(server_->port(), invoke("print", "{}"));
  ASSERT_TRUE(wait_until([&] { return held.size() == 1; }));
  auto echo = send_later(server_->port(), invoke("load_app_state", "{}"));
  print->socket->abort();
  // One connection left means the server has noticed the departure before the answer is given.
  ASSERT_TRUE(wait_until([&] { return server_->open_connections() == 1; }));
  // Nobody is left to receive this answer, but giving it is what releases the call waiting behind.
  held[0]({true, "null"});
  ASSERT_TRUE(wait_until([&] { return echo->closed; }));
  EXPECT_EQ(status_of(echo->bytes), 200);
  EXPECT_TRUE(wait_until([&] { return server_->open_connections() == 0; }));
}

}  // namespace
}  // namespace ombrevo::shell::qt

int main(int argc, char** argv) {
  // Must exist before the first test, since sockets, timers and event loops depend on it. The core
  // application needs no display.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
