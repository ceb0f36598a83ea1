// A part kept in a byte vector; positions beyond the end read nothing and writes there
// fill the gap with zeros.

#include "storage/container/cofra_memory_file.h"

#include <algorithm>
#include <cstring>

#include "platform/system/exception.h"

namespace ferrox {

TCofraMemoryFile::TCofraMemoryFile(std::string fileName, bool exclusive, bool readOnly)
    : TCofraAbstractFile(std::move(fileName), exclusive, readOnly) {}

// A negative size counts as 0. A position beyond the new end is pulled back to it: at position 80,
// SetSize(50) leaves 50.
void TCofraMemoryFile::SetSize(int64_t size) {
  FData.resize(size_t(std::max<int64_t>(size, 0)));
  FPosition = std::min<int64_t>(FPosition, int64_t(FData.size()));
}

void TCofraMemoryFile::Close() {
  // Swapping with an empty vector releases the memory; clear() would keep the capacity.
  std::vector<uint8_t>().swap(FData);
  FPosition = 0;
  FOpen = false;
}

void TCofraMemoryFile::Flush() {}

bool TCofraMemoryFile::Open(bool create) {
  if (!create)
    throw Exception("TCofraMemoryFile.Open - File cannot be open, only creation is available.");
  // Opening again discards whatever the part held.
  FData.clear();
  FPosition = 0;
  FOpen = true;
  return true;
}

int32_t TCofraMemoryFile::Read(void* buffer, int32_t count) {
  int64_t size = int64_t(FData.size());
  if (!FOpen || count <= 0 || FPosition >= size) return 0;
  int32_t n = int32_t(std::min<int64_t>(count, size - FPosition));
  std::memcpy(buffer, FData.data() + FPosition, size_t(n));
  FPosition += n;
  return n;
}

int64_t TCofraMemoryFile::Seek(TOSSeekOrigin origin, int64_t offset) {
  int64_t base = origin == TOSSeekOrigin::Beginning ? 0
                 : origin == TOSSeekOrigin::Current ? FPosition
                                                     : int64_t(FData.size());
  int64_t position = 0;
  // An overflowing or negative target returns -1 and leaves the position as it was. A target
  // beyond the end is allowed.
  if (__builtin_add_overflow(base, offset, &position) || position < 0) return -1;
  FPosition = position;
  return FPosition;
}

int32_t TCofraMemoryFile::Write(const void* buffer, int32_t count) {
  int64_t end = 0;
  if (!FOpen || count <= 0 || __builtin_add_overflow(FPosition, count, &end)) return 0;
  // Must precede the copy, which needs the room. Writing 3 bytes at position 10 of a 4-byte part
  // makes it 13 long, with bytes 4 to 9 zero.
  if (end > int64_t(FData.size())) FData.resize(size_t(end));
  std::memcpy(FData.data() + FPosition, buffer, size_t(count));
  FPosition = end;
  return count;
}

}  // namespace ferrox
