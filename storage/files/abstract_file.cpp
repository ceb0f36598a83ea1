// The shared part of every logical file: flags, position and size through Seek, the
// exact-count reads and writes, and the block copy between two files.

#include "storage/files/abstract_file.h"

#include <algorithm>
#include <vector>

#include "platform/system/exception.h"
#include "storage/files/abstract_plain_file_system.h"

namespace ferrox {

// Builds position, size, exact-count transfers and copying on the Seek, Read, Write, Open and
// Close that a derived file supplies. The position lives in the derived file, so a helper that
// moves it for its own ends has to put it back. The owner may be null; otherwise the destructor
// uses it to leave the owner's list.
TAbstractFile::TAbstractFile(TAbstractPlainFileSystem* owner, std::string fileName)
    : FFileName(std::move(fileName)), FOwner(owner) {}

TAbstractFile::~TAbstractFile() {
  if (FOwner != nullptr) FOwner->RemoveFile(this);
}

void TAbstractFile::SetExclusive(bool value) { FExclusive = value; }

void TAbstractFile::SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

int64_t TAbstractFile::GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }

void TAbstractFile::SetReadOnly(bool value) { FReadOnly = value; }

int64_t TAbstractFile::GetSize() {
  const int64_t position = GetPosition();
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  SetPosition(position);
  return size;
}

void TAbstractFile::SetTemporary(bool value) { FTemporary = value; }

void TAbstractFile::ReadBuffer(void* buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count) {
    throw Exception("TAbstractFile.ReadBuffer - Stream read error");
  }
}

void TAbstractFile::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) {
    throw Exception("TAbstractFile.WriteBuffer - Stream write error");
  }
}

int64_t TAbstractFile::CopyFrom(TAbstractFile& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    // GetSize puts the position back to 0, so the loop below starts at the first byte.
    count = source.GetSize();
  }
  // No larger than the copy needs: 300 bytes get a 300-byte buffer, 150000 get one of 61440.
  std::vector<uint8_t> buffer(size_t(std::clamp<int64_t>(count, 0, kCopyFromBlockSize)));
  int64_t remaining = count;
  while (remaining > 0) {
    const int32_t block = int32_t(std::min(int64_t(buffer.size()), remaining));
    source.ReadBuffer(buffer.data(), block);
    WriteBuffer(buffer.data(), block);
    remaining -= block;
  }
  return count;
}

void TAbstractFile::Reopen() {
  // Must be read before Close, as a closed file may have no position to give. Open(false) then
  // keeps the content, which creating would truncate.
  const int64_t position = GetPosition();
  Close();
  Open(false);
  SetPosition(position);
}

}  // namespace ferrox
