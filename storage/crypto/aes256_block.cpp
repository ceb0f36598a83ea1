// The AES-256 block function through OpenSSL's EVP interface: AES-256-ECB with padding
// off, so that each update of one block gives exactly that block back.
#include "storage/crypto/aes256_block.h"

#include "storage/crypto/cipher_exception.h"

namespace ferrox {
namespace {

// The algorithm is looked up once for the process and kept: looking it up again for every
// cipher object would cost more than the key setup itself.
const EVP_CIPHER* Aes256Ecb() {
  static EVP_CIPHER* const algorithm = EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr);
  if (algorithm == nullptr) throw ECipherException("TAes256Block - AES-256-ECB is not available");
  return algorithm;
}

EVP_CIPHER_CTX* NewKeyedContext(const uint8_t* key, bool encrypt) {
  const EVP_CIPHER* algorithm = Aes256Ecb();
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (context == nullptr) throw ECipherException("TAes256Block - can not create a cipher context");
  if (EVP_CipherInit_ex(context, algorithm, nullptr, key, nullptr, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(context, 0) != 1) {
    EVP_CIPHER_CTX_free(context);
    throw ECipherException("TAes256Block - can not set the key");
  }
  return context;
}

// Runs count blocks, in slices that an int length can hold.
void RunBlocks(EVP_CIPHER_CTX* context, const uint8_t* source, uint8_t* destination,
               size_t count) {
  constexpr size_t kMaxSlice = (size_t(1) << 30) / TAes256Block::kBlockSize;
  while (count > 0) {
    const size_t blocks = count < kMaxSlice ? count : kMaxSlice;
    const int length = int(blocks * TAes256Block::kBlockSize);
    int written = 0;
    if (EVP_CipherUpdate(context, destination, &written, source, length) != 1 ||
        written != length)
      throw ECipherException("TAes256Block - the block function failed");
    source += length;
    destination += length;
    count -= blocks;
  }
}

}  // namespace

TAes256Block::TAes256Block(const uint8_t* key)
    : FEncryptContext(NewKeyedContext(key, true)), FDecryptContext(nullptr) {
  try {
    FDecryptContext = NewKeyedContext(key, false);
  } catch (...) {
    EVP_CIPHER_CTX_free(FEncryptContext);
    throw;
  }
}

TAes256Block::~TAes256Block() {
  EVP_CIPHER_CTX_free(FEncryptContext);
  EVP_CIPHER_CTX_free(FDecryptContext);
}

void TAes256Block::EncryptBlock(const uint8_t* source, uint8_t* destination) {
  RunBlocks(FEncryptContext, source, destination, 1);
}

void TAes256Block::DecryptBlock(const uint8_t* source, uint8_t* destination) {
  RunBlocks(FDecryptContext, source, destination, 1);
}

void TAes256Block::EncryptBlocks(const uint8_t* source, uint8_t* destination, size_t count) {
  RunBlocks(FEncryptContext, source, destination, count);
}

void TAes256Block::DecryptBlocks(const uint8_t* source, uint8_t* destination, size_t count) {
  RunBlocks(FDecryptContext, source, destination, count);
}

}  // namespace ferrox
