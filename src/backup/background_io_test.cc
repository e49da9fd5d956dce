#include <gtest/gtest.h>

#include <filesystem>
#include <istream>
#include <iterator>
#include <string>

#include "backup/background_writer.h"
#include "backup/read_ahead.h"
#include "testing/scratch_dir.h"

namespace ombrevo::backup {
namespace {

namespace fs = std::filesystem;

class BackgroundIoTest : public testing::ScratchDirTest {
 protected:
  static std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return bytes;
  }
};

// Sizes around the reader's blocks and the writer's pieces, written in uneven pieces.
TEST_F(BackgroundIoTest, WritesAndReadsBackEveryByteAroundTheBlockSizes) {
  constexpr std::size_t kBlock = ReadAheadFile::kBlockBytes;
  static_assert(BackgroundWriter::kPieceBytes == kBlock);
  const std::size_t sizes[] = {0, 1, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 17};
  BackgroundWriter writer;
  for (std::size_t size : sizes) {
    std::string content = pattern(size);
    writer.begin(root() / std::to_string(size));
    for (std::size_t at = 0; at < size; at += 65537) {
      writer.write(std::string_view(content).substr(at, 65537));
    }
    writer.end();
  }
  ASSERT_TRUE(writer.finish());
  for (std::size_t size : sizes) {
    ASSERT_EQ(read_file(root() / std::to_string(size)), pattern(size)) << size << " written";
    ReadAheadFile buffer(root() / std::to_string(size));
    ASSERT_TRUE(buffer.is_open());
    std::istream in(&buffer);
    std::string read(std::istreambuf_iterator<char>(in), {});
    EXPECT_TRUE(read == pattern(size)) << size << " read";
  }
  ReadAheadFile missing(root() / "missing");
  EXPECT_FALSE(missing.is_open());
}

TEST_F(BackgroundIoTest, ATakenNameStopsTheWritingAndWhatWasNotEndedIsRemoved) {
  write_file(root() / "taken", "before");
  {
    BackgroundWriter writer;
    writer.begin(root() / "taken");
    writer.write("two");
    writer.end();
    Status finished = writer.finish();
    ASSERT_FALSE(finished);
    EXPECT_TRUE(finished.error().ends_with("taken exists")) << finished.error();
    EXPECT_TRUE(writer.failed());
    writer.begin(root() / "after");
    writer.write("three");
    writer.end();
    EXPECT_FALSE(writer.finish());
  }
  EXPECT_EQ(read_file(root() / "taken"), "before");
  EXPECT_FALSE(fs::exists(root() / "after"));

  {
    BackgroundWriter writer;
    writer.begin(root() / "unended");
    writer.write(pattern(3 * BackgroundWriter::kPieceBytes));
  }
  EXPECT_FALSE(fs::exists(root() / "unended"));
}

}  // namespace
}  // namespace ombrevo::backup
