// The container file system: files of one container reached through its handles, the
// page geometry of each database file mode, and the listing of the container's root.

#include "storage/files/cofra_plain_file_system.h"

#include <memory>
#include <utility>

#include "platform/system/exception.h"
#include "storage/container/cofra_layout.h"
#include "storage/container/cofra_search_rec.h"
#include "storage/container/cofra_store.h"
#include "storage/container/page_file_manager.h"
#include "storage/files/plain_file_name.h"

namespace ferrox {

// ---- TCofraFile ----

TCofraFile::TCofraFile(TAbstractPlainFileSystem* owner, std::string fileName,
                       TCofraStore& store)
    : TAbstractFile(owner, std::move(fileName)), FStore(store) {}

TCofraFile::~TCofraFile() {
  try {
    Close();
  } catch (const std::exception&) {
    // A failing flush at destruction has nobody left to report to; the handle is released.
  }
}

void TCofraFile::SetExclusive(bool value) {
  if (value == Exclusive()) return;
  TAbstractFile::SetExclusive(value);
  if (IsOpen()) Reopen();
}

void TCofraFile::SetReadOnly(bool value) {
  if (value == ReadOnly()) return;
  TAbstractFile::SetReadOnly(value);
  if (IsOpen()) Reopen();
}

// The container does not hold a handle to its open mode, so the file does: a file opened
// for reading only refuses to change, as a disk file does.
void TCofraFile::SetSize(int64_t size) {
  if (!IsOpen()) return;
  if (ReadOnly()) {
    throw Exception("TCofraFile.SetSize - File \"" + FileName() + "\" is open for reading only.");
  }
  const int64_t result = FStore.FileSetSize(FHandle, size);
  if (result < 0) {
    throw Exception("TCofraFile.SetSize - Cannot set the size of file \"" + FileName() +
                    "\": " + CofraErrorText(int32_t(result)));
  }
}

void TCofraFile::Close() {
  if (!IsOpen()) return;
  const int32_t handle = std::exchange(FHandle, -1);
  FStore.FileClose(handle);  // the handle goes even when the flush below fails
  FStore.Flush();
}

void TCofraFile::Flush() { FStore.Flush(); }

void TCofraFile::Open(bool create) {
  const std::string quoted = "\"" + FNamePrefix + FileName() + "\"";
  if (create) {
    FHandle = OpenHandle(true);
    if (FHandle < 0) throw Exception("Cannot create file " + quoted);
    return;
  }
  // A container open for reading only cannot give a file for writing, whether or not it
  // says so itself: such a file falls back to reading at once.
  FHandle = FStore.ReadOnly() && !ReadOnly() ? -1 : OpenHandle(false);
  if (FHandle >= 0) return;
  if (ReadOnly()) throw Exception("Cannot open file " + quoted);
  StoreReadOnly(true);
  FHandle = OpenHandle(false);
  if (FHandle < 0) {
    StoreReadOnly(false);
    throw Exception("Cannot open file " + quoted);
  }
}

int32_t TCofraFile::OpenHandle(bool create) {
  uint16_t mode = ReadOnly() ? kCofraOpenRead : kCofraOpenReadWrite;
  mode |= Exclusive() ? kCofraShareExclusive : kCofraShareDenyNone;
  if (create) mode = kCofraCreateMode;
  return FStore.FileOpen(FNamePrefix + FileName(), mode, "", "", "");
}

int32_t TCofraFile::Read(void* buffer, int32_t count) {
  if (!IsOpen() || count <= 0) return 0;
  return FStore.FileRead(FHandle, buffer, count);
}

int64_t TCofraFile::Seek(int64_t offset, TSeekOrigin origin) {
  if (!IsOpen()) return 0;
  return FStore.FileSeek(FHandle, int32_t(origin), offset);
}

// Nothing is written through a file opened for reading only; WriteBuffer reports it.
int32_t TCofraFile::Write(const void* buffer, int32_t count) {
  if (!IsOpen() || ReadOnly() || count <= 0) return 0;
  return FStore.FileWrite(FHandle, buffer, count);
}

// ---- geometry ----

TCofraGeometry CofraGeometryOf(TDatabaseFileMode fileMode) {
  switch (fileMode) {
    case dfmCompact:
      return {2, 544};
    case dfmNormal:
      return {8, 4096};
    case dfmLarge:
      return {16, 8192};
    default:
      return {0, 0};
  }
}

// ---- TCofraPlainFileSystem ----

namespace {

uint16_t ContainerOpenMode(bool create, bool readOnly) {
  if (create) return kCofraCreateMode;
  if (readOnly) return kCofraOpenRead | kCofraShareDenyNone;
  return kCofraOpenReadWrite | kCofraShareDenyWrite;
}

}  // namespace

TCofraPlainFileSystem::TCofraPlainFileSystem(const std::string& name, bool create,
                                             bool inMemory, bool readOnly,
                                             TDatabaseFileMode fileMode,
                                             TFileStoreMode storeMode,
                                             const std::string& password)
    : TAbstractPlainFileSystem(name, storeMode), FReadOnly(readOnly), FInMemory(inMemory) {
  const TCofraGeometry geometry = CofraGeometryOf(fileMode);
  FStore = std::make_unique<TCofraStore>(name, -1, geometry.PagesPerExtent, geometry.PageSize,
                                         0, "", "", password, inMemory,
                                         ContainerOpenMode(create, readOnly));
}

TCofraPlainFileSystem::~TCofraPlainFileSystem() {
  FreeAllFiles();  // the files use the store, which goes next
}

bool TCofraPlainFileSystem::IsEncrypted() const { return FStore->IsEncrypted(); }

bool TCofraPlainFileSystem::IsContainerEncrypted(const std::string& fileName) {
  return TPageFileManager::IsEncrypted(fileName);
}

TAbstractFile* TCofraPlainFileSystem::OpenFile(const std::string& name, bool create,
                                               bool readOnly, bool exclusive) {
  CheckContainerFileName("TCofraPlainFileSystem.OpenFile", name);
  if (FindOpenFile(name) != nullptr) {
    throw Exception("TCofraPlainFileSystem.OpenFile - File \"" + name + "\" is already open.");
  }
  auto file = std::make_unique<TCofraFile>(this, name, *FStore);
  file->SetReadOnly(readOnly);
  file->SetExclusive(exclusive);
  file->Open(create);
  return AddFile(std::move(file));
}

// Closing before freeing lets a failing flush reach the caller; the file is freed either way.
void TCofraPlainFileSystem::CloseFile(TAbstractFile* file) {
  std::unique_ptr<TAbstractFile> owned(file);
  if (owned) owned->Close();
}

bool TCofraPlainFileSystem::DeleteFile(const std::string& name) {
  CheckContainerFileName("TCofraPlainFileSystem.DeleteFile", name);
  return FStore->DeleteFile(name);
}

bool TCofraPlainFileSystem::RenameFile(const std::string& oldName, const std::string& newName) {
  CheckContainerFileName("TCofraPlainFileSystem.RenameFile", oldName);
  CheckContainerFileName("TCofraPlainFileSystem.RenameFile", newName);
  return FStore->RenameFile(oldName, newName);
}

bool TCofraPlainFileSystem::FileExists(const std::string& name) {
  CheckContainerFileName("TCofraPlainFileSystem.FileExists", name);
  return FStore->FileExists(name);
}

void TCofraPlainFileSystem::GetFileList(const std::string& extension, TStringList& list) {
  list.Clear();
  TCofraSearchRec record;
  int32_t result = FStore->FindFirst("\\*" + extension, 0, record);
  while (result == kFindOk) {
    if ((record.Attr & kAttrDirectory) == 0) {
      const std::string name = RemoveFileExt(record.Name);
      if (list.IndexOf(name) < 0) list.Add(name);
    }
    result = FStore->FindNext(record);
  }
  FStore->FindClose(record);
}

}  // namespace ferrox
