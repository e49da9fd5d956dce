#pragma once

#include <sodium.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// A piece of plaintext handed to several threads at once (the hash and the disk) without a copy
// for each: its bytes are wiped when the last holder drops it.
namespace ombrevo::backup {

using SharedPiece = std::shared_ptr<const std::string>;

inline std::shared_ptr<std::string> wiped_when_dropped(std::string* piece) {
  return std::shared_ptr<std::string>(piece, [](std::string* dropped) {
    sodium_memzero(dropped->data(), dropped->size());
    delete dropped;
  });
}

inline std::shared_ptr<std::string> make_wiped_piece(std::string_view bytes) {
  return wiped_when_dropped(new std::string(bytes));
}

inline std::shared_ptr<std::string> make_wiped_piece(std::size_t size) {
  return wiped_when_dropped(new std::string(size, '\0'));
}

}  // namespace ombrevo::backup
