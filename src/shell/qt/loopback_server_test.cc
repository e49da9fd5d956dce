#include "shell/qt/loopback_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <filesystem>
#include <fstream>

namespace ombrevo::shell::qt {
namespace {
namespace fs = std::filesystem;

// Sends one raw request and returns everything the server wrote before closing.
std::string exchange(std::uint16_t port, const std::string& raw) {
  QTcpSocket socket;
  QByteArray received;
  QEventLoop loop;
  QObject::connect(&socket, &QTcpSocket::connected,
                   [&] { socket.write(raw.data(), static_cast<qint64>(raw.size())); });
  QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
  QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
  QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  socket.connectToHost(QHostAddress::LocalHost, port);
  loop.exec();
  received += socket.readAll();
  return received.toStdString();
}

int status_of(const std::string& response) {
  return response.size() > 12 ? std::stoi(response.substr(9, 3)) : 0;
}

std::string body_of(const std::string& response) {
  std::size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? "" : response.substr(end + 4);
}

class LoopbackServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("ombrevo-loopback-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "scope");
    fs::create_directories(root_ / "outside");
    video_.resize(1 << 20);
    for (std::size_t i = 0; i < video_.size(); ++i) video_[i] = static_cast<char>(i * 7 + i / 251);
    std::ofstream(root_ / "scope" / "level1.mp4", std::ios::binary) << video_;
    std::ofstream(root_ / "outside" / "private.txt") << "private";

    server_ = std::make_unique<LoopbackServer>(
        "ombrevo://app",
        [this](std::string_view command, std::string_view args) {
          calls_.emplace_back(std::string(command) + " " + std::string(args));
          if (command == "fails") return CommandAnswer{false, "Could not save: \"disk\" full"};
          return CommandAnswer{true, "{\"echo\":" + std::string(args) + "}"};
        },
        [this] { return std::vector<fs::path>{root_ / "scope"}; });
    ASSERT_TRUE(server_->listen().has_value());
    host_ = "127.0.0.1:" + std::to_string(server_->port());
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string invoke(const std::string& command, const std::string& body,
                     const std::string& origin = "ombrevo://app") {
    return "POST /invoke/" + server_->secret() + "/" + command + " HTTP/1.1\r\nHost: " + host_ +
           "\r\nOrigin: " + origin + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  }
  std::string get_file(const fs::path& path, const std::string& extra = "") {
    std::string encoded;
    for (unsigned char c : path.string()) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      encoded += buf;
    }
    return "GET /file/" + server_->secret() + "/" + encoded + " HTTP/1.1\r\nHost: " + host_ +
           "\r\n" + extra + "\r\n";
  }

  fs::path root_;
  std::string video_;
  std::vector<std::string> calls_;
  std::unique_ptr<LoopbackServer> server_;
  std::string host_;
};

TEST_F(LoopbackServerTest, AnswersCommandsAsResultOrErrorText) {
  std::string ok = exchange(server_->port(), invoke("load_app_state", "{\"a\":1}"));
  EXPECT_EQ(status_of(ok), 200);
  EXPECT_EQ(body_of(ok), "{\"ok\":true,\"result\":{\"echo\":{\"a\":1}}}");
  EXPECT_NE(ok.find("Access-Control-Allow-Origin: ombrevo://app\r\n"), std::string::npos);

  std::string failed = exchange(server_->port(), invoke("fails", "{}"));
  EXPECT_EQ(body_of(failed), "{\"ok\":false,\"error\":\"Could not save: \\\"disk\\\" full\"}");
  EXPECT_EQ(calls_, (std::vector<std::string>{"load_app_state {\"a\":1}", "fails {}"}));
}

TEST_F(LoopbackServerTest, RefusalsRunNothing) {
  const std::string secret = server_->secret();
  struct Case {
    const char* name;
    std::string raw;
    int status;
  };
  const Case cases[] = {
      {"foreign origin", invoke("x", "{}", "http://evil.example"), 403},
      {"wrong secret",
       "POST /invoke/" + std::string(64, '0') + "/x HTTP/1.1\r\nHost: " + host_ +
           "\r\nOrigin: ombrevo://app\r\nContent-Length: 2\r\n\r\n{}",
       403},
      {"GET on invoke",
       "GET /invoke/" + secret + "/x HTTP/1.1\r\nHost: " + host_ +
           "\r\nOrigin: ombrevo://app\r\n\r\n",
       405},
      {"chunked body",
       "POST /invoke/" + secret + "/x HTTP/1.1\r\nHost: " + host_ +
           "\r\nOrigin: ombrevo://app\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       411},
      {"oversized body",
       "POST /invoke/" + secret + "/x HTTP/1.1\r\nHost: " + host_ +
           "\r\nOrigin: ombrevo://app\r\nContent-Length: 99999999999\r\n\r\n{}",
       413},
      {"malformed head", "BROKEN\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(status_of(exchange(server_->port(), c.raw)), c.status) << c.name;
  }
  EXPECT_TRUE(calls_.empty());
}

TEST_F(LoopbackServerTest, ServesFilesInScopeWithRanges) {
  fs::path video = root_ / "scope" / "level1.mp4";
  std::string whole = exchange(server_->port(), get_file(video));
  EXPECT_EQ(status_of(whole), 200);
  EXPECT_NE(whole.find("Content-Type: video/mp4\r\n"), std::string::npos);
  EXPECT_NE(whole.find("Access-Control-Allow-Origin: ombrevo://app\r\n"), std::string::npos);
  EXPECT_EQ(body_of(whole), video_);

  std::string part = exchange(server_->port(), get_file(video, "Range: bytes=1000-1999\r\n"));
  EXPECT_EQ(status_of(part), 206);
  EXPECT_NE(part.find("Content-Range: bytes 1000-1999/1048576\r\n"), std::string::npos);
  EXPECT_EQ(body_of(part), video_.substr(1000, 1000));

  std::string beyond = exchange(server_->port(), get_file(video, "Range: bytes=2000000-\r\n"));
  EXPECT_EQ(status_of(beyond), 416);
  EXPECT_NE(beyond.find("Content-Range: bytes */1048576\r\n"), std::string::npos);

  EXPECT_EQ(status_of(exchange(server_->port(), get_file(root_ / "outside" / "private.txt"))), 403);
  EXPECT_EQ(status_of(exchange(server_->port(),
                               get_file(root_ / "scope" / ".." / "outside" / "private.txt"))),
            403);
  EXPECT_EQ(status_of(exchange(server_->port(), get_file(root_ / "scope" / "missing.mp4"))), 404);
}

}  // namespace
}  // namespace ombrevo::shell::qt

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
