#include "backup/background_hash.h"

#include <sodium.h>

#include "backup/sha256.h"

namespace ombrevo::backup {

BackgroundHash::BackgroundHash() : thread_([this] { run(); }) {}

BackgroundHash::~BackgroundHash() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void BackgroundHash::feed(std::string_view bytes) { feed(make_wiped_piece(bytes)); }

void BackgroundHash::feed(SharedPiece piece) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.size() < kMaxQueued; });
  queue_.push_back(std::move(piece));
  lock.unlock();
  changed_.notify_all();
}

std::string BackgroundHash::finish() {
  std::unique_lock lock(mutex_);
  finishing_ = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return !finishing_; });
  return std::move(digest_);
}

void BackgroundHash::run() {
  Sha256 hash;
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || finishing_ || !queue_.empty(); });
    if (stopping_) return;
    if (!queue_.empty()) {
      SharedPiece piece = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      changed_.notify_all();
      hash.update(std::as_bytes(std::span(piece->data(), piece->size())));
      piece.reset();
      lock.lock();
      continue;
    }
    // finishing_, and everything fed is hashed.
    digest_ = to_hex(hash.finish());
    finishing_ = false;
    changed_.notify_all();
  }
}

}  // namespace ombrevo::backup
