#include "device/device_identity.h"

#include <array>
#include <cstddef>

#include "platform/files.h"
#include "platform/random.h"
#include "platform/utf8.h"
#include "state/app_state_store.h"

namespace ombrevo::device {

Result<std::string> make_uuid_v4() {
  std::array<std::byte, 16> bytes;
  if (Status filled = platform::fill_random(bytes); !filled) return Error(filled.error());
  // The high half becomes 4 and the low half stays random: 0xAB turns into 0x4B.
  bytes[6] = (bytes[6] & std::byte{0x0F}) | std::byte{0x40};  // version 4
  // The top two bits become 10, so 0xFF turns into 0xBF and the digit is 8, 9, a or b.
  bytes[8] = (bytes[8] & std::byte{0x3F}) | std::byte{0x80};  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    auto b = std::to_integer<unsigned>(bytes[i]);
    text += kHex[b >> 4];
    text += kHex[b & 0xF];
  }
  return text;
}

Result<std::string> get_or_create_device_uuid(const platform::Env& env) {
  Result<std::filesystem::path> dir = state::resolve_app_data_dir(env);
  if (!dir) return Error(dir.error());
  if (Status created = platform::create_directories(*dir); !created) {
    return Error("Could not create app data directory: " + created.error());
  }
  const std::filesystem::path file = *dir / kDeviceUuidFileName;

  // Only a missing file means "make one": any other failure to look must not replace the file.
  Result<bool> exists = platform::query_exists(file);
  if (!exists) return Error("Could not read device UUID: " + exists.error());
  if (*exists) {
    Result<std::string> content = platform::read_whole_file(file);
    if (!content) return Error("Could not read device UUID: " + content.error());
    if (!platform::is_valid_utf8(*content)) {
      return Error("Could not read device UUID: stream did not contain valid UTF-8");
    }
    std::string_view stored = platform::trim_unicode_whitespace(*content);
    if (!stored.empty()) return std::string(stored);
  }

  Result<std::string> made = make_uuid_v4();
  if (!made) return Error("Could not generate device UUID: " + made.error());
  if (Status written = platform::replace_file_atomically(file, *made); !written) {
    return Error("Could not write device UUID: " + written.error());
  }
  return made;
}

}  // namespace ombrevo::device
