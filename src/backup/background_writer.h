#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

#include "backup/shared_piece.h"
#include "platform/result.h"

// Writes new files on a thread of its own, in the order they are given, each created only when
// its name is free and flushed to disk when it ends (platform::write_new_file()): a restore goes
// on decrypting the next bytes while the disk takes the last ones and their flush. The bytes are
// queued in pieces of kPieceBytes and written kWriteBytes at a time; at most kMaxQueued pieces
// wait, and write() waits while that many do.
namespace ombrevo::backup {

class BackgroundWriter {
 public:
  static constexpr std::size_t kPieceBytes = 1024 * 1024;
  // What one call into the system writes: on Linux a write of 1 MiB into the page cache was
  // measured at three to four times the cost per byte of one of 256 KiB.
  static constexpr std::size_t kWriteBytes = 256 * 1024;
  // Per lane. Files take turns between kLanes threads, so that one file's flush to disk never
  // holds up the writing of the next.
  static constexpr std::size_t kMaxQueued = 4;
  static constexpr std::size_t kLanes = 2;

  BackgroundWriter();
  // Stops and waits for the threads. A file not yet ended is removed; the ones written stay.
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Starts the file `path`; the bytes written until end() are its content. Once a file could
  // not be written, a file begun is dropped.
  void begin(std::filesystem::path path);
  // Appends a copy of `bytes` to the file begun last.
  void write(std::string_view bytes);
  // Appends `piece` itself (no copy) to the file begun last.
  void write(SharedPiece piece);
  // The file begun last is whole: it is flushed and closed after what was written.
  void end();
  // True once a file could not be written: the caller may stop early, finish() says why.
  bool failed();
  // The first failure (the system's description, or "<path> exists" when the name was taken)
  // as soon as there is one; else waits until every file given is on disk.
  Status finish();

 private:
  class Lane;
  std::unique_ptr<Lane> lanes_[kLanes];
  std::size_t current_ = 0;
  bool dropping_ = false;  // the file begun last is not written
};

}  // namespace ombrevo::backup
