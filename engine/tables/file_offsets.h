// Offsets of the table files computed in 64 bits and handed to the file layer in its own
// position type, refusing an offset that type cannot hold instead of wrapping it.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "platform/system/exception.h"
#include "storage/files/abstract_file.h"

namespace ferrox {

using TFilePosition = decltype(std::declval<TAbstractFile&>().GetPosition());

// The offset as the file layer's position; raises when it is out of its range.
inline TFilePosition ToFilePosition(int64_t offset) {
  if (offset < 0 || offset > int64_t(std::numeric_limits<TFilePosition>::max()))
    throw Exception("Table file offset " + std::to_string(offset) +
                    " is beyond what the file layer can address.");
  return TFilePosition(offset);
}

inline void SeekFile(TAbstractFile& file, int64_t offset) {
  file.SetPosition(ToFilePosition(offset));
}

}  // namespace ferrox
