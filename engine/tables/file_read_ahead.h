// TkwFileReadAhead: a window of a file read in one call, so that a scan whose reads follow
// each other (records of the record file, values in consecutive ".bdf" blocks) pays one
// file read for many of them instead of one for each.
#pragma once

#include <cstdint>

#include "platform/system/byte_buffer.h"
#include "storage/files/abstract_file.h"

namespace ferrox {

// Owned by the reader of one file and used under the data manager's lock. It holds a copy
// of file bytes, so its owner must call Drop whenever the file may change (bytes written,
// the file emptied or replaced) and read through it only while nothing newer waits for the
// file in the write log. The file passed to Read must stay open during the call.
class TkwFileReadAhead {
public:
  // Bytes read ahead at a time.
  static constexpr int64_t kWindowBytes = 64 << 10;

  // Copies size bytes from offset into destination: from the window when it holds them;
  // else a read that follows the previous one refills the window from offset, and any
  // other read (or one larger than the window) reads just its bytes.
  void Read(TAbstractFile& file, int64_t offset, int64_t size, uint8_t* destination);
  // Forgets the window and the position of the last read.
  void Drop();

private:
  TBytes FWindow;             // file bytes from FWindowOffset
  int64_t FWindowOffset = 0;  // file offset of FWindow's first byte
  int64_t FLastReadEnd = -1;  // file offset just past the last read; -1 before any
};

}  // namespace ferrox
