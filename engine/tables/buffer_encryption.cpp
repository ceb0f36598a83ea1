// Checksum text, record encryption and the password check of the table engine.

#include "engine/tables/buffer_encryption.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/system/byte_buffer.h"
#include "platform/system/exception.h"
#include "platform/system/system_info.h"
#include "storage/crypto/cipher_rijndael.h"
#include "storage/crypto/hash_crc32.h"
#include "storage/crypto/string_format_mime64.h"

namespace ferrox {

namespace {

// The slot's first byte holds the text length, which leaves 12 of its 13 bytes for characters.
constexpr int32_t kMaxChecksumLength = kChecksumSlotSize - 1;

[[noreturn]] void Raise(const char* operation, const char* what) {
  throw Exception(std::string("Error in TKorvDataManager.") + operation + " - " + what);
}

}  // namespace

// The four CRC bytes always encode to eight characters ending in "==", so the text fits the slot
// uncut.
std::string BufferChecksumText(const void* buffer, int32_t length) {
  const THash_CRC32::TDigest digest = THash_CRC32::CalcBuffer(buffer, size_t(length));
  return TStringFormat_MIME64::Encode(digest.data(), digest.size());
}

void CountBufferCrc(const void* buffer, int32_t length, uint8_t* destination) {
  try {
    // This throw is caught below, so bad arguments raise the same message as a failing checksum.
    if (buffer == nullptr || destination == nullptr || length < 0) throw Exception("no buffer");
    const std::string text = BufferChecksumText(buffer, length);
    // Clearing the whole slot first makes equal data give equal slots: after 8 characters, bytes 9
    // to 12 are zero whatever was there before.
    std::memset(destination, 0, kChecksumSlotSize);
    const size_t stored = std::min<size_t>(text.size(), kMaxChecksumLength);
    destination[0] = uint8_t(stored);
    std::memcpy(destination + 1, text.data(), stored);
  } catch (const std::exception&) {
    Raise("CountBufferCrc", "crc calc error, encoding");
  }
}

bool CheckBufferCrc(const void* buffer, int32_t length, const uint8_t* stored) {
  const int32_t storedLength = stored[0];
  // Comparing zero characters would succeed for any data, so an unfilled slot has to be refused
  // here.
  if (storedLength == 0) return false;
  const std::string text = BufferChecksumText(buffer, length);
  // A stored text longer than the checksum text cannot match it.
  if (size_t(storedLength) > text.size()) return false;
  return std::memcmp(text.data(), stored + 1, size_t(storedLength)) == 0;
}

bool EncipherBuffer(uint8_t* buffer, int32_t length, std::string_view key, bool encode) {
  try {
    // No cipher state passes from one call to the next, so each record can be deciphered alone and
    // in any order.
    TCipher_Rijndael cipher(key);
    if (encode)
      cipher.EncodeBuffer(buffer, buffer, size_t(length));
    else
      cipher.DecodeBuffer(buffer, buffer, size_t(length));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void ChangeBufferEncryption(uint8_t* record, const TRecordCipherLayout& layout,
                            std::string_view key, bool encode) {
  const char* operation = "ChangeBufferEncryption";
  if (record == nullptr) Raise(operation, "buffer 0 pointer.");
  uint8_t* slot = record + layout.ChecksumOffset;
  if (encode) {
    // The checksum covers the clear bytes, so it must be taken before they are enciphered in
    // place. The slot must lie outside the first DataSize bytes, or writing it would change the
    // data just summed.
    CountBufferCrc(record, layout.DataSize, slot);
    if (!EncipherBuffer(record, layout.DataSize, key, true)) Raise(operation, "encoding error.");
    return;
  }
  // A wrong key can still decipher without an error; only the checksum below reveals it. By then
  // the record has been overwritten, even when a mismatch is raised.
  if (!EncipherBuffer(record, layout.DataSize, key, false)) Raise(operation, "decoding error.");
  bool matches = false;
  try {
    matches = CheckBufferCrc(record, layout.DataSize, slot);
  } catch (const std::exception&) {
    Raise(operation, "crc calc error, decoding 2");
  }
  if (!matches) Raise(operation, "crc error, decoding");
}

bool CheckTablePassword(std::string_view key, const TRecordCipherLayout& layout,
                        const uint8_t* firstRecord, const std::function<uint32_t()>& clock) {
  if (key.empty()) return false;
  const auto now = [&] { return clock ? clock() : GetTickCount(); };
  // Every attempt costs a quarter of a second, so that passwords cannot be tried fast.
  TSecureBytes scratch(size_t(layout.RecordSize), 0);
  const uint32_t start = now();
  do {
    EncipherBuffer(scratch.data(), int32_t(scratch.size()), key, true);
    EncipherBuffer(scratch.data(), int32_t(scratch.size()), key, false);
  } while (now() - start < kPasswordCheckDelayMs);
  if (firstRecord == nullptr) return true;
  // Deciphering works in place, so a copy keeps the caller's record as stored.
  TSecureBytes record(firstRecord, firstRecord + layout.RecordSize);
  if (!EncipherBuffer(record.data(), layout.DataSize, key, false)) return false;
  return CheckBufferCrc(record.data(), layout.DataSize, record.data() + layout.ChecksumOffset);
}

}  // namespace ferrox
