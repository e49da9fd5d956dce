#pragma once

#include <cstddef>
#include <string_view>

namespace ombrevo::shell {

// Storage for a request body of a declared length that grows only as its bytes arrive, so a
// declared length alone reserves nothing. Growth is capped at the declared length, and large
// blocks are grown in place where the allocator can (no second copy at the peak). Running out
// of memory is reported, never thrown.
class RequestBody {
 public:
  explicit RequestBody(std::size_t declared_size) : declared_(declared_size) {}
  ~RequestBody();
  RequestBody(const RequestBody&) = delete;
  RequestBody& operator=(const RequestBody&) = delete;

  // Room for the next bytes, at most `wanted` and never beyond the declared length; an empty
  // result when the body is complete or memory could not be had (then failed() is true).
  // Bytes written there count once commit() is called with their number.
  char* reserve_next(std::size_t wanted, std::size_t* granted);
  void commit(std::size_t count) { size_ += count; }

  // Appends as much of `bytes` as the declared length takes; returns how many were taken.
  std::size_t append(std::string_view bytes);

  bool complete() const { return size_ == declared_; }
  bool failed() const { return failed_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  std::string_view view() const { return {data_, size_}; }

  // Frees the storage; the body is empty afterwards.
  void release();

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t declared_;
  bool failed_ = false;
};

}  // namespace ombrevo::shell
