#include "shell/webview2/file_range_stream.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/os_error.h"
#include "platform/utf8.h"

namespace ombrevo::shell::webview2 {
namespace {

// Agile: the engine reads the stream from threads of its own, so the stream aggregates the
// free-threaded marshaler (every member is safe on any thread) instead of being tied to the UI
// thread's apartment.
class FileRangeStream final : public IStream {
 public:
  FileRangeStream(HANDLE file, std::uint64_t offset, std::uint64_t length)
      : file_(file), offset_(offset), length_(length) {}
  ~FileRangeStream() {
    if (marshaler_ != nullptr) marshaler_->Release();
    CloseHandle(file_);
  }

  // Made once the object exists, since the marshaler holds it as its outer object.
  HRESULT aggregate_marshaler() {
    return CoCreateFreeThreadedMarshaler(static_cast<IStream*>(this), &marshaler_);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IStream || iid == IID_ISequentialStream ||
        iid == IID_IAgileObject) {
      *out = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    if (iid == IID_IMarshal && marshaler_ != nullptr) return marshaler_->QueryInterface(iid, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG wanted, ULONG* read) override {
    std::lock_guard lock(mutex_);
    if (read != nullptr) *read = 0;
    // Seek() may leave the position past the end; the min() keeps this subtraction from wrapping.
    // With length 100 and position 150, left is 0 and the read ends with S_FALSE.
    std::uint64_t left = length_ - std::min(position_, length_);
    auto count = static_cast<DWORD>(std::min<std::uint64_t>(wanted, left));
    if (count == 0) return wanted == 0 ? S_OK : S_FALSE;
    // The place is passed with each read, so the handle's own file pointer is never relied on. It
    // is split into 32-bit halves: 4 GiB + 5 becomes OffsetHigh 1 and Offset 5.
    OVERLAPPED at{};
    std::uint64_t where = offset_ + position_;
    at.Offset = static_cast<DWORD>(where & 0xffffffffu);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD got = 0;
    if (!ReadFile(file_, buffer, count, &got, &at)) {
      return HRESULT_FROM_WIN32(GetLastError());
    }
    position_ += got;
    if (read != nullptr) *read = got;
    // A short read still delivers its bytes: asking for 16 with 10 left gives 10 and S_FALSE.
    return got < wanted ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override {
    return STG_E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                 ULARGE_INTEGER* new_position) override {
    std::lock_guard lock(mutex_);
    std::int64_t base = 0;
    if (origin == STREAM_SEEK_CUR) {
      base = static_cast<std::int64_t>(position_);
    } else if (origin == STREAM_SEEK_END) {
      base = static_cast<std::int64_t>(length_);
    } else if (origin != STREAM_SEEK_SET) {
      return STG_E_INVALIDFUNCTION;
    }
    // Relative to the range, not the file: with length 100, a move of -10 from the end gives 90. A
    // target before the start is refused and leaves the position as it was.
    std::int64_t target = base + move.QuadPart;
    if (target < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<std::uint64_t>(target);
    if (new_position != nullptr) new_position->QuadPart = position_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                   ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    // The size is that of the range, not of the file; the name stays null from the zeroing above.
    stat->cbSize.QuadPart = length_;
    stat->grfMode = STGM_READ;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  std::atomic<ULONG> references_{1};
  IUnknown* marshaler_ = nullptr;
  std::mutex mutex_;
  HANDLE file_;
  std::uint64_t offset_;
  std::uint64_t length_;
  std::uint64_t position_ = 0;
};

}  // namespace

Result<IStream*> open_file_range_stream(const std::filesystem::path& path, std::uint64_t offset,
                                        std::uint64_t length) {
  HANDLE file = CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return Error("Could not open " + platform::path_to_utf8(path) + ": " +
                 platform::describe_windows_error(GetLastError()));
  }
  auto* stream = new FileRangeStream(file, offset, length);
  if (HRESULT made = stream->aggregate_marshaler(); FAILED(made)) {
    stream->Release();
    return Error("Could not make the stream of " + platform::path_to_utf8(path) +
                 " agile: " + platform::describe_windows_error(static_cast<unsigned long>(made)));
  }
  return static_cast<IStream*>(stream);
}

}  // namespace ombrevo::shell::webview2
