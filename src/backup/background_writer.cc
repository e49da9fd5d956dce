#include "backup/background_writer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/utf8.h"

namespace ombrevo::backup {

// One thread that writes files in the order they are given.
class BackgroundWriter::Lane {
 public:
  Lane();
  ~Lane();
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  // Starts the file `path`; the bytes written until end() are its content.
  void begin(std::filesystem::path path);
  // Appends a copy of `bytes` to the file begun last.
  void write(std::string_view bytes);
  // Appends `piece` itself (no copy) to the file begun last.
  void write(SharedPiece piece);
  // The file begun last is whole: it is flushed and closed after what was written.
  void end();
  // True once a file could not be written: the caller may stop early, finish() says why.
  bool failed();
  // Waits until every file given is on disk; the first failure at once. The files after it
  // are not written.
  Status finish();

 private:
  enum class Kind { kBegin, kBytes, kEnd };
  struct Item {
    Kind kind;
    std::string path;   // kBegin (UTF-8)
    SharedPiece bytes;  // kBytes
  };
  void put(Item item);
  void put_gathered();
  void run();
  // The next piece of the file being written; empty at its end.
  std::string_view next_piece();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> queue_;
  std::shared_ptr<std::string> gathered_;  // the caller's bytes not yet queued
  SharedPiece piece_;                      // the piece the thread writes now
  std::size_t piece_written_ = 0;          // how much of it
  bool idle_ = true;                       // the thread has taken everything queued and written it
  bool stopping_ = false;
  std::string error_;
  std::thread thread_;
};

BackgroundWriter::Lane::Lane() : thread_([this] { run(); }) {}

BackgroundWriter::Lane::~Lane() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void BackgroundWriter::Lane::put(Item item) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.size() < kMaxQueued; });
  // After a failure nothing more is written: what comes would only be dropped.
  if (!error_.empty()) return;
  queue_.push_back(std::move(item));
  idle_ = false;
  lock.unlock();
  changed_.notify_all();
}

void BackgroundWriter::Lane::begin(std::filesystem::path path) {
  put({Kind::kBegin, platform::path_to_utf8(path), nullptr});
}

void BackgroundWriter::Lane::write(std::string_view bytes) {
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

void BackgroundWriter::Lane::write(SharedPiece piece) {
  put_gathered();
  // An empty piece would end the file early.
  if (piece && !piece->empty()) put({Kind::kBytes, {}, std::move(piece)});
}

void BackgroundWriter::Lane::put_gathered() {
  if (!gathered_) return;
  if (!gathered_->empty()) put({Kind::kBytes, {}, std::move(gathered_)});
  gathered_.reset();
}

void BackgroundWriter::Lane::end() {
  put_gathered();
  put({Kind::kEnd, {}, nullptr});
}

bool BackgroundWriter::Lane::failed() {
  std::lock_guard guard(mutex_);
  return !error_.empty();
}

Status BackgroundWriter::Lane::finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return idle_ || !error_.empty(); });
  if (!error_.empty()) return Error(error_);
  return ok();
}

std::string_view BackgroundWriter::Lane::next_piece() {
  if (piece_ && piece_written_ < piece_->size()) {
    std::string_view rest = std::string_view(*piece_).substr(piece_written_, kWriteBytes);
    piece_written_ += rest.size();
    return rest;
  }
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
  piece_written_ = 0;
  return next_piece();
}

void BackgroundWriter::Lane::run() {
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

BackgroundWriter::BackgroundWriter() {
  for (auto& lane : lanes_) lane = std::make_unique<Lane>();
}

BackgroundWriter::~BackgroundWriter() = default;

void BackgroundWriter::begin(std::filesystem::path path) {
  dropping_ = failed();
  if (dropping_) return;
  current_ = (current_ + 1) % kLanes;
  lanes_[current_]->begin(std::move(path));
}

void BackgroundWriter::write(std::string_view bytes) {
  if (!dropping_) lanes_[current_]->write(bytes);
}

void BackgroundWriter::write(SharedPiece piece) {
  if (!dropping_) lanes_[current_]->write(std::move(piece));
}

void BackgroundWriter::end() {
  if (!dropping_) lanes_[current_]->end();
}

bool BackgroundWriter::failed() {
  for (auto& lane : lanes_) {
    if (lane->failed()) return true;
  }
  return false;
}

Status BackgroundWriter::finish() {
  // A lane that failed answers at once; another one may wait for a file that never ends.
  for (auto& lane : lanes_) {
    if (lane->failed()) return lane->finish();
  }
  for (auto& lane : lanes_) {
    if (Status finished = lane->finish(); !finished) return finished;
  }
  return ok();
}

}  // namespace ombrevo::backup
