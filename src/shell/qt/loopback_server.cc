#include "shell/qt/loopback_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <array>
#include <charconv>
#include <deque>
#include <initializer_list>
#include <list>
#include <new>
#include <optional>
#include <string_view>

#include "platform/memory.h"
#include "platform/process.h"
#include "shell/call_order.h"
#include "shell/http_message.h"
#include "shell/local_files.h"
#include "shell/request_body.h"

namespace ombrevo::shell::qt {
namespace {

constexpr qint64 kChunkSize = 256 * 1024;
constexpr std::chrono::milliseconds kLateTrim{2000};
constexpr std::chrono::milliseconds kAcceptRetry{100};

using Headers = std::vector<std::pair<std::string, std::string>>;
using Scope = std::function<std::vector<std::filesystem::path>()>;

class Exchange;

}  // namespace

// The connections open now, and those among them still waiting for a whole head, oldest first.
struct LoopbackServer::ConnectionBook {
  std::size_t open = 0;
  std::list<Exchange*> headless;
};

// The calls whose bodies have arrived, run one at a time in the order the page made them (calls
// without a number in arrival order). A deferred call holds the queue until it is answered.
class CallQueue {
 public:
  explicit CallQueue(CommandHandler handler) : handler_(std::move(handler)) {}

  // A call whose body is whole: a part of a longer body is taken and answered at once; a whole
  // call waits until every earlier call of the page has run.
  void arrive(Exchange* exchange);
  // A numbered call that will not arrive (refused from its head, cut off, its peer gone):
  // later calls no longer wait for it.
  void give_up(const CallTicket& ticket);
  void release(CallOrder<QPointer<Exchange>>::Released released);
  // Runs waiting calls until one is deferred or none is left.
  void run_waiting();

