// TCofraStore: the public face of the container. It opens or creates one container file
// (on disk or in memory, with or without password), assembles the page file, free-space
// maps, directory and file maps, and offers a small file system with numbered handles.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/system/byte_buffer.h"
#include "storage/container/dir_manager.h"
#include "storage/container/free_space_manager.h"
#include "storage/container/page_file_manager.h"
#include "storage/container/sorted_ptr_array.h"
#include "storage/container/user_file_page_map_manager.h"

namespace ferrox {

// Result codes of the file operations (page errors -7 to -13 are in page_file_manager.h).
constexpr int32_t kCofraNotFound = -1;     // not found, a folder, or a file password refused
constexpr int32_t kCofraNoHandle = -6;     // no such handle
constexpr int32_t kCofraFileIsOpen = -16;  // create: the existing file is open
constexpr int32_t kCofraNoSpace = -17;     // no page could be allocated
constexpr int32_t kCofraNotWritable = -18; // write or size change through a read-only handle

// A short description of a result code ("page checksum mismatch").
std::string CofraErrorText(int32_t code);

// One open handle.
struct TUserFileHandle {
  int32_t EntryNo = -1;
  int64_t Position = 0;
  uint16_t OpenMode = 0;
  TSecureString Key;  // the file's own key; empty for files without a password
};

// Not locked: one thread at a time (the engine's locks serialise its use). Names are UTF-8
// paths inside the container. Reads and writes that stop short leave the failed page's code
// in LastError and its number in LastErrorPage, so that a caller can tell a damaged page
// from the end of a file.
class TCofraStore {
public:
  using TNoSpaceEvent = std::function<void(TCofraStore& sender)>;
  using TPasswordEvent = std::function<void(TCofraStore& sender, const std::string& fileName,
                                            std::string& password, bool& cancel)>;

  // openMode kCofraCreateMode creates the container; any other mode opens it and raises
  // "TCofraStore.Create - invalid password specified, ..." for a wrong password.
  TCofraStore(const std::string& fileName, int64_t partSize, int32_t extentPages,
              int32_t pageSize, uint8_t reservedHeaderByte, const std::string& hintQuestion,
              const std::string& hintAnswer, const std::string& password, bool inMemory,
              uint16_t openMode);
  ~TCofraStore();
  TCofraStore(const TCofraStore&) = delete;
  TCofraStore& operator=(const TCofraStore&) = delete;

  bool IsEncrypted() const;

  int32_t FileCreate(const std::string& name, const std::string& password = "",
                     const std::string& question = "", const std::string& answer = "");
  int32_t FileOpen(const std::string& name, uint16_t openMode, const std::string& password = "",
                   const std::string& question = "", const std::string& answer = "");
  void FileClose(int32_t handle);
  int32_t FileRead(int32_t handle, void* buffer, int32_t count);
  int32_t FileWrite(int32_t handle, const void* buffer, int32_t count);
  int64_t FileSeek(int32_t handle, int32_t origin, int64_t offset);
  int64_t FileSetSize(int32_t handle, int64_t size);
  // The size of the file behind a handle, -6 when the handle is not open.
  int64_t FileSize(int32_t handle) const;
  // Writes what a batch deferred so far, then flushes every part file.
  void Flush();

  // A batch of changes: from BeginBatch to EndBatch (pairs may nest; the outermost counts)
  // file data goes out as it is written, small pages together in runs, while the directory,
  // the header and the free-space maps wait for EndBatch, and pages freed in the batch stay
  // in use until then. A crash inside a batch leaves the container as it was before it;
  // one inside EndBatch leaves each file changed in the batch as it was before or as it is
  // after, and at worst pages lost to the container (kvd check warns of them). Reads see
  // every change. EndBatch raises when something could not be written; every page
  // operation after that fails, as the container's memory is then ahead of its disk.
  void BeginBatch();
  void EndBatch();
  bool InBatch() const { return FBatchDepth > 0; }

  bool DeleteFile(const std::string& name);
  bool RenameFile(const std::string& oldName, const std::string& newName);
  // Puts the content of file source under the name target with one write of target's
  // entry (it takes source's map, size and password); source's entry is freed before and
  // target's old pages after, so that an interruption at any point leaves target with its
  // old or its new content, at worst with pages lost to the container. Without a target
  // this is a rename. False when source or target is open or a folder, or source missing.
  bool ReplaceFile(const std::string& source, const std::string& target);
  bool FileExists(const std::string& name) const;
  bool CreateDir(const std::string& path) { return FDirectory->CreateDir(path); }
  bool ForceDirectories(const std::string& path) { return FDirectory->ForceDirectories(path); }
  bool DirectoryExists(const std::string& path) { return FDirectory->DirectoryExists(path); }

  int32_t FindFirst(const std::string& mask, int32_t attributes, TCofraSearchRec& rec);
  int32_t FindNext(TCofraSearchRec& rec);
  void FindClose(TCofraSearchRec& rec);

  int32_t LastError() const { return FLastError; }
  int32_t LastErrorPage() const { return FLastErrorPage; }
  // LastError as a line naming the page ("page 57: page checksum mismatch").
  std::string LastErrorMessage() const;

