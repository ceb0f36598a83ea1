// TCofraFile and TCofraPlainFileSystem: logical files inside one container file, reached
// through the container's numbered handles. The plain file system owns the TCofraStore.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "storage/files/abstract_file.h"
#include "storage/files/abstract_plain_file_system.h"
#include "storage/files/file_store_mode.h"

namespace ferrox {

class TCofraStore;

// A file of the container. It falls back to reading exactly as a disk file does when the
// container refuses to open it for writing. The container must outlive the file.
class TCofraFile : public TAbstractFile {
public:
  TCofraFile(TAbstractPlainFileSystem* owner, std::string fileName, TCofraStore& store);
  ~TCofraFile() override;

  bool IsOpen() const { return FHandle >= 0; }

  void SetExclusive(bool value) override;
  void SetReadOnly(bool value) override;
  // Raises when the file is open for reading only or the container cannot give the size.
  void SetSize(int64_t size) override;
  // Flushes the whole container, then closes the handle.
  void Close() override;
  void Flush() override;
  // "Cannot create file \"<name>\"" / "Cannot open file \"<name>\"" on failure.
  void Open(bool create) override;
  int32_t Read(void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Moves nothing while the file is open for reading only.
  int32_t Write(const void* buffer, int32_t count) override;

private:
  int32_t OpenHandle(bool create);

  TCofraStore& FStore;      // the container (not owned)
  int32_t FHandle = -1;     // the container's handle, -1 while closed
  std::string FNamePrefix;  // put before the file name in the container; always empty
};

// The page geometry a database file mode asks for; 0 and 0 for an unknown mode, which the
// container then refuses.
struct TCofraGeometry {
  int32_t PagesPerExtent;
  int32_t PageSize;
};
TCofraGeometry CofraGeometryOf(TDatabaseFileMode fileMode);

// File names are checked with CheckContainerFileName: the store has no folders for the
// engine, and every name is kept whole.
class TCofraPlainFileSystem : public TAbstractPlainFileSystem {
public:
  // Opens (or, with create, creates) the container file name. Raises when the container
  // cannot be opened: a wrong password, a damaged or foreign file.
  TCofraPlainFileSystem(const std::string& name, bool create, bool inMemory, bool readOnly,
                        TDatabaseFileMode fileMode, TFileStoreMode storeMode,
                        const std::string& password);
  ~TCofraPlainFileSystem() override;

  bool ReadOnly() const { return FReadOnly; }
  bool InMemory() const { return FInMemory; }
  TCofraStore& Store() { return *FStore; }
  bool IsEncrypted() const;
  // Whether the container file on disk says it is encrypted.
  static bool IsContainerEncrypted(const std::string& fileName);

  // A name already open raises "TCofraPlainFileSystem.OpenFile - File \"<name>\" is
  // already open."
  TAbstractFile* OpenFile(const std::string& name, bool create, bool readOnly,
                          bool exclusive) override;
  void CloseFile(TAbstractFile* file) override;
  bool DeleteFile(const std::string& name) override;
  bool RenameFile(const std::string& oldName, const std::string& newName) override;
  bool FileExists(const std::string& name) override;
  // The files of the container's root, without their extension, each once.
  void GetFileList(const std::string& extension, TStringList& list) override;

private:
  bool FReadOnly;                      // the container is open for reading only
  bool FInMemory;                      // the container lives in memory
  std::unique_ptr<TCofraStore> FStore;  // the container, owned
};

}  // namespace ferrox
