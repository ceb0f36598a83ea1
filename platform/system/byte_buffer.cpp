// The wiping step of the secure buffers: OpenSSL's cleanse, which the optimiser cannot
// remove even though the memory is released right after.
#include "platform/system/byte_buffer.h"

#include <openssl/crypto.h>

namespace ferrox {

void SecureZero(void* memory, size_t size) {
  if (memory != nullptr && size != 0) OPENSSL_cleanse(memory, size);
}

}  // namespace ferrox
