#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "backup/shared_piece.h"

// SHA-256 of a stream of bytes, computed on a thread of its own while the caller goes on with
// the cipher and the disk (SHA-256 is the slowest step of a backup or a restore). Holds at most
// kMaxQueued pieces; feed() waits while that many are queued.
namespace ombrevo::backup {

class BackgroundHash {
 public:
  static constexpr std::size_t kMaxQueued = 8;

  BackgroundHash();
  ~BackgroundHash();  // stops and waits for the thread, the digest dropped
  BackgroundHash(const BackgroundHash&) = delete;
  BackgroundHash& operator=(const BackgroundHash&) = delete;

  // Hashes a copy of `bytes`, after everything fed before.
  void feed(std::string_view bytes);
  // Hashes `piece` itself (no copy), after everything fed before.
  void feed(SharedPiece piece);
  // The lower-case hex digest of everything fed; the hash starts again empty afterwards.
  std::string finish();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<SharedPiece> queue_;
  bool finishing_ = false;
  bool stopping_ = false;
  std::string digest_;
  std::thread thread_;
};

}  // namespace ombrevo::backup
