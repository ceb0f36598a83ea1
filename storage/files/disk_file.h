// TDiskFile: a logical file that is one operating-system file in a directory, opened with
// the access and share mode its flags ask for, falling back to reading when writing is
// refused.
#pragma once

#include <string>

#include "platform/os/os_file.h"
#include "storage/files/abstract_file.h"

namespace ferrox {

// The full name is the owner's directory path followed by FileName. Changing Exclusive
// or ReadOnly of an open file reopens it with the new flags at the same position.
class TDiskFile : public TAbstractFile {
public:
  TDiskFile(TAbstractPlainFileSystem* owner, std::string fileName, std::string directory);
  ~TDiskFile() override;

  std::string FullName() const { return FDirectory + FileName(); }
  bool IsOpen() const { return FHandle.IsOpen(); }

  void SetExclusive(bool value) override;
  void SetReadOnly(bool value) override;
  void SetSize(int64_t size) override;
  void Close() override;
  void Flush() override;
  // Open(true) that fails raises "Cannot create file \"<full name>\"". Open(false) that
  // fails for writing retries for reading and sets ReadOnly; failing that too, it raises
  // "Cannot open file \"<full name>\"" with ReadOnly as before.
  void Open(bool create) override;
  int32_t Read(void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // A count of 0 sets the end of the file at the position.
  int32_t Write(const void* buffer, int32_t count) override;

private:
  void OpenHandle(bool create);

  TOSFile FHandle;          // closed while the file is closed
  std::string FDirectory;   // the owner's directory path, ending in '/' when not empty
};

}  // namespace ferrox
