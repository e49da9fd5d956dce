#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "backup/shared_piece.h"
#include "platform/result.h"

// Writes new files on a thread of its own, in the order they are given, each created only when
// its name is free and flushed to disk when it ends (platform::write_new_file()): a restore goes
// on decrypting the next bytes while the disk takes the last ones and their flush. The bytes go
// to the disk in pieces of kPieceBytes (fewer calls into the system than one per chunk); at
// most kMaxQueued pieces wait, and write() waits while that many do.
namespace ombrevo::backup {

class BackgroundWriter {
 public:
  static constexpr std::size_t kPieceBytes = 1024 * 1024;
  static constexpr std::size_t kMaxQueued = 4;

  BackgroundWriter();
  // Stops and waits for the thread. A file not yet ended is removed; the ones written stay.
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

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
  // Waits until every file given is on disk. The first failure (the system's description, or
  // "<path> exists" when the name was taken); the files after it are not written.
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
  bool idle_ = true;                       // the thread has taken everything queued and written it
  bool stopping_ = false;
  std::string error_;
  std::thread thread_;
};

}  // namespace ombrevo::backup
