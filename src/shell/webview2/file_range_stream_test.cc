#include "shell/webview2/file_range_stream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace ombrevo::shell::webview2 {
namespace fs = std::filesystem;
namespace {

TEST(FileRangeStream, ReadsOnlyItsRangeInPiecesAndReportsItsEnd) {
  fs::path file = fs::temp_directory_path() / "ombrevo-file-range-stream.bin";
  std::ofstream(file, std::ios::binary) << "abcdefghijklmnopqrstuvwxyz";
  Result<IStream*> opened = open_file_range_stream(file, 3, 10);  // "defghijklm"
  ASSERT_TRUE(opened) << opened.error();
  IStream* stream = opened.value();

  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 10u);

  char piece[8] = {};
  ULONG got = 0;
  EXPECT_EQ(stream->Read(piece, 4, &got), S_OK);
  EXPECT_EQ(std::string(piece, got), "defg");
  // Asking past the range's end gives what is left and says the stream has ended.
  EXPECT_EQ(stream->Read(piece, 8, &got), S_FALSE);
  EXPECT_EQ(std::string(piece, got), "hijklm");
  EXPECT_EQ(stream->Read(piece, 8, &got), S_FALSE);
  EXPECT_EQ(got, 0u);

  LARGE_INTEGER back{};
  back.QuadPart = -3;
  ULARGE_INTEGER now{};
  ASSERT_EQ(stream->Seek(back, STREAM_SEEK_END, &now), S_OK);
  EXPECT_EQ(now.QuadPart, 7u);
  EXPECT_EQ(stream->Read(piece, 8, &got), S_FALSE);
  EXPECT_EQ(std::string(piece, got), "klm");
  EXPECT_NE(stream->Write("x", 1, nullptr), S_OK);

  // The stream keeps the file open without keeping others from replacing or deleting it.
  std::error_code error;
  fs::remove(file, error);
  EXPECT_FALSE(error) << error.message();
  EXPECT_EQ(stream->Release(), 0u);
  fs::remove(file, error);

  EXPECT_FALSE(open_file_range_stream(file, 0, 1));
}

TEST(FileRangeStream, IsAgileSoTheEngineReadsItFromAnyThreadDirectly) {
  fs::path file = fs::temp_directory_path() / "ombrevo-file-range-stream-agile.bin";
  std::ofstream(file, std::ios::binary) << "abcdefghij";
  // Made on a UI thread, as the window makes it.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  Result<IStream*> opened = open_file_range_stream(file, 2, 5);
  ASSERT_TRUE(opened) << opened.error();
  IStream* stream = opened.value();

  IUnknown* agile = nullptr;
  EXPECT_EQ(stream->QueryInterface(IID_IAgileObject, reinterpret_cast<void**>(&agile)), S_OK);
  if (agile != nullptr) agile->Release();
  IStream* carrier = nullptr;
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IStream, stream, &carrier), S_OK);

  IStream* reached = nullptr;
  std::string read;
  std::thread engine([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(CoGetInterfaceAndReleaseStream(carrier, IID_IStream,
                                                 reinterpret_cast<void**>(&reached)))) {
      char bytes[8] = {};
      ULONG got = 0;
      reached->Read(bytes, sizeof bytes, &got);
      read.assign(bytes, got);
      reached->Release();
    }
    CoUninitialize();
  });
  engine.join();
  // The same object, not a proxy back to the UI thread (which is not pumping here).
  EXPECT_EQ(reached, stream);
  EXPECT_EQ(read, "cdefg");
  EXPECT_EQ(stream->Release(), 0u);
  CoUninitialize();
  std::error_code error;
  fs::remove(file, error);
}

}  // namespace
}  // namespace ombrevo::shell::webview2
