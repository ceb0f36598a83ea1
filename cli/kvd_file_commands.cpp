// kvd files, get and rm. `kvd get` streams the file in blocks, so its memory does not grow
// with the file; a page that fails its checksum or cannot be deciphered ends it with an
// error and a non-zero exit after the bytes before that page were written.
#include "cli/kvd_file_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "cli/kvd_container_path.h"
#include "cli/kvd_output.h"
#include "cli/kvd_store.h"
#include "platform/system/exception.h"
#include "platform/system/text_encoding.h"

namespace ferrox {
namespace {

// Data moves between the container and the outside in blocks of this size.
constexpr int32_t kBlockSize = 1 << 20;

void WriteStandardOutput(const void* bytes, size_t count) {
  if (count > 0 && std::fwrite(bytes, 1, count, stdout) != count)
    throw Exception(std::string("cannot write to standard output: ") + std::strerror(errno));
}

void FlushStandardOutput() {
  if (std::fflush(stdout) != 0)
    throw Exception(std::string("cannot write to standard output: ") + std::strerror(errno));
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

struct TListedEntry {
  int32_t EntryNo;
  std::string Path;  // UTF-8, "/" between components
};

// The children of folder as listing items, in reverse name order: the walk takes them
// from the back, so they come out in name order.
void PushChildren(TDIRManager& directory, int32_t folder, const std::string& prefix,
                  std::vector<TListedEntry>& pending) {
  std::vector<TListedEntry> children;
  for (int32_t entryNo : directory.Children(folder))
    children.push_back({entryNo, prefix + AnsiToUtf8(directory.ReadEntry(entryNo).Name)});
  std::sort(children.begin(), children.end(),
            [](const TListedEntry& a, const TListedEntry& b) { return a.Path > b.Path; });
  pending.insert(pending.end(), children.begin(), children.end());
}

// The entry of an existing file, refusing folders and missing names.
void RequireFile(TCofraStore& store, const std::string& name) {
  const int32_t entryNo = store.Directory().FindEntry(name);
  if (entryNo < 0) throw Exception("no file " + Quoted(name) + " in " + store.FileName());
  if (store.Directory().ReadEntry(entryNo).IsFolder)
    throw Exception(Quoted(name) + " is a folder in " + store.FileName() + ", not a file");
}

// The page the page layer failed on last, as " (page N: what)", or nothing when its last
// operation succeeded. The file maps' messages leave the page out; the page layer keeps it.
std::string FailedPage(TCofraStore& store) {
  const int32_t code = store.PageFile().LastError();
  if (code == 0) return "";
  return " (page " + std::to_string(store.PageFile().LastErrorPage()) + ": " +
         CofraErrorText(code) + ")";
}

int32_t ReadBlock(TCofraStore& store, int32_t handle, uint8_t* buffer, int32_t count,
                  const std::string& name) {
  try {
    return store.FileRead(handle, buffer, count);
  } catch (const Exception& error) {
    throw Exception("cannot read " + Quoted(name) + " in " + store.FileName() + ": " +
                    error.what() + FailedPage(store));
  }
}

// A block that fails is read again in pieces no larger than the smallest page's data, so
// that every byte before the failing page reaches the output before the error.
constexpr int32_t kRetryPieceSize = 512;

// Reads count bytes at offset into buffer and writes them out; returns how many were read
// and written, fewer than count only when the read stopped short or failed (then raises).
int32_t CopyBlock(TCofraStore& store, int32_t handle, uint8_t* buffer, int64_t offset,
                  int32_t count, const std::string& name) {
  try {
    const int32_t got = store.FileRead(handle, buffer, count);
    WriteStandardOutput(buffer, size_t(std::max(got, 0)));
    return got;
  } catch (const Exception&) {
    store.FileSeek(handle, 0, offset);
    for (int32_t done = 0; done < count;) {
      const int32_t piece = std::min(kRetryPieceSize, count - done);
      const int32_t got = ReadBlock(store, handle, buffer, piece, name);
      WriteStandardOutput(buffer, size_t(std::max(got, 0)));
      if (got != piece) return done + std::max(got, 0);
      done += got;
    }
    return count;  // read whole piece by piece after all
  }
}

// Copies the open file to standard output block by block. The file's size is read from its
// entry and never trusted ahead of what was really read.
void CopyToStandardOutput(TCofraStore& store, int32_t handle, const std::string& name) {
  const int64_t size = store.FileSize(handle);
  std::vector<uint8_t> block(size_t(std::min<int64_t>(kBlockSize, std::max<int64_t>(size, 1))));
  int64_t copied = 0;
  while (copied < size) {
    const int32_t wanted = int32_t(std::min<int64_t>(int64_t(block.size()), size - copied));
    const int32_t got = CopyBlock(store, handle, block.data(), copied, wanted, name);
    if (got != wanted)
      throw Exception("cannot read " + Quoted(name) + " in " + store.FileName() + " at byte " +
                      std::to_string(copied + std::max(got, 0)) + ": " + store.LastErrorMessage());
    copied += got;
  }
}

}  // namespace

int KvdFiles(const TKvdRequest& request) {
  std::unique_ptr<TCofraStore> store = OpenKvdStore(request, TKvdAccess::Read);
  TDIRManager& directory = store->Directory();
  std::vector<TListedEntry> pending;
  PushChildren(directory, -1, "", pending);
  while (!pending.empty()) {
    const TListedEntry item = std::move(pending.back());
    pending.pop_back();
    const TDirEntry& entry = directory.ReadEntry(item.EntryNo);
    const std::string line = FormatListingLine(item.Path, entry.Size, entry.IsFolder);
    WriteStandardOutput(line.data(), line.size());
    if (entry.IsFolder) PushChildren(directory, item.EntryNo, item.Path + "/", pending);
  }
  FlushStandardOutput();
  return kKvdExitSuccess;
}

int KvdGet(const TKvdRequest& request) {
  const std::vector<std::string> components = ContainerPathComponents(request.Name);
  const std::string name = JoinContainerPath(components, components.size());
  std::unique_ptr<TCofraStore> store = OpenKvdStore(request, TKvdAccess::Read);
  RequireFile(*store, name);
  const int32_t handle = store->FileOpen(name, kCofraOpenRead);
  if (handle < 0)
    throw Exception("cannot open " + Quoted(name) + " in " + store->FileName() + ": " +
                    CofraErrorText(handle));
  try {
    CopyToStandardOutput(*store, handle, name);
  } catch (...) {
    // What was written before the failure reaches the reader; the error follows it.
    std::fflush(stdout);
    throw;
  }
  store->FileClose(handle);
  FlushStandardOutput();
  return kKvdExitSuccess;
}

int KvdRm(const TKvdRequest& request) {
  const std::vector<std::string> components = ContainerPathComponents(request.Name, true);
  const std::string name = JoinContainerPath(components, components.size());
  std::unique_ptr<TCofraStore> store = OpenKvdStore(request, TKvdAccess::Change);
  const int32_t entryNo = store->Directory().FindEntry(name);
  if (entryNo < 0) throw Exception("no file " + Quoted(name) + " in " + store->FileName());
  if (!store->Directory().Children(entryNo).empty())
    throw Exception(Quoted(name) + " is a folder that is not empty in " + store->FileName());
  if (!store->DeleteFile(name))
    throw Exception("cannot delete " + Quoted(name) + " in " + store->FileName());
  store->Flush();
  return kKvdExitSuccess;
}

}  // namespace ferrox
