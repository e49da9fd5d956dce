#include "shell/qt/loopback_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <array>
#include <charconv>
#include <memory>

#include "shell/http_message.h"
#include "shell/local_files.h"

namespace ombrevo::shell::qt {
namespace {

constexpr std::size_t kMaxHeadSize = 16 * 1024;
constexpr qint64 kChunkSize = 256 * 1024;

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request on one connection; deletes itself when the socket goes away.
class Exchange : public QObject {
 public:
  Exchange(QTcpSocket* socket, const LoopbackIdentity& identity, const CommandHandler& handler,
           const std::function<std::vector<std::filesystem::path>()>& scope)
      : QObject(socket), socket_(socket), identity_(identity), handler_(handler), scope_(scope) {
    connect(socket_, &QTcpSocket::readyRead, this, [this] { on_ready_read(); });
    connect(socket_, &QTcpSocket::bytesWritten, this, [this] { send_more_file(); });
    connect(socket_, &QTcpSocket::disconnected, socket_, &QObject::deleteLater);
  }

 private:
  enum class Phase { kHead, kBody, kAnswered };

  void on_ready_read() {
    if (phase_ == Phase::kAnswered) {
      socket_->readAll();
      return;
    }
    QByteArray chunk = socket_->readAll();
    buffer_.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
    if (phase_ == Phase::kHead) read_head();
    if (phase_ == Phase::kBody && buffer_.size() >= body_size_) run_command();
  }

  void read_head() {
    HeadParse parsed = parse_request_head(buffer_, kMaxHeadSize);
    if (parsed.status == HeadStatus::kIncomplete) return;
    if (parsed.status == HeadStatus::kInvalid) return finish(400);
    head_ = std::move(parsed.head);
    buffer_.erase(0, parsed.size);
    Route route = route_request(head_, identity_);
    switch (route.kind) {
      case RouteKind::kRefused:
        return finish(route.refusal_status);
      case RouteKind::kFile:
        return serve_file(route.file_path);
      case RouteKind::kInvoke:
        return start_body(std::move(route.command));
    }
  }

  void start_body(std::string command) {
    if (head_.header("Transfer-Encoding")) return finish(411);
    auto length_text = head_.header("Content-Length");
    std::uint64_t length = 0;
    if (length_text) {
      auto [end, ec] =
          std::from_chars(length_text->data(), length_text->data() + length_text->size(), length);
      if (ec != std::errc() || end != length_text->data() + length_text->size()) {
        return finish(400);
      }
    } else {
      return finish(411);
    }
    if (length > LoopbackServer::kMaxBodySize) return finish(413);
    command_ = std::move(command);
    body_size_ = static_cast<std::size_t>(length);
    buffer_.reserve(body_size_);
    phase_ = Phase::kBody;
    receive_timer_.start();
  }

  void run_command() {
    qint64 receive_ms = receive_timer_.elapsed();
    buffer_.resize(body_size_);
    QElapsedTimer command_timer;
    command_timer.start();
    CommandAnswer answer = handler_(command_, buffer_);
    qint64 command_ms = command_timer.elapsed();
    std::string().swap(buffer_);
    std::string body = answer.ok ? "{\"ok\":true,\"result\":" + answer.payload + "}"
                                 : "{\"ok\":false,\"error\":" + json_string(answer.payload) + "}";
    Headers headers = {
        {"Content-Type", "application/json; charset=utf-8"},
        {"Cache-Control", "no-store"},
        {"Server-Timing", "receive;dur=" + std::to_string(receive_ms) +
                              ", command;dur=" + std::to_string(command_ms)},
    };
    send(200, std::move(headers), body);
  }

