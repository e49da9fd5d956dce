#pragma once

#include <QObject>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

class QLockFile;

namespace ombrevo::shell::qt {

// One running copy per application-data folder. The first copy holds a lock file and listens
// on a local socket, both named from the folder (instance_name()) in the user's runtime folder
// ($XDG_RUNTIME_DIR, else a private "ombrevo-<uid>" folder in the temporary folder). A later copy
// asks it over that socket to show its window, and ends once it has answered.
//
// A lock left by a copy that was killed is taken over at once: its owner is known to be gone.
// A copy that holds the lock but does not answer within `answer_time` is passed over and the
// new copy starts normally. The socket is answered on a thread of its own, so a copy that is
// busy with a long command, or still starting, still answers; its window is shown once its UI
// thread is free.
class SingleInstance : public QObject {
 public:
  enum class Claim {
    kFirst,       // this copy owns the folder; later copies hand over to it
    kHandedOver,  // a running copy owns the folder and has been asked to show its window
    kPassedOver,  // the folder could not be owned or its owner did not answer: run anyway
  };

  explicit SingleInstance(const std::filesystem::path& data_dir,
                          std::chrono::milliseconds answer_time = std::chrono::seconds(3));
  ~SingleInstance() override;

  // Decides this copy's part; call once, after the QCoreApplication exists.
  Claim claim();

  // Runs `show` on this object's thread each time a later copy hands over (after kFirst).
  void on_handover(std::function<void()> show) { show_ = std::move(show); }

  // Where the lock file and the socket are (empty when no private folder could be had: then
  // every claim is passed over).
  QString lock_path() const { return base_ + ".lock"; }
  QString socket_path() const { return base_ + ".socket"; }

 private:
  bool hand_over();
  bool start_listening();

  QString base_;
  std::chrono::milliseconds answer_time_;
  std::unique_ptr<QLockFile> lock_;
  QThread listener_;
  std::function<void()> show_;
};

}  // namespace ombrevo::shell::qt
