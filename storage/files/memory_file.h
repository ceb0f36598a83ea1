// TMemoryFile: a logical file held in process memory. It can only be created, never
// opened from elsewhere, and its content is lost when it closes.
#pragma once

#include <memory>
#include <string>

#include "platform/system/stream.h"
#include "storage/files/abstract_file.h"

namespace ferrox {

// While closed the file has no stream: reads and writes move nothing, so ReadBuffer and
// WriteBuffer report them. Changing flags only stores them.
class TMemoryFile : public TAbstractFile {
public:
  using TAbstractFile::TAbstractFile;

  bool IsOpen() const { return FStream != nullptr; }

  void SetSize(int64_t size) override;
  void Close() override;
  void Flush() override;
  // Open(false) raises "TMemoryFile.Open - File cannot be open, only creation is
  // available."; Open(true) starts an empty stream.
  void Open(bool create) override;
  int32_t Read(void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int32_t Write(const void* buffer, int32_t count) override;

private:
  std::unique_ptr<TMemoryStream> FStream;  // the content, absent while closed
};

}  // namespace ferrox
