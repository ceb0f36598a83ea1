// TNativeBuffer: zeroed scratch room for one field value in its native form on its way to
// or from the dataset. Values of the usual sizes stay on the stack, since every field read
// and write needs one; only large fields take memory from the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace ferrox {

// Holds size zero bytes for the life of the object; not copyable. Main thread only, like
// the fields that use it.
class TNativeBuffer {
public:
  explicit TNativeBuffer(size_t size)
      : FHeap(size > kInlineSize ? std::make_unique<uint8_t[]>(size) : nullptr) {
    // Most values (numbers, dates, short texts) fit the first 32 bytes, which a clear of
    // constant size zeroes without a library call.
    if (size <= kSmallSize) std::memset(FInline, 0, kSmallSize);
    else if (FHeap == nullptr) std::memset(FInline, 0, size);
  }
  TNativeBuffer(const TNativeBuffer&) = delete;
  TNativeBuffer& operator=(const TNativeBuffer&) = delete;

  uint8_t* Data() { return FHeap != nullptr ? FHeap.get() : FInline; }
  char* Chars() { return reinterpret_cast<char*>(Data()); }

private:
  static constexpr size_t kInlineSize = 256;  // a string field of 255 characters
  static constexpr size_t kSmallSize = 32;    // cleared whole for any value up to its size
  uint8_t FInline[kInlineSize];               // the value when it fits
  std::unique_ptr<uint8_t[]> FHeap;           // the value when it does not (zeroed)
};

}  // namespace ferrox
