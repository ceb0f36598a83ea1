// The AES-256 block function through OpenSSL's EVP interface: AES-256-ECB with padding
// off, so that each update of one block gives exactly that block back.
#include "storage/crypto/aes256_block.h"

#include "storage/crypto/cipher_exception.h"

namespace ferrox {
namespace {

EVP_CIPHER_CTX* NewKeyedContext(const uint8_t* key, bool encrypt) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (context == nullptr) throw ECipherException("TAes256Block - can not create a cipher context");
  if (EVP_CipherInit_ex(context, EVP_aes_256_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(context, 0) != 1) {
    EVP_CIPHER_CTX_free(context);
    throw ECipherException("TAes256Block - can not set the key");
  }
  return context;
}

void RunBlock(EVP_CIPHER_CTX* context, const uint8_t* source, uint8_t* destination) {
  int written = 0;
  if (EVP_CipherUpdate(context, destination, &written, source, int(TAes256Block::kBlockSize)) != 1 ||
      written != int(TAes256Block::kBlockSize)) {
    throw ECipherException("TAes256Block - the block function failed");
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
  RunBlock(FEncryptContext, source, destination);
}

void TAes256Block::DecryptBlock(const uint8_t* source, uint8_t* destination) {
  RunBlock(FDecryptContext, source, destination);
}

}  // namespace ferrox
