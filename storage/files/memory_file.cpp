// The memory file: a memory stream that lives from Open(true) to Close.

#include "storage/files/memory_file.h"

#include "platform/system/exception.h"

namespace ferrox {

// SetSize, Read, Seek and Write forward to the stream that Open(true) makes; without one they do
// nothing, and those that return a value give 0.
void TMemoryFile::SetSize(int64_t size) {
  if (IsOpen()) FStream->SetSize(size);
}

void TMemoryFile::Close() { FStream.reset(); }

void TMemoryFile::Flush() {}

void TMemoryFile::Open(bool create) {
  if (!create) {
    throw Exception("TMemoryFile.Open - File cannot be open, only creation is available.");
  }
  // Assigning frees any earlier stream, so a second Open(true) starts again from an empty file.
  FStream = std::make_unique<TMemoryStream>();
}

int32_t TMemoryFile::Read(void* buffer, int32_t count) {
  // A negative count never reaches the stream.
  if (!IsOpen() || count <= 0) return 0;
  return int32_t(FStream->Read(buffer, count));
}

int64_t TMemoryFile::Seek(int64_t offset, TSeekOrigin origin) {
  if (!IsOpen()) return 0;
  return FStream->Seek(offset, origin);
}

int32_t TMemoryFile::Write(const void* buffer, int32_t count) {
  if (!IsOpen() || count <= 0) return 0;
  return int32_t(FStream->Write(buffer, count));
}

}  // namespace ferrox
