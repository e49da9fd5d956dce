/*
 * Grows one malloc block on demand: append() reserves room, copies into it and commits the count,
 * while size_ never passes declared_ on that path.
 */
#include "shell/request_body.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ombrevo::shell {
namespace {

constexpr std::size_t kFirstBlock = 64 * 1024;

}  // namespace

RequestBody::~RequestBody() { release(); }

char* RequestBody::reserve_next(std::size_t wanted, std::size_t* granted) {
  *granted = 0;
  std::size_t room = std::min(wanted, declared_ - size_);
  if (room == 0 || failed_) return nullptr;
  if (capacity_ - size_ < room) {
    // Doubling keeps reallocations few, and the cap never cuts below the need because room already
    // fits the declared length. With 100000 declared and 70000 held, 40000 more gives room 30000
    // and a block of 100000, not 140000.
    std::size_t grown = std::max({size_ + room, capacity_ * 2, kFirstBlock});
    grown = std::min(grown, declared_);
    // realloc moves a large block by remapping its pages rather than copying them.
    void* moved = std::realloc(data_, grown);
    if (moved == nullptr) {
      // A failed realloc leaves the old block valid, so the bytes received so far stay readable.
      failed_ = true;
      return nullptr;
    }
    data_ = static_cast<char*>(moved);
    capacity_ = grown;
  }
  *granted = room;
  return data_ + size_;
}

std::size_t RequestBody::append(std::string_view bytes) {
  std::size_t granted = 0;
  char* room = reserve_next(bytes.size(), &granted);
  if (room == nullptr) return 0;
  std::memcpy(room, bytes.data(), granted);
  commit(granted);
  return granted;
}

void RequestBody::release() {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

}  // namespace ombrevo::shell
