// TkwBLOBReadAhead: a window of consecutive ".bdf" blocks read in one call, so that a scan
// whose values lie in consecutive blocks pays one file read for many values instead of
// one for each.
#pragma once

#include <cstdint>

#include "platform/system/byte_buffer.h"
#include "storage/files/abstract_file.h"

namespace ferrox {

// Owned by the BLOB storage and used under the data manager's lock. It holds a copy of
// file bytes, so its owner must call Drop whenever the ".bdf" may change (a value written,
// the file emptied or replaced) and fill it only while the write log holds nothing for
// the file. The file passed to Read must stay open during the call.
class TkwBLOBReadAhead {
public:
  // Bytes read ahead at a time: 64 KiB, 128 blocks of the default size.
  static constexpr int64_t kWindowBytes = 64 << 10;

  // Copies blockCount blocks from firstBlock into destination: from the window when it
  // holds them; else a read that follows the previous one refills the window from
  // firstBlock, and any other read (or one larger than the window) reads just its blocks.
  void Read(TAbstractFile& file, int64_t blockSize, int64_t firstBlock, int64_t blockCount,
            uint8_t* destination);
  // Forgets the window and the position of the last read.
  void Drop();

private:
  TBytes FWindow;             // file bytes from FWindowOffset
  int64_t FWindowOffset = 0;  // file offset of FWindow's first byte
  int64_t FLastReadEnd = -1;  // file offset just past the last read; -1 before any
};

}  // namespace ferrox
