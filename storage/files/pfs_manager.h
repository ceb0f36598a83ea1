// TPFSManager: the process-wide registry of plain file systems. It makes each one on first
// use, finds it again by name and store mode, creates container files and closes the
// file systems of containers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/system/critical_section.h"
#include "storage/files/abstract_plain_file_system.h"
#include "storage/files/file_store_mode.h"

namespace ferrox {

// Owns the file systems in its list. One exists per process, made when the engine starts
// and destroyed when it ends. Every operation runs under its re-entrant lock; the file
// systems themselves are not locked (the table engine serialises their use).
class TPFSManager {
public:
  TPFSManager() = default;
  ~TPFSManager();
  TPFSManager(const TPFSManager&) = delete;
  TPFSManager& operator=(const TPFSManager&) = delete;

  void Lock();
  void Unlock();
  int32_t LockDepth() const { return FLockDepth; }

  // The registered file system of that name and mode, the most recently registered first;
  // or nullptr. The name is a path and compared exactly, letter case included.
  TAbstractPlainFileSystem* FindPFS(const std::string& name, TFileStoreMode storeMode);
  // The registered file system, or a new one registered now. For a container readOnly is
  // in and out: asked for, or found necessary (the file cannot be written), or the flag
  // of the container already open. nullptr when it cannot be made: a container file that
  // does not exist (nothing is created), a wrong password, a damaged file, a mode other
  // than disk, container, memory or temporary.
  TAbstractPlainFileSystem* GetPFSHandle(const std::string& name, const std::string& password,
                                         TDatabaseFileMode fileMode, bool inMemory,
                                         bool& readOnly, TFileStoreMode storeMode);
  // Frees and unregisters the container file system of that name, if registered.
  void ClosePFS(const std::string& name);
  // Creates a new container file (replacing one of that name). A container on disk is
  // written and closed at once; one in memory stays registered, as it exists nowhere else.
  // False when it cannot be made; a file that did not exist before is then not left behind.
  bool CreateContainer(const std::string& name, const std::string& password,
                       TDatabaseFileMode fileMode, bool inMemory);

  int32_t Count();

private:
  std::unique_ptr<TAbstractPlainFileSystem> MakeFileSystem(const std::string& name,
                                                           const std::string& password,
                                                           TDatabaseFileMode fileMode,
                                                           bool inMemory, bool& readOnly,
                                                           TFileStoreMode storeMode);
  TAbstractPlainFileSystem* Register(std::unique_ptr<TAbstractPlainFileSystem> fileSystem);

  std::vector<std::unique_ptr<TAbstractPlainFileSystem>> FList;  // registered, oldest first
  TCriticalSection FLock;
  int32_t FLockDepth = 0;  // how often the lock is held
};

}  // namespace ferrox
