// The registry of plain file systems: lookup, creation by store mode (with the read-only
// decision for container files), and the creation and closing of containers.

#include "storage/files/pfs_manager.h"

#include <algorithm>

#include "platform/os/file_system.h"
#include "platform/os/os_file.h"
#include "platform/system/exception.h"
#include "storage/files/cofra_plain_file_system.h"
#include "storage/files/disk_plain_file_system.h"
#include "storage/files/memory_plain_file_system.h"

namespace ferrox {

namespace {

class TPFSManagerLock {
public:
  explicit TPFSManagerLock(TPFSManager& manager) : FManager(manager) { FManager.Lock(); }
  ~TPFSManagerLock() { FManager.Unlock(); }
  TPFSManagerLock(const TPFSManagerLock&) = delete;
  TPFSManagerLock& operator=(const TPFSManagerLock&) = delete;

private:
  TPFSManager& FManager;
};

// Whether a container file can only be read: it cannot be opened for writing while
// others may still read it, it carries the read-only attribute, or its attributes cannot
// be set (the caller does not own it).
bool ContainerMustBeReadOnly(const std::string& name) {
  try {
    TOSFile probe = TOSFile::Open(name, TFileAccess::ReadWrite, TFileShare::DenyWrite,
                                  TFileCreation::OpenExisting);
    probe.Close();
  } catch (const std::exception&) {
    return true;
  }
  try {
    const uint32_t attributes = FileGetAttributes(name);
    if ((attributes & faReadOnly) != 0) return true;
    FileSetAttributes(name, attributes);
  } catch (const std::exception&) {
    return true;
  }
  return false;
}

}  // namespace

TPFSManager::~TPFSManager() {
  while (!FList.empty()) FList.pop_back();
}

void TPFSManager::Lock() {
  FLock.Enter();
  ++FLockDepth;
}

void TPFSManager::Unlock() {
  --FLockDepth;
  FLock.Leave();
}

// The names are paths, so letter case counts: DB.kvd and db.kvd are two containers here.
TAbstractPlainFileSystem* TPFSManager::FindPFS(const std::string& name,
                                               TFileStoreMode storeMode) {
  TPFSManagerLock lock(*this);
  for (auto it = FList.rbegin(); it != FList.rend(); ++it) {
    if ((*it)->StoreMode() == storeMode && (*it)->Name() == name) return it->get();
  }
  return nullptr;
}

TAbstractPlainFileSystem* TPFSManager::GetPFSHandle(const std::string& name,
                                                    const std::string& password,
                                                    TDatabaseFileMode fileMode, bool inMemory,
                                                    bool& readOnly, TFileStoreMode storeMode) {
  TPFSManagerLock lock(*this);
  if (TAbstractPlainFileSystem* found = FindPFS(name, storeMode)) {
    if (storeMode == fsmContainer) {
      readOnly = static_cast<TCofraPlainFileSystem*>(found)->ReadOnly();
    }
    return found;
  }
  try {
    std::unique_ptr<TAbstractPlainFileSystem> made =
        MakeFileSystem(name, password, fileMode, inMemory, readOnly, storeMode);
    if (made == nullptr) return nullptr;
    return Register(std::move(made));
  } catch (const std::exception&) {
    return nullptr;  // the caller reports that the store cannot be opened
  }
}

std::unique_ptr<TAbstractPlainFileSystem> TPFSManager::MakeFileSystem(
    const std::string& name, const std::string& password, TDatabaseFileMode fileMode,
    bool inMemory, bool& readOnly, TFileStoreMode storeMode) {
  switch (storeMode) {
    case fsmDisk:
      return std::make_unique<TDiskPlainFileSystem>(name);
    case fsmMemory:
      return std::make_unique<TMemoryPlainFileSystem>(name);
    case fsmTemporary:
      return std::make_unique<TTemporaryPlainFileSystem>(name);
    case fsmContainer: {
      if (!ferrox::FileExists(name)) return nullptr;
      if (!readOnly) readOnly = ContainerMustBeReadOnly(name);
      return std::make_unique<TCofraPlainFileSystem>(name, false, inMemory, readOnly, fileMode,
                                                     fsmContainer, password);
    }
    default:
      throw Exception("TPFSManager.GetPFSHandle - Unsuuported file store mode.");
  }
}

TAbstractPlainFileSystem* TPFSManager::Register(
    std::unique_ptr<TAbstractPlainFileSystem> fileSystem) {
  FList.push_back(std::move(fileSystem));
  return FList.back().get();
}

void TPFSManager::ClosePFS(const std::string& name) {
  TPFSManagerLock lock(*this);
  TAbstractPlainFileSystem* found = FindPFS(name, fsmContainer);
  if (found == nullptr) return;
  const auto entry = std::find_if(FList.begin(), FList.end(),
                                  [found](const auto& item) { return item.get() == found; });
  std::unique_ptr<TAbstractPlainFileSystem> closing = std::move(*entry);
  FList.erase(entry);
}

// A new file that could not be written whole is removed again, so that nobody later finds
// it as a damaged container; a file that was there before is left alone, since the failure
// may have come before it was touched (another program holding it open).
bool TPFSManager::CreateContainer(const std::string& name, const std::string& password,
                                  TDatabaseFileMode fileMode, bool inMemory) {
  TPFSManagerLock lock(*this);
  const bool removeOnFailure = !inMemory && !ferrox::FileExists(name);
  try {
    ClosePFS(name);
    Register(std::make_unique<TCofraPlainFileSystem>(name, true, inMemory, false, fileMode,
                                                     fsmContainer, password));
    if (!inMemory) ClosePFS(name);
    return true;
  } catch (const std::exception&) {
    if (removeOnFailure) ferrox::DeleteFile(name);
    return false;
  }
}

int32_t TPFSManager::Count() {
  TPFSManagerLock lock(*this);
  return int32_t(FList.size());
}

}  // namespace ferrox
