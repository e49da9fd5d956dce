#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>

// A file read on a thread of its own, in blocks of kBlockBytes, at most kMaxQueued of them
// ahead of the reader: a restore decrypts while the disk reads on. Use it as the buffer of a
// std::istream. A read that fails ends the stream there, as the end of the file would.
namespace ombrevo::backup {

class ReadAheadFile : public std::streambuf {
 public:
  static constexpr std::size_t kBlockBytes = 1024 * 1024;
  static constexpr std::size_t kMaxQueued = 4;

  explicit ReadAheadFile(const std::filesystem::path& path);
  ~ReadAheadFile() override;  // stops and waits for the thread
  ReadAheadFile(const ReadAheadFile&) = delete;
  ReadAheadFile& operator=(const ReadAheadFile&) = delete;

  // False when the file could not be opened.
  bool is_open() const { return open_; }

 protected:
  int_type underflow() override;

 private:
  void run();

  std::ifstream file_;
  bool open_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> blocks_;
  bool at_end_ = false;  // the thread has queued the last block
  bool stopping_ = false;
  std::string current_;  // the block the reader takes bytes from
  std::thread thread_;
};

}  // namespace ombrevo::backup
