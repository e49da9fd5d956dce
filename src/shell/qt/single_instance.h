#pragma once

#include <QObject>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/data_lock.h"

namespace ombrevo::shell::qt {

// One running copy per application-data folder. The copy that holds the data folder's lock
// (platform::DataFolderLock, a lock on a file inside the folder) owns it, and listens on a local
// socket at platform::handover_location(). A later copy asks it over that socket to show its
// window, and ends once it has answered; when it cannot reach the owner in time it still opens
// no window on the same data (kAlreadyOpen: the caller tells the user and ends).
//
// The socket is answered on a thread of its own, so a copy that is busy with a long command, or
// still starting, still answers; its window is shown once its UI thread is free. It serves at
// most kMaxHandovers connections at once (later ones are closed at once) and gives each
// kHandoverLineTime to send its request line.
class SingleInstance : public QObject {
 public:
  enum class Claim {
    kFirst,        // this copy owns the folder; later copies hand over to it
    kHandedOver,   // a running copy owns the folder and has been asked to show its window
    kAlreadyOpen,  // a running copy owns the folder but could not be asked: open no window
    kRefused,      // the data folder cannot be used (another account's, a planted lock file,
                   // no private place to listen): open no window; refusal() says why
  };

  static constexpr int kMaxHandovers = 8;
  static constexpr std::chrono::milliseconds kHandoverLineTime{2000};

  explicit SingleInstance(const std::filesystem::path& data_dir,
                          std::chrono::milliseconds answer_time = std::chrono::seconds(3));
  ~SingleInstance() override;

  // Decides this copy's part; call once, after the QCoreApplication exists.
  Claim claim();

  // Runs `show` on this object's thread each time a later copy hands over (after kFirst).
  void on_handover(std::function<void()> show) { show_ = std::move(show); }

  // After kFirst: the data folder's lock, for the caller to keep from now on (the hand-over
  // socket stays this object's).
  std::optional<platform::DataFolderLock> take_lock() { return std::exchange(lock_, std::nullopt); }

  // After kRefused: the message for the user, which names the folder or file at fault.
  const std::string& refusal() const { return refusal_; }

  // Where the hand-over socket is (empty when no place for it could be had).
  QString socket_path() const;

 private:
  bool hand_over();
  bool start_listening();

  std::filesystem::path data_dir_;
  std::chrono::milliseconds answer_time_;
  std::optional<platform::DataFolderLock> lock_;
  QThread listener_;
  std::function<void()> show_;
  std::string refusal_;
};

}  // namespace ombrevo::shell::qt
