// The operations every part stream shares: positions through Seek, the size by seeking
// to the end, the raising transfers and the block copy.

#include "storage/container/cofra_abstract_file.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/system/exception.h"

namespace ferrox {

TCofraAbstractFile::TCofraAbstractFile(std::string fileName, bool exclusive, bool readOnly)
    : FFileName(std::move(fileName)), FExclusive(exclusive), FReadOnly(readOnly) {}

void TCofraAbstractFile::SetExclusive(bool exclusive) { FExclusive = exclusive; }

void TCofraAbstractFile::SetPosition(int64_t position) {
  Seek(TOSSeekOrigin::Beginning, position);
}

int64_t TCofraAbstractFile::GetPosition() { return Seek(TOSSeekOrigin::Current, 0); }

void TCofraAbstractFile::SetReadOnly(bool readOnly) { FReadOnly = readOnly; }

// Measures by moving to the end, so the position is saved first and put back afterwards; callers
// can ask for the size in mid-transfer.
int64_t TCofraAbstractFile::GetSize() {
  int64_t position = GetPosition();
  int64_t size = Seek(TOSSeekOrigin::End, 0);
  SetPosition(position);
  return size;
}

// A partial read raises too, after Read has run; a count of 0 returns without calling Read.
void TCofraAbstractFile::ReadBuffer(void* buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count)
    throw Exception("TCofraAbstractFile.ReadBuffer - Stream read error");
}

void TCofraAbstractFile::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count)
    throw Exception("TCofraAbstractFile.WriteBuffer - Stream write error");
}

// A count of 0 means the whole source from its start; any other count copies from the source's
// current position. Writing starts at this stream's current position in both cases.
int64_t TCofraAbstractFile::CopyFrom(TCofraAbstractFile& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  // A negative count gives an empty buffer, and the loop below does not run.
  std::vector<uint8_t> buffer(size_t(std::clamp<int64_t>(count, 0, kCopyBlockSize)));
  for (int64_t copied = 0; copied < count;) {
    // The last block is the remainder: a count of kCopyBlockSize + 5 takes one full block, then 5
    // bytes.
    int32_t block = int32_t(std::min<int64_t>(int64_t(buffer.size()), count - copied));
    source.ReadBuffer(buffer.data(), block);
    WriteBuffer(buffer.data(), block);
    copied += block;
  }
  return count;
}

}  // namespace ferrox
