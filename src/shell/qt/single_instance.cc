#include "shell/qt/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "shell/instance_name.h"

namespace ombrevo::shell::qt {
namespace {

constexpr char kShowRequest[] = "show\n";
constexpr char kShown[] = "ok\n";

// The user's runtime folder, else a folder of the user's own in the shared temporary folder,
// so that no other account can plant a lock or a socket that this copy would obey. Empty when
// neither can be had.
QString runtime_folder() {
  QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir() && QFileInfo(runtime).isAbsolute()) {
    return runtime;
  }
#ifdef Q_OS_UNIX
  QString own = QDir::tempPath() + "/ombrevo-" + QString::number(::getuid());
  QByteArray native = QFile::encodeName(own);
  ::mkdir(native.constData(), 0700);
  struct stat info;
  if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
    return {};
  }
  return own;
#else
  return QDir::tempPath();
#endif
}

}  // namespace

SingleInstance::SingleInstance(const std::filesystem::path& data_dir,
                               std::chrono::milliseconds answer_time)
    : answer_time_(answer_time) {
  QString folder = runtime_folder();
  if (!folder.isEmpty()) base_ = folder + "/" + QString::fromStdString(instance_name(data_dir));
  listener_.setObjectName("ombrevo-handover");
}

SingleInstance::~SingleInstance() {
  listener_.quit();
  listener_.wait();
}

SingleInstance::Claim SingleInstance::claim() {
  if (base_.isEmpty()) return Claim::kPassedOver;
  lock_ = std::make_unique<QLockFile>(lock_path());
  // Only a dead owner makes a lock stale; a long-running copy's lock never ages out.
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0)) {
    return start_listening() ? Claim::kFirst : Claim::kPassedOver;
  }
  bool held = lock_->error() == QLockFile::LockFailedError;
  lock_.reset();
  if (held && hand_over()) return Claim::kHandedOver;
  return Claim::kPassedOver;
}

bool SingleInstance::hand_over() {
  QDeadlineTimer deadline(answer_time_);
  QLocalSocket socket;
  // The owner may hold the lock a moment before it listens: keep trying until the deadline.
  for (;;) {
    socket.connectToServer(socket_path());
    if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) break;
    socket.abort();
    if (deadline.hasExpired()) return false;
    QThread::msleep(static_cast<unsigned long>(std::min<qint64>(50, deadline.remainingTime())));
    if (deadline.hasExpired()) return false;
  }
  socket.write(kShowRequest);
  QByteArray answer;
  while (!answer.contains('\n')) {
    if (deadline.hasExpired()) return false;
    if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) return false;
    answer += socket.readAll();
  }
  return answer == kShown;
}

bool SingleInstance::start_listening() {
  QLocalServer::removeServer(socket_path());  // left by a copy that was killed
  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(socket_path())) return false;

  // The server lives on the listener thread: it answers while this thread is busy.
  server->moveToThread(&listener_);
  QLocalServer* listening = server.release();
  connect(&listener_, &QThread::finished, listening, &QObject::deleteLater);
  connect(listening, &QLocalServer::newConnection, listening, [this, listening] {
    while (QLocalSocket* peer = listening->nextPendingConnection()) {
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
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
  listener_.start();
  return true;
}

}  // namespace ombrevo::shell::qt
