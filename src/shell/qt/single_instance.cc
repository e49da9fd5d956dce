#include "shell/qt/single_instance.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "platform/swap_guard.h"
#include "platform/utf8.h"

namespace ombrevo::shell::qt {
namespace {

constexpr char kShowRequest[] = "show\n";
constexpr char kShown[] = "ok\n";
// How often the listener checks that it still listens (Qt closes a local server whose accept
// failed, e.g. for lack of file handles).
constexpr std::chrono::milliseconds kListenCheck{1000};

}  // namespace

SingleInstance::SingleInstance(const std::filesystem::path& data_dir,
                               std::chrono::milliseconds answer_time)
    : data_dir_(data_dir), answer_time_(answer_time) {
  listener_.setObjectName("ombrevo-handover");
}

SingleInstance::~SingleInstance() {
  listener_.quit();
  listener_.wait();
}

QString SingleInstance::socket_path() const {
  Result<std::filesystem::path> at = platform::handover_location(data_dir_);
  if (!at) return {};
  return QString::fromStdString(platform::path_to_utf8(*at));
}

SingleInstance::Claim SingleInstance::claim() {
  Result<std::optional<platform::DataFolderLock>> lock =
      platform::try_acquire_between_swaps(data_dir_);
  if (!lock) {
    refusal_ = platform::data_folder_refusal(lock.error());
    return Claim::kRefused;
  }
  if (lock->has_value()) {
    // Later copies must find this one only where no other account can listen in its place.
    if (Result<std::filesystem::path> at = platform::handover_location(data_dir_); !at) {
      refusal_ = platform::data_folder_refusal(at.error());
      return Claim::kRefused;
    }
    lock_ = std::move(**lock);
    // A copy that cannot listen still owns the data; later copies then only tell the user.
    if (!start_listening()) qWarning("could not listen for later copies");
    return Claim::kFirst;
  }
  return hand_over() ? Claim::kHandedOver : Claim::kAlreadyOpen;
}

bool SingleInstance::hand_over() {
  const QString path = socket_path();
  if (path.isEmpty()) return false;
  QDeadlineTimer deadline(answer_time_);
  // The owner may take a moment to listen, or be busy with other connections: keep asking
  // until the deadline.
  while (!deadline.hasExpired()) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
      socket.write(kShowRequest);
      QByteArray answer;
      while (!answer.contains('\n') && !deadline.hasExpired() &&
             socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
        answer += socket.readAll();
      }
      if (answer == kShown) return true;
    }
    socket.abort();
    QThread::msleep(static_cast<unsigned long>(std::min<qint64>(50, deadline.remainingTime())));
  }
  return false;
}

bool SingleInstance::start_listening() {
  const QString path = socket_path();
  if (path.isEmpty()) return false;
  // Whatever is at that path was left by an earlier owner of the lock: it is gone.
  QLocalServer::removeServer(path);
  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(path)) return false;
  auto* check = new QTimer(server.get());
  connect(&listener_, &QThread::started, check, [check] { check->start(kListenCheck); });

  // The server lives on the listener thread: it answers while this thread is busy.
  server->moveToThread(&listener_);
  QLocalServer* listening = server.release();
  connect(&listener_, &QThread::finished, listening, &QObject::deleteLater);
  auto active = std::make_shared<int>(0);
  connect(listening, &QLocalServer::newConnection, listening, [this, listening, active] {
    while (QLocalSocket* peer = listening->nextPendingConnection()) {
      if (*active >= kMaxHandovers) {
        peer->abort();
        peer->deleteLater();
        continue;
      }
      ++*active;
      connect(peer, &QObject::destroyed, listening, [active] { --*active; });
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      QTimer::singleShot(kHandoverLineTime, peer, [peer] {
        peer->abort();
        peer->deleteLater();
      });
      connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
        if (!peer->canReadLine()) {
          if (peer->bytesAvailable() > 64) peer->abort();
          return;
        }
        bool asked = peer->readLine() == kShowRequest;
        if (asked) {
          peer->write(kShown);
          QMetaObject::invokeMethod(this, [this] {
            if (show_) show_();
          });
        }
        peer->disconnectFromServer();
      });
    }
  });
  connect(check, &QTimer::timeout, listening, [listening, path] {
    if (listening->isListening()) return;
    QLocalServer::removeServer(path);
    listening->listen(path);
  });
  listener_.start();
  return true;
}

}  // namespace ombrevo::shell::qt
