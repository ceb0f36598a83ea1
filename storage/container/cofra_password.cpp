// Building password records and checking passwords against them. Cipher failures inside a
// check count as a refused password; the delay loop makes guessing slow.
#include "storage/container/cofra_password.h"

#include <cstring>

#include "platform/system/exception.h"
#include "platform/system/little_endian.h"
#include "platform/system/system_info.h"
#include "platform/system/text_encoding.h"
#include "storage/container/cofra_settings.h"
#include "storage/crypto/checksum.h"
#include "storage/crypto/cipher_rijndael.h"

namespace ferrox {

namespace {

using MasterKey = std::array<uint8_t, kPasswordRecord::kMasterKeySize>;

// Each byte uniform in 1..254: bytes 0 and 255 are drawn again.
MasterKey DrawMasterKey() {
  // Filled in full, or SecureRandomBytes raises out of the loop; no partly drawn key is returned.
  MasterKey key{};
  size_t filled = 0;
  while (filled < key.size()) {
    uint8_t candidate = 0;
    SecureRandomBytes(&candidate, 1);
    // A refused byte leaves filled where it is, so the same slot is drawn again. With no zero
    // inside the key, the zero byte that CheckPasswordRecord appends is the first one in the key
    // string.
    if (candidate != 0 && candidate != 255) key[filled++] = candidate;
  }
  return key;
}

// Must run before StoreHint, whose memcpy calls rely on these bounds. A text that exactly fills
// its field passes.
void CheckLengths(std::string_view password, const std::string& question) {
  if (password.size() > size_t(kPasswordRecord::kPasswordSize))
    throw Exception("Password length should be shorter then 32");
  if (question.size() > size_t(kPasswordRecord::kQuestionSize))
    throw Exception("Question length should be shorter then 100");
}

// Expects a zeroed record: a shorter text leaves zeros up to the end of its field, and the whole
// field is then enciphered.
void StoreHint(TPasswordRecordBytes& record, std::string_view password,
               const std::string& question, const std::string& answer) {
  uint8_t* q = record.data() + kPasswordRecord::kQuestion;
  std::memcpy(q, question.data(), question.size());
  EncipherUnder(CofraHintKey(), q, kPasswordRecord::kQuestionSize);
  uint8_t* p = record.data() + kPasswordRecord::kPassword;
  std::memcpy(p, password.data(), password.size());
  // Taken over the padded plain field, so it has to come before the enciphering below, which
  // overwrites p in place.
  PutU32LE(record.data() + kPasswordRecord::kPasswordCRC,
           CRC16(0, p, kPasswordRecord::kPasswordSize));
  EncipherUnder(answer, p, kPasswordRecord::kPasswordSize);
}

// Deciphers the stored master key again and again until the delay has passed.
void WaitOutDelay(const TPasswordRecordBytes& record, std::string_view password,
                  uint32_t started) {
  MasterKey scratch{};
  std::memcpy(scratch.data(), record.data() + kPasswordRecord::kMasterKey, scratch.size());
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 gives
  // 0x20, or 32 ms.
  while (GetTickCount() - started < kPasswordCheckDelayMSecs) {
    // Works in place, so each round deciphers the previous round's output; the result is dropped
    // and the record stays untouched.
    DecipherUnder(password, scratch.data(), scratch.size());
    (void)CRC16(0, scratch.data(), scratch.size());
  }
}

// The password in the code page; the converted copy is wiped once it is held securely. A
// character the code page cannot hold would become "?" and let any password of the same
// length in: such a password is refused.
TSecureString AnsiSecret(std::string_view utf8) {
  bool replaced = false;
  std::string converted = Utf8ToAnsi(utf8, &replaced);
  TSecureString secret(converted);
  // Comes before the throw below, so a refused password is wiped from converted too.
  SecureZero(converted.data(), converted.size());
  if (replaced)
    throw Exception("Password has characters that the code page (Windows-" +
                    std::to_string(EngineCodePage()) + ") cannot hold");
  return secret;
}

}  // namespace

void EncipherUnder(std::string_view key, uint8_t* bytes, size_t length) {
  // A new cipher for each call, so no chaining state passes from one field to the next.
  TCipher_Rijndael cipher(key);
  cipher.EncodeBuffer(bytes, bytes, length);
}

void DecipherUnder(std::string_view key, uint8_t* bytes, size_t length) {
  TCipher_Rijndael cipher(key);
  cipher.DecodeBuffer(bytes, bytes, length);
}

TPasswordRecordBytes BuildPasswordRecord(std::string_view password,
                                         const std::string& question,
                                         const std::string& answer) {
  const TSecureString secret = AnsiSecret(password);
  const std::string_view pass = secret.View();
  const std::string quest = Utf8ToAnsi(question);
  // Lengths are those of the converted texts: in Windows-1252 "é" counts as one, though it takes
  // two bytes in UTF-8.
  CheckLengths(pass, quest);
  // Without a hint, the question, password and password CRC fields keep these zeros.
  TPasswordRecordBytes record{};
  MasterKey master = DrawMasterKey();
  // The CRC must be that of the plain key, since the next call enciphers master in place;
  // CheckPasswordRecord compares it after deciphering.
  PutU32LE(record.data() + kPasswordRecord::kMasterKeyCRC, CRC16(0, master.data(), master.size()));
  EncipherUnder(pass, master.data(), master.size());
  std::memcpy(record.data() + kPasswordRecord::kMasterKey, master.data(), master.size());
  if (!question.empty() && !answer.empty()) StoreHint(record, pass, quest, Utf8ToAnsi(answer));
  return record;
}

bool CheckPasswordRecord(const TPasswordRecordBytes& record, std::string_view password,
                         TSecureString& key) {
  // Cleared first, so that neither an early return nor a raise leaves an older key with the
  // caller.
  key.Clear();
  if (password.empty()) return false;
  const uint32_t started = GetTickCount();
  // Stands outside the try block, so an unconvertible password raises to the caller instead of
  // counting as refused.
  const TSecureString pass = AnsiSecret(password);
  TSecureBytes master(kPasswordRecord::kMasterKeySize + 1, 0);
  bool ok = false;
  try {
    WaitOutDelay(record, pass.View(), started);
    std::memcpy(master.data(), record.data() + kPasswordRecord::kMasterKey,
                kPasswordRecord::kMasterKeySize);
    DecipherUnder(pass.View(), master.data(), kPasswordRecord::kMasterKeySize);
    ok = CRC16(0, master.data(), kPasswordRecord::kMasterKeySize) ==
         GetU32LE(record.data() + kPasswordRecord::kMasterKeyCRC);
  } catch (const std::exception&) {
    ok = false;
  }
  master[kPasswordRecord::kMasterKeySize] = 0;
  // Reached after a mismatch or a cipher failure as well, so callers must go by the result before
  // using key. The explicit length carries the final zero byte along: 32 + 1 = 33.
  key.Assign(std::string_view(reinterpret_cast<const char*>(master.data()), master.size()));
  return ok;
}

}  // namespace ferrox