  bool ReadOnly() const { return FReadOnly; }
  bool Exclusive() const { return FExclusive; }
  const std::string& FileName() const { return FFileName; }

  TPageFileManager& PageFile() { return *FPageFile; }
  TDIRManager& Directory() { return *FDirectory; }
  TFreeSpaceManager& FreeSpace() { return *FFreeSpace; }
  TUserFilePageMapManager& PageMaps() { return *FPageMaps; }

  TNoSpaceEvent OnNoSpace;    // called whenever an operation fails for want of pages
  TPasswordEvent OnPassword;  // asked for a file's own password; else an input box asks

private:
  // One page a write touches: where its bytes come from and whether the page is new.
  struct TPageSlice {
    int32_t PageNo;
    int32_t Offset;    // in the page's data
    int32_t Length;    // bytes of the buffer; 0 for a zero page in a gap
    int64_t SourceAt;  // offset of those bytes in the buffer
    bool IsNew;        // taken by this write: nothing to read first
  };

  TUserFileHandle* Handle(int32_t handle) const;
  std::vector<TPageSlice> SlicesOfWrite(const std::vector<int32_t>& data, size_t oldPages,
                                        int64_t position, int32_t count) const;
  int64_t WriteFilePages(const TUserFileHandle& handle, const TDirEntry& entry,
                         const std::vector<TPageSlice>& slices, const uint8_t* source);
  bool FillRunPage(const TPageSlice& slice, int32_t i, const TSecureString* key,
                   const TDirEntry& entry, const uint8_t* source, const uint8_t*& pageSource);
  static bool Writable(const TUserFileHandle& handle);
  bool AskPassword(const std::string& name, TSecureString& password);
  void ReportNoSpace(int32_t code);
  void PageFailed();
  void MapsFailed();
  int64_t Shrink(TUserFileHandle& handle, TDirEntry& entry, int64_t size);
  void WriteEntryAndFreeTail(int32_t entryNo, const TDirEntry& mapped, TDirEntry& entry);
  const TSecureString* KeyOf(const TUserFileHandle& handle, const TDirEntry& entry) const;
  uint8_t EncryptionOf(const TDirEntry& entry) const;
  bool CopyIntoPage(int32_t pageNo, const TSecureString* key, const TDirEntry& entry,
                    const uint8_t* source, int32_t offset, int32_t length);
  void ZeroTailOfLastPage(const TUserFileHandle& handle, const TDirEntry& entry);
  void FreeAllPages(TDirEntry entry);
  bool ReplaceEntry(const std::string& source, const std::string& target);

  std::unique_ptr<TPageFileManager> FPageFile;
  std::unique_ptr<TDIRManager> FDirectory;
  std::unique_ptr<TFreeSpaceManager> FFreeSpace;
  std::unique_ptr<TUserFilePageMapManager> FPageMaps;
  TSortedPtrArray<TUserFileHandle> FHandles;  // by handle number
  bool FReadOnly = false;
  bool FExclusive = false;
  TSecureString FPassword;  // the container's; cleared when it is not encrypted
  std::string FFileName;
  uint16_t FOpenMode;
  bool FInMemory;
  int32_t FLastError = 0;
  int32_t FLastErrorPage = 0;
  TPageRecord FPage;  // scratch page of reads and writes
  TPageRun FRun;      // scratch run of consecutive pages
  std::vector<const uint8_t*> FRunSources;  // per page of FRun: the caller's bytes, or nullptr
  // The plain data of the page the last write left partly filled, kept until any other
  // change: the next write of a file written in pieces goes on in that page and need not
  // read it back. Wiped when dropped, as it may be a page of an encrypted file.
  struct TTailPage {
    int32_t PageNo = -1;  // -1 when none is kept
    // The page's first bytes as the file reads them; the rest of its D bytes are zeros (a
    // new page is kept up to the end of what was written into it).
    std::vector<uint8_t, TWipingAllocator<uint8_t>> Data;
  };
  TTailPage FTail;
  TTailPage FNewTail;  // the tail page of the write in progress, kept once the write is whole
  void ForgetTail();

  int32_t FBatchDepth = 0;  // open BeginBatch calls
  void StartDeferral();
  void WriteDeferred();
  void Checkpoint();
  template <class TAction> auto Undeferred(TAction action);
};

// A batch for a scope: End closes it; a scope left by an exception closes it too, quietly,
// since the changes in memory were made all the same.
class TCofraBatch {
public:
  explicit TCofraBatch(TCofraStore& store) : FStore(store) { FStore.BeginBatch(); }
  ~TCofraBatch() {
    if (FOpen) try {
        FStore.EndBatch();
      } catch (const std::exception&) {
        // already failing; the error that left the scope is the one reported
      }
  }
  TCofraBatch(const TCofraBatch&) = delete;
  TCofraBatch& operator=(const TCofraBatch&) = delete;
  void End() {
    FOpen = false;
    FStore.EndBatch();
  }

private:
  TCofraStore& FStore;
  bool FOpen = true;
};

}  // namespace ferrox
