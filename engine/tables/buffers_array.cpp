// The write log's list of owned byte buffers.

#include "engine/tables/buffers_array.h"

#include <algorithm>
#include <cstring>

namespace ferrox {

namespace {

// Copies go into blocks of this size (a larger copy gets a block of its own size).
constexpr size_t kCopyBlockSize = 256 * 1024;
// Copy blocks kept for reuse after a clear (1 MiB).
constexpr size_t kSpareCopyBlocks = 4;

}  // namespace

int32_t TkwBuffersArray::Add(const uint8_t* bytes, int32_t size) {
  uint8_t* copy = nullptr;
  const int32_t index = AddSpace(size, copy);
  if (size > 0) std::memcpy(copy, bytes, size_t(size));
  return index;
}

int32_t TkwBuffersArray::AddSpace(int32_t size, uint8_t*& space) {
  if (size_t(size) > FFreeSize) {
    if (size_t(size) > kCopyBlockSize) {
      FOwned.push_back(std::make_unique_for_overwrite<uint8_t[]>(size_t(size)));
      FFree = FOwned.back().get();
    } else {
      FCopyBlocks.push_back(FSpareBlocks.empty()
                                ? std::make_unique_for_overwrite<uint8_t[]>(kCopyBlockSize)
                                : std::move(FSpareBlocks.back()));
      if (!FSpareBlocks.empty()) FSpareBlocks.pop_back();
      FFree = FCopyBlocks.back().get();
    }
    FFreeSize = std::max(kCopyBlockSize, size_t(size));
  }
  space = FFree;
  FFree += size;
  FFreeSize -= size_t(size);
  return Append(space, size);
}

int32_t TkwBuffersArray::Add(std::unique_ptr<uint8_t[]> buffer, int32_t size) {
  FOwned.push_back(std::move(buffer));
  return Append(FOwned.back().get(), size);
}

int32_t TkwBuffersArray::Append(const uint8_t* buffer, int32_t size) {
  FBuffers.push_back(buffer);
  FSizes.push_back(size);
  FTotalSize += size;
  return Count() - 1;
}

void TkwBuffersArray::Clear() {
  std::vector<const uint8_t*>().swap(FBuffers);
  std::vector<int32_t>().swap(FSizes);
  std::vector<std::unique_ptr<uint8_t[]>>().swap(FOwned);
  // A few copy blocks stay for the next entries: fresh memory costs a page fault a page.
  for (auto& block : FCopyBlocks)
    if (FSpareBlocks.size() < kSpareCopyBlocks) FSpareBlocks.push_back(std::move(block));
  FCopyBlocks.clear();
  FFree = nullptr;
  FFreeSize = 0;
  FTotalSize = 0;
}

}  // namespace ferrox