  CommandHandler handler_;
  DeferredHandler deferred_;
  std::deque<QPointer<Exchange>> waiting_;
  CallOrder<QPointer<Exchange>> order_;
  BodyParts parts_;
  bool busy_ = false;     // a deferred call is unanswered
  bool running_ = false;  // run_waiting() is on the stack
};

namespace {

using Book = LoopbackServer::ConnectionBook;

// One request on one connection; deletes itself when the socket goes away.
class Exchange : public QObject {
 public:
  Exchange(QTcpSocket* socket, const LoopbackIdentity& identity, std::shared_ptr<CallQueue> calls,
           const Scope& scope, const LoopbackLimits& limits, std::shared_ptr<Book> book)
      : QObject(socket),
        socket_(socket),
        identity_(identity),
        calls_(std::move(calls)),
        scope_(scope),
        limits_(limits),
        book_(std::move(book)) {
    ++book_->open;
    headless_at_ = book_->headless.insert(book_->headless.end(), this);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] { on_deadline(); });
    connect(socket_, &QTcpSocket::readyRead, this,
            [this] { guarded([this] { on_ready_read(); }); });
    connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
      deadline_.start(limits_.idle_time);
      guarded([this] { send_more_file(); });
    });
    connect(socket_, &QTcpSocket::disconnected, socket_, &QObject::deleteLater);
    deadline_.start(limits_.head_time);
  }
  ~Exchange() override {
    left_head_phase();
    if (counted_) --book_->open;
    // A numbered call whose body never came whole (refused, cut off, its peer gone).
    if (ticket_ && !arrived_) calls_->give_up(*ticket_);
  }

  // Ends this connection now, to make room for a newer one; it no longer counts as open.
  void evict() {
    left_head_phase();
    counted_ = false;
    --book_->open;
    socket_->abort();
  }

  const std::optional<CallTicket>& ticket() const { return ticket_; }
  std::string_view body_view() const { return joined_ ? *joined_ : body_->view(); }
  // The call's whole body, joined from its parts; this request carried the last one.
  void take_joined_body(std::string body) {
    body_->release();
    joined_ = std::move(body);
  }
  void answer_at_once(bridge::CommandReply reply) {
    answer(std::move(reply), receive_timer_.elapsed());
  }

  // Runs the call with its whole body; answers it now, or later when it is deferred.
  void run_command() {
    qint64 receive_ms = receive_timer_.elapsed();
    command_timer_.start();
    if (calls_->deferred_) {
      calls_->busy_ = true;
      auto answered = std::make_shared<bool>(false);
      std::weak_ptr<CallQueue> queue = calls_;
      QPointer<Exchange> self(this);
      DeferredAnswer answer_later = [answered, queue, self,
                                     receive_ms](bridge::CommandReply reply) {
        if (*answered) return;
        *answered = true;
        // The peer may have gone meanwhile; the queue moves on all the same.
        if (self) self->answer(std::move(reply), receive_ms);
        if (auto calls = queue.lock()) {
          calls->busy_ = false;
          calls->run_waiting();
        }
      };
      bool taken = false;
      try {
        taken = calls_->deferred_(command_, body_view(), answer_later);
      } catch (const std::bad_alloc&) {
        taken = true;
        answer_later({false, "Not enough memory to run the command: " + command_});
      }
      if (taken) return;
      calls_->busy_ = false;
    }
    bridge::CommandReply reply;
    try {
      reply = calls_->handler_(command_, body_view());
    } catch (const std::bad_alloc&) {
      reply = {false, "Not enough memory to run the command: " + command_};
    }
    answer(std::move(reply), receive_ms);
  }

 private:
  enum class Phase { kHead, kBody, kAnswered };

  // Running out of memory ends this connection, never the host.
  template <typename Step>
  void guarded(Step step) {
    try {
      step();
    } catch (const std::bad_alloc&) {
      body_.reset();
      file_.reset();
      socket_->abort();
    }
  }

  void left_head_phase() {
    if (headless_at_ == book_->headless.end()) return;
    book_->headless.erase(headless_at_);
    headless_at_ = book_->headless.end();
  }

  void on_deadline() {
    // A head that is not whole in time gets an answer; a stalled body or answer is cut off.
    if (phase_ == Phase::kHead) {
      left_head_phase();
      return finish(408);
    }
    socket_->abort();
  }

  void on_ready_read() {
    if (phase_ == Phase::kAnswered) {
      socket_->skip(socket_->bytesAvailable());
      return;
    }
    if (phase_ == Phase::kHead) read_head();
    if (phase_ == Phase::kBody) read_body();
  }

  void read_head() {
    // Never take in more than one over the limit: the rest may already be the body.
    qint64 room = static_cast<qint64>(limits_.max_head_size + 1 - head_bytes_.size());
    QByteArray chunk = socket_->read(room);
    head_bytes_.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
    HeadParse parsed = parse_request_head(head_bytes_, limits_.max_head_size);
    if (parsed.status == HeadStatus::kIncomplete) return;
    left_head_phase();
    if (parsed.status == HeadStatus::kInvalid) return finish(400);
    head_ = std::move(parsed.head);
    std::string early_body = head_bytes_.substr(parsed.size);
    std::string().swap(head_bytes_);
    Route route = route_request(head_, identity_);
    switch (route.kind) {
      case RouteKind::kRefused:
        return finish(route.refusal_status);
      case RouteKind::kFile:
        return serve_file(route.file_path);
      case RouteKind::kInvoke:
        // Only a call that passed the secret and the origin takes a place in the page's order.
        ticket_ = parse_call_ticket(query_of(head_.target));
        return start_body(std::move(route.command), early_body);
    }
  }

  void start_body(std::string command, std::string_view early_body) {
    if (head_.header("Transfer-Encoding")) return finish(411);
    auto length_text = head_.header("Content-Length");
    if (!length_text) return finish(411);
    std::uint64_t length = 0;
    auto [end, ec] =
        std::from_chars(length_text->data(), length_text->data() + length_text->size(), length);
    if (ec != std::errc() || end != length_text->data() + length_text->size()) return finish(400);
    if (length > limits_.max_body_size) return finish(413);
    command_ = std::move(command);
    body_.emplace(static_cast<std::size_t>(length));
    body_->append(early_body);
    if (body_->failed()) return refuse_for_memory();
    phase_ = Phase::kBody;
    deadline_.start(limits_.idle_time);
    receive_timer_.start();
  }

  void read_body() {
    while (!body_->complete() && socket_->bytesAvailable() > 0) {
      std::size_t granted = 0;
      char* room =
          body_->reserve_next(static_cast<std::size_t>(socket_->bytesAvailable()), &granted);
      if (room == nullptr) return refuse_for_memory();
      qint64 got = socket_->read(room, static_cast<qint64>(granted));
      if (got <= 0) break;
      body_->commit(static_cast<std::size_t>(got));
    }
    deadline_.start(limits_.idle_time);
    if (body_->complete()) {
      // The wait for earlier calls is the host's, not the peer's: no deadline meanwhile.
      deadline_.stop();
      arrived_ = true;
      calls_->arrive(this);
    }
  }

  void refuse_for_memory() {
    body_.reset();
    send(503, {{"Content-Type", "application/json; charset=utf-8"}},
         "{\"ok\":false,\"error\":" +
             json_string("Not enough memory to receive the call: " + command_) + "}");
  }

  void answer(bridge::CommandReply reply, qint64 receive_ms) {
    if (phase_ == Phase::kAnswered) return;
    qint64 command_ms = command_timer_.elapsed();
    bool large = (body_ && body_->size() >= limits_.large_body_size) ||
                 (joined_ && joined_->size() >= limits_.large_body_size);
    body_.reset();
    joined_.reset();
    // A result goes out between its two framing pieces as it is: a loaded workspace is tens of
    // megabytes, which one more joined copy would cost in time and memory.
    std::string result = reply.ok ? std::move(reply.payload) : json_string(reply.payload);
    std::string().swap(reply.payload);
    large = large || result.size() >= limits_.large_body_size;
    const std::string_view before =
        reply.ok ? "{\"ok\":true,\"result\":" : "{\"ok\":false,\"error\":";
    Headers headers = {
        {"Content-Type", "application/json; charset=utf-8"},
        {"Cache-Control", "no-store"},
        {"Server-Timing", "receive;dur=" + std::to_string(receive_ms) +
                              ", command;dur=" + std::to_string(command_ms)},
    };
    send_pieces(200, std::move(headers), {before, result, "}"});
    std::string().swap(result);
    if (large) {
      platform::return_free_memory();
      // The engine's threads free their copies of the body a moment after the answer; those
      // pages would stay with the process until some later trim.
      QTimer::singleShot(kLateTrim, [] { platform::return_free_memory(); });
    }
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
    send_pieces(status, std::move(headers), {std::string_view(body)});
  }

  // The body in pieces, written one after the other.
  void send_pieces(int status, Headers headers, std::initializer_list<std::string_view> body) {
    std::size_t size = 0;
    for (std::string_view piece : body) size += piece.size();
    headers.emplace_back("Content-Length", std::to_string(size));
    write_head(status, std::move(headers));
    if (head_.method != "HEAD") {
      for (std::string_view piece : body) {
        socket_->write(piece.data(), static_cast<qint64>(piece.size()));
      }
    }
    close_when_flushed();
  }

  void write_head(int status, Headers headers) {
    phase_ = Phase::kAnswered;
    deadline_.start(limits_.idle_time);
    headers.emplace_back("Access-Control-Allow-Origin", identity_.page_origin);
    headers.emplace_back("Access-Control-Expose-Headers",
                         "Content-Range, Accept-Ranges, Content-Length, Server-Timing");
    headers.emplace_back("Vary", "Origin");
    headers.emplace_back("Connection", "close");
    std::string head = response_head(status, headers);
    socket_->write(head.data(), static_cast<qint64>(head.size()));
  }

  // The connection ends once the answer is out; a peer that stops reading is cut off by the
  // idle deadline.
  void close_when_flushed() {
    // Unread request bytes would make the close a reset, which can swallow the answer.
    socket_->skip(socket_->bytesAvailable());
    socket_->disconnectFromHost();
  }

  QTcpSocket* socket_;
  const LoopbackIdentity& identity_;
  std::shared_ptr<CallQueue> calls_;
  const Scope& scope_;
  const LoopbackLimits& limits_;
  std::shared_ptr<Book> book_;
  std::list<Exchange*>::iterator headless_at_;
  bool counted_ = true;
  QTimer deadline_;
  Phase phase_ = Phase::kHead;
  std::string head_bytes_;
  HttpRequestHead head_;
  std::string command_;
  std::optional<RequestBody> body_;
  std::optional<std::string> joined_;
  std::optional<CallTicket> ticket_;
  bool arrived_ = false;
  QElapsedTimer receive_timer_;
  QElapsedTimer command_timer_;
  std::unique_ptr<QFile> file_;
  std::uint64_t remaining_ = 0;
};

