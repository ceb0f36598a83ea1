// TkwBuffersArray: the byte buffers of the write log in the order they were logged, with
// the running total of their sizes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace ferrox {

// Owns every buffer it holds; Clear frees them all but a few copy blocks, kept for reuse.
// Copies are packed into larger blocks of its own, so that logging a record costs no
// allocation of its own and a flush frees a few blocks instead of every record. Not
// locked: the owning log's table lock covers it.
class TkwBuffersArray {
public:
  // Copies the bytes into the list; answers the buffer's index.
  int32_t Add(const uint8_t* bytes, int32_t size);
  // Room for size bytes in the list, for the caller to fill before the buffer is read;
  // answers the buffer's index and sets space to its first byte.
  int32_t AddSpace(int32_t size, uint8_t*& space);
  // Takes the given buffer over; answers its index.
  int32_t Add(std::unique_ptr<uint8_t[]> buffer, int32_t size);
  void Clear();

  int32_t Count() const { return int32_t(FBuffers.size()); }
  const uint8_t* Buffer(int32_t index) const { return FBuffers[size_t(index)]; }
  int32_t Size(int32_t index) const { return FSizes[size_t(index)]; }
  int64_t TotalSize() const { return FTotalSize; }

private:
  int32_t Append(const uint8_t* buffer, int32_t size);

  std::vector<const uint8_t*> FBuffers;            // every buffer, in the order added
  std::vector<int32_t> FSizes;                     // FSizes[i] bytes in FBuffers[i]
  std::vector<std::unique_ptr<uint8_t[]>> FOwned;  // buffers taken over, copies of their own
  std::vector<std::unique_ptr<uint8_t[]>> FCopyBlocks;   // copy blocks in use
  std::vector<std::unique_ptr<uint8_t[]>> FSpareBlocks;  // copy blocks kept by Clear
  uint8_t* FFree = nullptr;                        // unused rest of the last copy block
  size_t FFreeSize = 0;
  int64_t FTotalSize = 0;                          // sum of FSizes
};

}  // namespace ferrox