  void serve_file(const std::string& decoded_path) {
    LocalFileLookup lookup = resolve_local_file(decoded_path, scope_());
    if (lookup.status == LocalFileStatus::kForbidden) return finish(403);
    if (lookup.status == LocalFileStatus::kNotFound) return finish(404);
    auto file = std::make_unique<QFile>(QString::fromStdString(lookup.path.string()));
    if (!file->open(QIODevice::ReadOnly)) return finish(404);
    auto size = static_cast<std::uint64_t>(file->size());
    QByteArray leading = file->peek(16);
    std::string type = media_type_for(lookup.path.filename().string(),
                                      std::string_view(leading.constData(), leading.size()));

    RangeDecision range = decide_range(head_.header("Range"), size);
    Headers headers = {{"Accept-Ranges", "bytes"}, {"Cache-Control", "no-cache"}};
    if (range.kind == RangeKind::kUnsatisfiable) {
      headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      return send(416, std::move(headers), {});
    }
    int status = 200;
    ByteRange bytes{0, size == 0 ? 0 : size - 1};
    if (range.kind == RangeKind::kPartial) {
      status = 206;
      bytes = range.range;
      headers.emplace_back("Content-Range", "bytes " + std::to_string(bytes.first) + "-" +
                                                std::to_string(bytes.last) + "/" +
                                                std::to_string(size));
    }
    remaining_ = size == 0 ? 0 : bytes.last - bytes.first + 1;
    headers.emplace_back("Content-Type", type);
    headers.emplace_back("Content-Length", std::to_string(remaining_));
    write_head(status, std::move(headers));
    if (head_.method == "HEAD" || remaining_ == 0) return close_when_flushed();
    if (!file->seek(static_cast<qint64>(bytes.first))) return socket_->abort();
    file_ = std::move(file);
    send_more_file();
  }

  // Keeps a bounded amount queued so that a large video never sits whole in memory.
  void send_more_file() {
    if (!file_) return;
    while (remaining_ > 0 && socket_->bytesToWrite() < kChunkSize) {
      qint64 want = static_cast<qint64>(std::min<std::uint64_t>(remaining_, kChunkSize));
      QByteArray chunk = file_->read(want);
      if (chunk.isEmpty()) {
        // The file shrank under us: the promised length cannot be kept.
        file_.reset();
        return socket_->abort();
      }
      remaining_ -= static_cast<std::uint64_t>(chunk.size());
      socket_->write(chunk);
    }
    if (remaining_ == 0) {
      file_.reset();
      close_when_flushed();
    }
  }

  void finish(int status) { send(status, {}, {}); }

  void send(int status, Headers headers, const std::string& body) {
    headers.emplace_back("Content-Length", std::to_string(body.size()));
    write_head(status, std::move(headers));
    if (head_.method != "HEAD") socket_->write(body.data(), static_cast<qint64>(body.size()));
    close_when_flushed();
  }

  void write_head(int status, Headers headers) {
    phase_ = Phase::kAnswered;
    headers.emplace_back("Access-Control-Allow-Origin", identity_.page_origin);
    headers.emplace_back("Access-Control-Expose-Headers",
                         "Content-Range, Accept-Ranges, Content-Length, Server-Timing");
    headers.emplace_back("Vary", "Origin");
    headers.emplace_back("Connection", "close");
    std::string head = response_head(status, headers);
    socket_->write(head.data(), static_cast<qint64>(head.size()));
  }

  void close_when_flushed() { socket_->disconnectFromHost(); }

  QTcpSocket* socket_;
  const LoopbackIdentity& identity_;
  const CommandHandler& handler_;
  const std::function<std::vector<std::filesystem::path>()>& scope_;
  Phase phase_ = Phase::kHead;
  std::string buffer_;
  HttpRequestHead head_;
  std::string command_;
  std::size_t body_size_ = 0;
  QElapsedTimer receive_timer_;
  std::unique_ptr<QFile> file_;
  std::uint64_t remaining_ = 0;
};

std::string random_secret() {
  std::array<quint32, 8> words;  // 256 bits
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string secret;
  for (quint32 word : words) {
    for (int shift = 28; shift >= 0; shift -= 4) secret += kHex[(word >> shift) & 0xf];
  }
  return secret;
}

}  // namespace

LoopbackServer::LoopbackServer(std::string page_origin, CommandHandler handler,
                               std::function<std::vector<std::filesystem::path>()> scope,
                               QObject* parent)
    : QObject(parent), handler_(std::move(handler)), scope_(std::move(scope)) {
  identity_.page_origin = std::move(page_origin);
  connect(&server_, &QTcpServer::newConnection, this, [this] { accept_connections(); });
}

Status LoopbackServer::listen() {
  if (!server_.listen(QHostAddress::LocalHost, 0)) {
    return Error("could not open the bridge transport: " + server_.errorString().toStdString());
  }
  identity_.secret = random_secret();
  identity_.host = "127.0.0.1:" + std::to_string(port());
  return ok();
}

std::uint16_t LoopbackServer::port() const { return server_.serverPort(); }

std::string LoopbackServer::base_url() const { return "http://" + identity_.host; }

void LoopbackServer::accept_connections() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    new Exchange(socket, identity_, handler_, scope_);
  }
}

}  // namespace ombrevo::shell::qt