// 52 characters of a-z and 2-7 (260 random bits): one DNS label, which allows 63.
std::string random_secret() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
  std::array<quint32, 52> draws;
  QRandomGenerator::system()->fillRange(draws.data(), draws.size());
  std::string secret;
  for (quint32 draw : draws) secret += kAlphabet[draw & 31];
  return secret;
}

platform::TcpEnd tcp_end(const QHostAddress& address, quint16 port) {
  platform::TcpEnd end;
  end.port = port;
  if (address.protocol() == QAbstractSocket::IPv4Protocol) {
    const quint32 v4 = address.toIPv4Address();
    for (int i = 0; i < 4; ++i) end.address[i] = static_cast<std::uint8_t>(v4 >> (24 - 8 * i));
  } else {
    end.ipv6 = true;
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    for (int i = 0; i < 16; ++i) end.address[i] = v6[i];
  }
  return end;
}

// Whether the peer's socket belongs to this account. Another account could otherwise hold every
// connection the server allows and keep the page from its data.
bool from_this_account(const QTcpSocket& socket) {
#ifdef __linux__
  Result<std::optional<unsigned>> owner =
      platform::tcp_socket_owner(tcp_end(socket.peerAddress(), socket.peerPort()),
                                 tcp_end(socket.localAddress(), socket.localPort()));
  return owner && owner->has_value() && **owner == platform::current_account();
#else
  (void)socket;
  return true;
#endif
}

void refuse_connection(QTcpSocket* socket) {
  static constexpr char kBusy[] =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  socket->write(kBusy, sizeof kBusy - 1);
  socket->flush();
  socket->abort();
  socket->deleteLater();
}

}  // namespace

