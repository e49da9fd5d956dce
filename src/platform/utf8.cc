/*
 * Checks, repairs and trims UTF-8 text, and converts between text and file system paths. The
 * checking functions all walk the text with sequence_length, which decodes one character and
 * answers 0 for an ill-formed one, so they agree on what is well-formed. Paths go through UTF-16
 * on Windows; elsewhere their bytes are taken as they are and repaired only on the way back to
 * text.
 */
#include "platform/utf8.h"

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#endif

namespace ombrevo::platform {
namespace {

// Length of the well-formed sequence starting at text[i], or 0 when it is ill-formed.
size_t sequence_length(std::string_view text, size_t i, char32_t* code_point) {
  // Through an unsigned type, since a plain char may be signed and bytes from 0x80 up would then
  // compare as negative.
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(i);
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  size_t length;
  char32_t value;
  char32_t minimum;
  // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1Fu, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0Fu, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07u, minimum = 0x10000;
  } else {
    return 0;
  }
  // Checked before the continuation bytes are read, so a sequence cut off at the end of the text
  // is not read past it.
  if (text.size() - i < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3Fu);
  }
  // The byte pattern alone lets some bad values through: E0 80 80 decodes to 0, below the minimum
  // 0x800, and ED A0 80 decodes to the surrogate 0xD800.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code_point = value;
  return length;
}

bool is_unicode_whitespace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  char32_t ignored;
  for (size_t i = 0; i < text.size();) {
    size_t n = sequence_length(text, i, &ignored);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  char32_t ignored;
  for (size_t i = 0; i < bytes.size();) {
    size_t n = sequence_length(bytes, i, &ignored);
    if (n == 0) {
      // One replacement for each byte that starts no good sequence, then a fresh try at the next
      // byte: E2 82 41 gives two replacements and the letter A.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  size_t begin = 0;
  char32_t c;
  while (begin < text.size()) {
    size_t n = sequence_length(text, begin, &c);
    if (n == 0 || !is_unicode_whitespace(c)) break;
    begin += n;
  }
  size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last sequence.
    size_t start = end - 1;
    while (start > begin && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    size_t n = sequence_length(text, start, &c);
    // The sequence must reach exactly to `end`. With a stray continuation byte after a letter, the
    // step back lands on the letter, whose length 1 is not 2, and trimming stops.
    if (n != end - start || !is_unicode_whitespace(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

#ifdef _WIN32
std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  // Without MB_ERR_INVALID_CHARS every ill-formed sequence becomes U+FFFD.
  const int size = static_cast<int>(text.size());
  // The first call only measures; the second writes into a string of just that length. The size is
  // passed explicitly, so no terminator is counted.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  // Unpaired surrogates become U+FFFD.
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

std::filesystem::path path_from_utf8(std::string_view text) { return widen(text); }

std::string path_to_utf8(const std::filesystem::path& path) { return narrow(path.native()); }
#else
// The bytes are kept even when ill-formed, so that the path still names the same file.
std::filesystem::path path_from_utf8(std::string_view text) { return std::string(text); }

std::string path_to_utf8(const std::filesystem::path& path) { return to_valid_utf8(path.native()); }
#endif

}  // namespace ombrevo::platform
