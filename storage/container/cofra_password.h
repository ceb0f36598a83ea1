// The password record that protects an encrypted container or a file of its own: a random
// master key enciphered under the password, with CRC-16 checks and an optional hint.
// Both the page file (the container's record) and the directory (per-file records) use it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/system/byte_buffer.h"
#include "storage/container/cofra_layout.h"

namespace ferrox {

using TPasswordRecordBytes = std::array<uint8_t, kPasswordRecord::kSize>;

// Every check of a password against a record lasts at least this long.
constexpr uint32_t kPasswordCheckDelayMSecs = 256;

// Texts are UTF-8 and enter the record as code-page bytes. Builds a record for password with a master key drawn
// from the secure generator, each byte in 1..254. The hint (question enciphered under the
// hint key, password under the answer) is stored only when question and answer are both
// given. Raises for a password over 32 or a question over 100 characters, and for a password
// with a character outside the code page.
TPasswordRecordBytes BuildPasswordRecord(std::string_view password,
                                         const std::string& question,
                                         const std::string& answer);

// Checks password against the record, taking at least kPasswordCheckDelayMSecs. key
// receives the 33-byte key string (the deciphered master key and a zero byte) whatever the
// outcome; with an empty password the check fails at once and key is left empty. Raises for
// a password with a character outside the code page, which no record can have been made for.
bool CheckPasswordRecord(const TPasswordRecordBytes& record, std::string_view password,
                         TSecureString& key);

// The master key enciphering and deciphering primitives, shared with the tests.
void EncipherUnder(std::string_view key, uint8_t* bytes, size_t length);
void DecipherUnder(std::string_view key, uint8_t* bytes, size_t length);

}  // namespace ferrox
