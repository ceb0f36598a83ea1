// Record and BLOB encryption of the table engine and the checksum text that guards it:
// the CRC-32 of the clear bytes as 8 Base64 characters in a 13-byte short-string slot,
// each buffer enciphered on its own with a cipher made from the table password, and the
// password check that a table runs when it is opened.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/tables/record_layout.h"

namespace ferrox {
// How long each password check takes at least, in milliseconds.
inline constexpr uint32_t kPasswordCheckDelayMs = 256;

// Where the parts of a record lie for encryption: the data area is the first DataSize
// bytes (the only ones enciphered); the checksum slot starts at ChecksumOffset.
struct TRecordCipherLayout {
  int32_t DataSize = 0;
  int32_t ChecksumOffset = 0;
  int32_t RecordSize = 0;

  static TRecordCipherLayout Of(const TRecordLayout& layout) {
    return {layout.DataSize, layout.ChecksumOffset, layout.RecordSize};
  }
};

// The 8-character checksum text of length bytes.
std::string BufferChecksumText(const void* buffer, int32_t length);

// Stores the checksum text of length bytes as a short string in the 13-byte destination,
// the bytes after the text zero. Any failure raises
// "Error in TKorvDataManager.CountBufferCrc - crc calc error, encoding".
void CountBufferCrc(const void* buffer, int32_t length, uint8_t* destination);

// Compares the checksum text of length bytes, character by character over the stored
// length, with the short string stored; false when it is empty or a character differs.
bool CheckBufferCrc(const void* buffer, int32_t length, const uint8_t* stored);

// Enciphers or deciphers length bytes in place with a fresh cipher made from the key (the
// table password's stored bytes). Answers false when the cipher fails.
bool EncipherBuffer(uint8_t* buffer, int32_t length, std::string_view key, bool encode);

// Encode: the checksum of the data area goes into the slot, then the data area is
// enciphered. Decode: the data area is deciphered and checked against the slot. The
// record id, null bitmap and slot stay in clear. Raises the messages of
// "TKorvDataManager.ChangeBufferEncryption" on failure (a mismatch: "crc error, decoding").
void ChangeBufferEncryption(uint8_t* record, const TRecordCipherLayout& layout,
                            std::string_view key, bool encode);

// The check an encrypted table makes of a password on open: false for an empty password;
// otherwise, after spending kPasswordCheckDelayMs of the clock on cipher rounds over a
// record-sized scratch buffer, true when the table has no record (firstRecord nullptr)
// or when record 0 (as stored, enciphered) deciphers to bytes matching its slot.
bool CheckTablePassword(std::string_view key, const TRecordCipherLayout& layout,
                        const uint8_t* firstRecord,
                        const std::function<uint32_t()>& clock = nullptr);

}  // namespace ferrox
