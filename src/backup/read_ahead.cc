#include "backup/read_ahead.h"

namespace ombrevo::backup {

ReadAheadFile::ReadAheadFile(const std::filesystem::path& path)
    : file_(path, std::ios::binary), open_(static_cast<bool>(file_)) {
  if (open_) {
    thread_ = std::thread([this] { run(); });
  } else {
    at_end_ = true;
  }
}

ReadAheadFile::~ReadAheadFile() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ReadAheadFile::run() {
  for (;;) {
    std::string block(kBlockBytes, '\0');
    file_.read(block.data(), static_cast<std::streamsize>(block.size()));
    block.resize(static_cast<std::size_t>(file_.gcount()));
    bool last = !file_;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopping_ || blocks_.size() < kMaxQueued; });
    if (stopping_) return;
    if (!block.empty()) blocks_.push_back(std::move(block));
    at_end_ = last;
    lock.unlock();
    changed_.notify_all();
    if (last) return;
  }
}

ReadAheadFile::int_type ReadAheadFile::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return at_end_ || !blocks_.empty(); });
  if (blocks_.empty()) return traits_type::eof();
  current_ = std::move(blocks_.front());
  blocks_.pop_front();
  lock.unlock();
  changed_.notify_all();
  setg(current_.data(), current_.data(), current_.data() + current_.size());
  return traits_type::to_int_type(*gptr());
}

}  // namespace ombrevo::backup
