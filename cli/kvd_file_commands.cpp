// kvd files, put, get and rm. A file is read whole before any of it is printed, so a page
// that fails its checksum or cannot be deciphered ends `kvd get` with an error and no output.
#include "cli/kvd_file_commands.h"

#include <sys/stat.h>
#include <unistd.h>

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

using TFilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

void WriteStandardOutput(const void* bytes, size_t count) {
  if (count > 0 && std::fwrite(bytes, 1, count, stdout) != count)
    throw Exception(std::string("cannot write to standard output: ") + std::strerror(errno));
}

void FlushStandardOutput() {
  if (std::fflush(stdout) != 0)
    throw Exception(std::string("cannot write to standard output: ") + std::strerror(errno));
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// --- files -----------------------------------------------------------------------------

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

// --- put -------------------------------------------------------------------------------

// The input of `kvd put`: the named file, or standard input. A folder is refused here,
// before the container is touched, as fopen accepts one.
TFilePtr OpenInput(const std::string& path) {
  if (path.empty()) return TFilePtr(stdin, [](std::FILE*) { return 0; });
  TFilePtr file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw Exception("cannot open " + path + ": " + std::strerror(errno));
  struct stat status {};
  if (fstat(fileno(file.get()), &status) == 0 && S_ISDIR(status.st_mode))
    throw Exception("cannot read " + path + ": it is a folder");
  return file;
}

// Makes the folders of the path, refusing a component that exists as a file.
void MakeFolders(TCofraStore& store, const std::vector<std::string>& components) {
  for (size_t count = 1; count < components.size(); ++count) {
    const std::string folder = JoinContainerPath(components, count);
    const int32_t entryNo = store.Directory().FindEntry(folder);
    if (entryNo >= 0 && !store.Directory().ReadEntry(entryNo).IsFolder)
      throw Exception(Quoted(folder) + " is a file in " + store.FileName() + ", not a folder");
    if (entryNo < 0 && !store.CreateDir(folder))
      throw Exception("cannot make the folder " + Quoted(folder) + " in " + store.FileName() +
                      ": " + CofraErrorText(store.Directory().LastError()));
  }
}

void CopyInput(TCofraStore& store, int32_t handle, std::FILE* input, const std::string& name,
               const std::string& inputName) {
  std::vector<uint8_t> block(kBlockSize);
  for (;;) {
    const size_t got = std::fread(block.data(), 1, block.size(), input);
    if (got > 0 && store.FileWrite(handle, block.data(), int32_t(got)) != int32_t(got))
      throw Exception("cannot write " + Quoted(name) + " in " + store.FileName() + ": " +
                      store.LastErrorMessage());
    if (got < block.size()) break;
  }
  if (std::ferror(input)) throw Exception("cannot read " + inputName + ": " + std::strerror(errno));
}

// Writes the input as the new file partial, naming it name in messages; a file that could
// not be written whole is deleted again, so no half-written file is left looking whole.
void WriteNewFile(TCofraStore& store, const std::string& partial, const std::string& name,
                  std::FILE* input, const std::string& inputName) {
  const int32_t handle = store.FileOpen(partial, kCofraCreateMode);
  if (handle < 0)
    throw Exception("cannot create " + Quoted(name) + " in " + store.FileName() + ": " +
                    CofraErrorText(handle == kCofraNotFound ? store.LastError() : handle));
  try {
    CopyInput(store, handle, input, name, inputName);
  } catch (...) {
    store.FileClose(handle);
    store.DeleteFile(partial);
    throw;
  }
  store.FileClose(handle);
}

// A name beside the target's that no entry has, for the new content until it is whole.
std::string PartialName(TCofraStore& store, const std::vector<std::string>& components) {
  std::vector<std::string> partial = components;
  for (int attempt = 0;; ++attempt) {
    partial.back() = ".kvd-put-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    const std::string name = JoinContainerPath(partial, partial.size());
    if (!store.FileExists(name)) return name;
  }
}

// The partial file takes the place of the old one. Should the rename fail after the old
// file is gone, the new content stays under the partial name, which the message gives.
void ReplaceWith(TCofraStore& store, const std::string& partial, const std::string& name) {
  if (store.FileExists(name) && !store.DeleteFile(name)) {
    store.DeleteFile(partial);
    throw Exception("cannot replace " + Quoted(name) + " in " + store.FileName());
  }
  if (!store.RenameFile(partial, name))
    throw Exception("cannot rename " + Quoted(partial) + " to " + Quoted(name) + " in " +
                    store.FileName() + "; the new content is in " + Quoted(partial));
}

// Stores the input under the path. The old file of that name is replaced only once the
// new content is stored whole: a put that fails keeps it.
void StoreInput(TCofraStore& store, const std::vector<std::string>& components, std::FILE* input,
                const std::string& inputName) {
  const std::string name = JoinContainerPath(components, components.size());
  const std::string partial = PartialName(store, components);
  WriteNewFile(store, partial, name, input, inputName);
  ReplaceWith(store, partial, name);
  store.Flush();
}

// --- get -------------------------------------------------------------------------------

// The entry of an existing file, refusing folders and missing names.
void RequireFile(TCofraStore& store, const std::string& name) {
  const int32_t entryNo = store.Directory().FindEntry(name);
  if (entryNo < 0) throw Exception("no file " + Quoted(name) + " in " + store.FileName());
  if (store.Directory().ReadEntry(entryNo).IsFolder)
    throw Exception(Quoted(name) + " is a folder in " + store.FileName() + ", not a file");
}

// The page the page layer failed on last, as " (page N: what)", or nothing when its last
// operation succeeded. The file maps raise without naming the page they could not read.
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

// The whole content of an open file. The buffer grows with what was really read, never
// ahead of it by the size the entry claims.
std::vector<uint8_t> ReadWhole(TCofraStore& store, int32_t handle, const std::string& name) {
  const int64_t size = store.FileSize(handle);
  std::vector<uint8_t> content;
  while (int64_t(content.size()) < size) {
    const int32_t wanted = int32_t(std::min<int64_t>(kBlockSize, size - int64_t(content.size())));
    const size_t start = content.size();
    content.resize(start + size_t(wanted));
    const int32_t got = ReadBlock(store, handle, content.data() + start, wanted, name);
    if (got != wanted)
      throw Exception("cannot read " + Quoted(name) + " in " + store.FileName() + " at byte " +
                      std::to_string(start + size_t(std::max(got, 0))) + ": " +
                      store.LastErrorMessage());
  }
  return content;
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

int KvdPut(const TKvdRequest& request) {
  const std::vector<std::string> components = ContainerPathComponents(request.Name);
  const std::string name = JoinContainerPath(components, components.size());
  // The input is opened first, so that a missing file leaves the container untouched.
  TFilePtr input = OpenInput(request.InputFile);
  const std::string inputName = request.InputFile.empty() ? "standard input" : request.InputFile;
  std::unique_ptr<TCofraStore> store = OpenKvdStore(request, TKvdAccess::Change);
  MakeFolders(*store, components);
  const int32_t entryNo = store->Directory().FindEntry(name);
  if (entryNo >= 0 && store->Directory().ReadEntry(entryNo).IsFolder)
    throw Exception(Quoted(name) + " is a folder in " + store->FileName());
  StoreInput(*store, components, input.get(), inputName);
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
  const std::vector<uint8_t> content = ReadWhole(*store, handle, name);
  store->FileClose(handle);
  WriteStandardOutput(content.data(), content.size());
  FlushStandardOutput();
  return kKvdExitSuccess;
}

int KvdRm(const TKvdRequest& request) {
  const std::vector<std::string> components = ContainerPathComponents(request.Name);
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
