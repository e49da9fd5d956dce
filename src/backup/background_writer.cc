#include "backup/background_writer.h"

#include "platform/files.h"
#include "platform/utf8.h"

namespace ombrevo::backup {

BackgroundWriter::BackgroundWriter() : thread_([this] { run(); }) {}

BackgroundWriter::~BackgroundWriter() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void BackgroundWriter::put(Item item) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.size() < kMaxQueued; });
  // After a failure nothing more is written: what comes would only be dropped.
  if (!error_.empty()) return;
  queue_.push_back(std::move(item));
  idle_ = false;
  lock.unlock();
  changed_.notify_all();
}

void BackgroundWriter::begin(std::filesystem::path path) {
  put({Kind::kBegin, platform::path_to_utf8(path), nullptr});
}

void BackgroundWriter::write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (!gathered_) {
      gathered_ = make_wiped_piece(std::string_view());
      gathered_->reserve(kPieceBytes);
    }
    std::size_t take = std::min(bytes.size(), kPieceBytes - gathered_->size());
    gathered_->append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (gathered_->size() == kPieceBytes) put_gathered();
  }
}

void BackgroundWriter::write(SharedPiece piece) {
  put_gathered();
  // An empty piece would end the file early.
  if (piece && !piece->empty()) put({Kind::kBytes, {}, std::move(piece)});
}

void BackgroundWriter::put_gathered() {
  if (!gathered_) return;
  if (!gathered_->empty()) put({Kind::kBytes, {}, std::move(gathered_)});
  gathered_.reset();
}

void BackgroundWriter::end() {
  put_gathered();
  put({Kind::kEnd, {}, nullptr});
}

bool BackgroundWriter::failed() {
  std::lock_guard guard(mutex_);
  return !error_.empty();
}

Status BackgroundWriter::finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return idle_ || !error_.empty(); });
  if (!error_.empty()) return Error(error_);
  return ok();
}

std::string_view BackgroundWriter::next_piece() {
  piece_.reset();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
  // Stopped mid-file: an error ends write_new_file(), which removes the file.
  if (stopping_) return {};
  Item item = std::move(queue_.front());
  queue_.pop_front();
  lock.unlock();
  changed_.notify_all();
  if (item.kind != Kind::kBytes) return {};  // kEnd: a begin never comes before an end
  piece_ = std::move(item.bytes);
  return *piece_;
}

void BackgroundWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Item item = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    changed_.notify_all();
    std::string failure;
    if (item.kind == Kind::kBegin) {
      std::filesystem::path path = platform::path_from_utf8(item.path);
      bool stopped = false;
      Result<bool> written = platform::write_new_file(path, [&] {
        std::string_view piece = next_piece();
        if (piece.empty()) {
          std::lock_guard guard(mutex_);
          stopped = stopping_;
        }
        return piece;
      });
      if (stopped) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return;
      }
      if (!written) {
        failure = written.error();
      } else if (!*written) {
        failure = item.path + " exists";
      }
    }
    lock.lock();
    if (!failure.empty() && error_.empty()) {
      error_ = std::move(failure);
      queue_.clear();
    }
    if (queue_.empty()) idle_ = true;
    changed_.notify_all();
  }
}

}  // namespace ombrevo::backup
