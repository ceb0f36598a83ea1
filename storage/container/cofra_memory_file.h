// A part stream kept in process memory: it exists only from its creation (Open with
// create) until Close, which frees the content.
#pragma once

#include <vector>

#include "storage/container/cofra_abstract_file.h"

namespace ferrox {

class TCofraMemoryFile : public TCofraAbstractFile {
public:
  TCofraMemoryFile(std::string fileName, bool exclusive, bool readOnly);

  void SetSize(int64_t size) override;
  void Close() override;
  void Flush() override;
  // Open(false) raises: a memory part can only be created.
  bool Open(bool create) override;
  int32_t Read(void* buffer, int32_t count) override;
  int64_t Seek(TOSSeekOrigin origin, int64_t offset) override;
  int32_t Write(const void* buffer, int32_t count) override;

  bool IsOpen() const noexcept { return FOpen; }

private:
  std::vector<uint8_t> FData;  // the content; writes beyond the end extend it with zeros
  int64_t FPosition = 0;       // may lie beyond the end
  bool FOpen = false;
};

}  // namespace ferrox
