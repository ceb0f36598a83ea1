// TkwBuffersArray: the byte buffers of the write log in the order they were logged, with
// the running total of their sizes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace ferrox {

// Owns every buffer it holds; Clear frees them all. Not locked: the owning log's table
// lock covers it.
class TkwBuffersArray {
public:
  // With copy set the bytes are copied into a new buffer; otherwise the list takes the
  // given buffer over. Answers the buffer's index.
  int32_t Add(const uint8_t* bytes, int32_t size);
  int32_t Add(std::unique_ptr<uint8_t[]> buffer, int32_t size);
  void Clear();

  int32_t Count() const { return int32_t(FBuffers.size()); }
  const uint8_t* Buffer(int32_t index) const { return FBuffers[size_t(index)].get(); }
  int32_t Size(int32_t index) const { return FSizes[size_t(index)]; }
  int64_t TotalSize() const { return FTotalSize; }

private:
  std::vector<std::unique_ptr<uint8_t[]>> FBuffers;
  std::vector<int32_t> FSizes;  // FSizes[i] bytes in FBuffers[i]
  int64_t FTotalSize = 0;       // sum of FSizes
};

}  // namespace ferrox
