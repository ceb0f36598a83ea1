// Base64 encoding: each group of three bytes becomes four characters of the 64-letter
// alphabet; a last group of one or two bytes is filled with "=".
#include "storage/crypto/string_format_mime64.h"

#include <cstdint>

namespace ferrox {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kFill = '=';

}  // namespace

std::string TStringFormat_MIME64::Encode(const void* data, size_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  std::string text;
  text.reserve((length + 2) / 3 * 4);
  for (size_t i = 0; i < length; i += 3) {
    const size_t count = length - i < 3 ? length - i : 3;
    uint32_t group = uint32_t(bytes[i]) << 16;
    if (count > 1) group |= uint32_t(bytes[i + 1]) << 8;
    if (count > 2) group |= uint32_t(bytes[i + 2]);
    text += kAlphabet[(group >> 18) & 0x3F];
    text += kAlphabet[(group >> 12) & 0x3F];
    text += count > 1 ? kAlphabet[(group >> 6) & 0x3F] : kFill;
    text += count > 2 ? kAlphabet[group & 0x3F] : kFill;
  }
  return text;
}

}  // namespace ferrox
