// The Base64 text of a digest (alphabet A-Z a-z 0-9 + /, "=" as fill, no line breaks),
// the text form the table engine stores its CRC-32 checks in.
#pragma once

#include <cstddef>
#include <string>

namespace ferrox {

class TStringFormat_MIME64 {
public:
  // n bytes become 4 * ceil(n / 3) characters.
  static std::string Encode(const void* data, size_t length);
};

}  // namespace ferrox
