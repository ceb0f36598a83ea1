// The write log's list of owned byte buffers.

#include "engine/tables/buffers_array.h"

#include <cstring>

namespace ferrox {

int32_t TkwBuffersArray::Add(const uint8_t* bytes, int32_t size) {
  auto buffer = std::make_unique<uint8_t[]>(size_t(size));
  std::memcpy(buffer.get(), bytes, size_t(size));
  return Add(std::move(buffer), size);
}

int32_t TkwBuffersArray::Add(std::unique_ptr<uint8_t[]> buffer, int32_t size) {
  FBuffers.push_back(std::move(buffer));
  FSizes.push_back(size);
  FTotalSize += size;
  return Count() - 1;
}

void TkwBuffersArray::Clear() {
  std::vector<std::unique_ptr<uint8_t[]>>().swap(FBuffers);
  std::vector<int32_t>().swap(FSizes);
  FTotalSize = 0;
}

}  // namespace ferrox