void CallQueue::release(CallOrder<QPointer<Exchange>>::Released released) {
  for (QPointer<Exchange>& late : released.refused) {
    if (late) late->answer_at_once({false, "The call came after the page had given it up"});
  }
  for (QPointer<Exchange>& next : released.run) waiting_.push_back(std::move(next));
  run_waiting();
}

void CallQueue::give_up(const CallTicket& ticket) {
  parts_.drop(ticket);
  release(order_.give_up(ticket));
}

void CallQueue::arrive(Exchange* exchange) {
  const std::optional<CallTicket>& ticket = exchange->ticket();
  if (ticket && ticket->skip) {
    exchange->answer_at_once({true, "null"});
    return give_up(*ticket);
  }
  if (ticket && ticket->parts > 1) {
    BodyParts::Outcome outcome = parts_.add(*ticket, exchange->body_view());
    if (outcome.step == BodyParts::Step::kTaken) return exchange->answer_at_once({true, "null"});
    if (outcome.step == BodyParts::Step::kRefused) {
      exchange->answer_at_once({false, std::move(outcome.error)});
      return release(order_.give_up(*ticket));
    }
    exchange->take_joined_body(std::move(outcome.body));
  }
  release(order_.arrive(ticket, QPointer<Exchange>(exchange)));
}

void CallQueue::run_waiting() {
  // An answer given while a call runs (a deferred call answered at once) lands here again: the
  // loop already on the stack goes on.
  if (running_) return;
  running_ = true;
  while (!busy_ && !waiting_.empty()) {
    QPointer<Exchange> next = waiting_.front();
    waiting_.pop_front();
    if (next) next->run_command();
  }
  running_ = false;
}

LoopbackServer::LoopbackServer(std::string page_origin, CommandHandler handler, Scope scope,
                               LoopbackLimits limits, QObject* parent)
    : QObject(parent),
      calls_(std::make_shared<CallQueue>(std::move(handler))),
      scope_(std::move(scope)),
      limits_(limits),
      book_(std::make_shared<ConnectionBook>()) {
  identity_.page_origin = std::move(page_origin);
  connect(&server_, &QTcpServer::newConnection, this, [this] { accept_connections(server_); });
  connect(&server_ipv6_, &QTcpServer::newConnection, this,
          [this] { accept_connections(server_ipv6_); });
  connect(&server_, &QTcpServer::acceptError, this, [this] { resume_after_accept_error(server_); });
  connect(&server_ipv6_, &QTcpServer::acceptError, this,
          [this] { resume_after_accept_error(server_ipv6_); });
}

std::size_t LoopbackServer::open_connections() const { return book_->open; }

std::size_t LoopbackServer::calls_waiting_for_earlier() const { return calls_->order_.waiting(); }

void LoopbackServer::resume_after_accept_error(QTcpServer& server) {
  // Qt stops accepting after a failed accept (e.g. no file handle left); the cause usually
  // clears as connections end, so try again shortly rather than never.
  QTimer::singleShot(kAcceptRetry, this, [&server] { server.resumeAccepting(); });
}

Status LoopbackServer::listen() {
  for (int attempt = 0;; ++attempt) {
    if (!server_.listen(QHostAddress::LocalHost, 0)) {
      return Error("could not open the bridge transport: " + server_.errorString().toStdString());
    }
    if (server_ipv6_.listen(QHostAddress::LocalHostIPv6, server_.serverPort())) break;
    // Taken on ::1 by another process: draw another port. Any other failure means the system
    // has no IPv6 loopback, where nobody can listen and the engine will not connect.
    if (server_ipv6_.serverError() != QAbstractSocket::AddressInUseError) break;
    server_.close();
    if (attempt == 20) {
      return Error("could not open the bridge transport: " +
                   server_ipv6_.errorString().toStdString());
    }
  }
  identity_.host = loopback_host(random_secret(), port());
  return ok();
}

void LoopbackServer::set_deferred_handler(DeferredHandler handler) {
  calls_->deferred_ = std::move(handler);
}

std::uint16_t LoopbackServer::port() const { return server_.serverPort(); }

std::string LoopbackServer::base_url() const { return "http://" + identity_.host; }

void LoopbackServer::accept_connections(QTcpServer& server) {
  while (QTcpSocket* socket = server.nextPendingConnection()) {
    if (!from_this_account(*socket)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // Room for the page's own requests: idle connections go first, oldest first.
    if (book_->open >= limits_.max_connections && !book_->headless.empty()) {
      book_->headless.front()->evict();
    }
    if (book_->open >= limits_.max_connections) {
      refuse_connection(socket);
      continue;
    }
    new Exchange(socket, identity_, calls_, scope_, limits_, book_);
  }
}

}  // namespace ombrevo::shell::qt
