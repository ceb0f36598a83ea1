// The read-ahead window of a table file: a hit is a copy, a read that follows the previous
// one refills the window, any other read goes to the file for its own bytes only.

#include "engine/tables/file_read_ahead.h"

#include <algorithm>
#include <cstring>


namespace ferrox {

void TkwFileReadAhead::Read(TAbstractFile& file, int64_t offset, int64_t size,
                            uint8_t* destination) {
  const bool sequential = offset == FLastReadEnd;
  FLastReadEnd = offset + size;
  if (offset >= FWindowOffset && offset + size <= FWindowOffset + int64_t(FWindow.size())) {
    std::memcpy(destination, FWindow.data() + (offset - FWindowOffset), size_t(size));
    return;
  }
  if (!sequential || size >= kWindowBytes) {
    file.SetPosition(offset);
    file.ReadBuffer(destination, int32_t(size));
    return;
  }
  // The window never reaches past the end of the file, which a read there would refuse;
  // a window shorter than the run leaves the short read to the file, which raises.
  const int64_t windowSize = std::max(size, std::min(kWindowBytes, file.GetSize() - offset));
  FWindow.resize(size_t(windowSize));
  FWindowOffset = offset;
  try {
    file.SetPosition(offset);
    file.ReadBuffer(FWindow.data(), int32_t(windowSize));
  } catch (...) {
    Drop();
    throw;
  }
  std::memcpy(destination, FWindow.data(), size_t(size));
}

void TkwFileReadAhead::Drop() {
  FWindow.clear();
  FWindowOffset = 0;
  FLastReadEnd = -1;
}

}  // namespace ferrox
