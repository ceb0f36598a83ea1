// kvd put: files from outside stored in the container under paths, their folders made as
// needed: one file (or standard input), several NAME FILE pairs, or a whole folder, all in
// one opening of the container. Each new content goes in under a partial name first and
// replaces the old file only once it is whole.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <vector>

#include "cli/kvd_container_path.h"
#include "cli/kvd_file_commands.h"
#include "cli/kvd_store.h"
#include "platform/system/exception.h"

namespace ferrox {
namespace {

// Data moves from the input into the container in blocks of this size.
constexpr int32_t kBlockSize = 1 << 20;

using TFilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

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

// The signal that asked the put to stop, 0 while none has; set by the handler only.
volatile std::sig_atomic_t gStopSignal = 0;

void NoteStopSignal(int signal) { gStopSignal = signal; }

// While it lives, SIGINT, SIGTERM and SIGHUP ask the put to stop between two blocks
// instead of ending the process, so that the partial file and the folders made for it are
// removed and the container is left as it was. Without SA_RESTART a read of standard input
// that waits is cut short too.
class TStopSignals {
public:
  TStopSignals() {
    struct sigaction note {};
    note.sa_handler = NoteStopSignal;
    sigemptyset(&note.sa_mask);
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &note, &FFormer[i]);
  }
  ~TStopSignals() {
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &FFormer[i], nullptr);
  }
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // Raises when a signal asked to stop: the exit code says which, as a shell would.
  static void ThrowIfStopped(const std::string& name) {
    if (gStopSignal != 0)
      throw EKvdExit(128 + gStopSignal, "interrupted by signal " + std::to_string(gStopSignal) +
                                            ": " + Quoted(name) + " was not stored");
  }

private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction FFormer[std::size(kSignals)];  // what each signal did before
};

// Makes the folders of the path, refusing a component that exists as a file; created
// receives the folders it made, outermost first.
void MakeFolders(TCofraStore& store, const std::vector<std::string>& components,
                 std::vector<std::string>& created) {
  for (size_t count = 1; count < components.size(); ++count) {
    const std::string folder = JoinContainerPath(components, count);
    const int32_t entryNo = store.Directory().FindEntry(folder);
    if (entryNo >= 0 && !store.Directory().ReadEntry(entryNo).IsFolder)
      throw Exception(Quoted(folder) + " is a file in " + store.FileName() + ", not a folder");
    if (entryNo < 0 && !store.CreateDir(folder))
      throw Exception("cannot make the folder " + Quoted(folder) + " in " + store.FileName() +
                      ": " + CofraErrorText(store.Directory().LastError()));
    if (entryNo < 0) created.push_back(folder);
  }
}

// Removes the folders a failed put made, innermost first; they are empty again.
void RemoveFolders(TCofraStore& store, const std::vector<std::string>& created) {
  for (auto folder = created.rbegin(); folder != created.rend(); ++folder)
    store.DeleteFile(*folder);
}

// block is the room of one block, made once for all the files of a put: a fresh megabyte
// for each of many small files cost more than storing them.
void CopyInput(TCofraStore& store, int32_t handle, std::FILE* input, const std::string& name,
               const std::string& inputName, std::vector<uint8_t>& block) {
  for (;;) {
    const size_t got = std::fread(block.data(), 1, block.size(), input);
    TStopSignals::ThrowIfStopped(name);
    if (got > 0 && store.FileWrite(handle, block.data(), int32_t(got)) != int32_t(got))
      throw Exception("cannot write " + Quoted(name) + " in " + store.FileName() + ": " +
                      store.LastErrorMessage());
    if (got < block.size() && !std::ferror(input)) break;
    if (std::ferror(input)) {
      TStopSignals::ThrowIfStopped(name);
      throw Exception("cannot read " + inputName + ": " + std::strerror(errno));
    }
  }
}

// Writes the input as the new file partial, naming it name in messages; a file that could
// not be written whole is deleted again, so no half-written file is left looking whole.
void WriteNewFile(TCofraStore& store, const std::string& partial, const std::string& name,
                  std::FILE* input, const std::string& inputName, std::vector<uint8_t>& block) {
  const int32_t handle = store.FileOpen(partial, kCofraCreateMode);
  if (handle < 0)
    throw Exception("cannot create " + Quoted(name) + " in " + store.FileName() + ": " +
                    CofraErrorText(handle == kCofraNotFound ? store.LastError() : handle));
  try {
    CopyInput(store, handle, input, name, inputName, block);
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

// The partial file takes the place of the old one in one write of the old file's entry,
// so that an interruption leaves the old or the new content under the name.
void ReplaceWith(TCofraStore& store, const std::string& partial, const std::string& name) {
  if (!store.ReplaceFile(partial, name)) {
    store.DeleteFile(partial);
    throw Exception("cannot replace " + Quoted(name) + " in " + store.FileName());
  }
}

// Stores the input under the path. The old file of that name is replaced only once the
// new content is stored whole: a put that fails keeps it.
void StoreInput(TCofraStore& store, const std::vector<std::string>& components, std::FILE* input,
                const std::string& inputName, std::vector<uint8_t>& block) {
  const std::string name = JoinContainerPath(components, components.size());
  const std::string partial = PartialName(store, components);
  WriteNewFile(store, partial, name, input, inputName, block);
  ReplaceWith(store, partial, name);
}

// A put whose input is the database itself (or one of its parts) would read what it writes
// and grow the container until the disk is full.
void RefuseInputFromTheDatabase(TCofraStore& store, std::FILE* input, const std::string& inputName) {
  struct stat in {};
  if (fstat(fileno(input), &in) != 0 || !S_ISREG(in.st_mode)) return;
  const TCofraHugeFile& parts = store.PageFile().Stream();
  for (int32_t part = 0; part < parts.PartCount(); ++part) {
    struct stat status {};
    if (stat(parts.PartFileName(part).c_str(), &status) == 0 && status.st_dev == in.st_dev &&
        status.st_ino == in.st_ino)
      throw Exception("cannot store " + inputName + " in " + store.FileName() +
                      ": it is the database file itself");
  }
}

// One file to store: its path inside the container and where it comes from.
struct TPutJob {
  std::vector<std::string> Components;  // the path inside the container
  std::string InputFile;                // empty for standard input
};

// Every file below folder, as NAME/its path below the folder, in name order. Anything that
// is neither a folder nor a regular file is refused before the container is opened.
void AddFolderJobs(const std::string& name, const std::string& folder, std::vector<TPutJob>& jobs) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (!fs::is_directory(folder, error))
    throw EKvdExit(kKvdExitNotAFile, "cannot read " + folder + ": it is not a folder");
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_directory(error)) continue;
    if (!it->is_regular_file(error))
      throw EKvdExit(kKvdExitNotAFile, "cannot read " + it->path().string() + ": not a regular file");
    files.push_back(it->path());
  }
  if (error) throw Exception("cannot read " + folder + ": " + error.message());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    // Lexically: the iterator names every file from folder on, and resolving each path
    // on disk (what fs::relative does) cost more than storing the file.
    const std::string relative = file.lexically_relative(folder).generic_string();
    jobs.push_back({ContainerPathComponents(name + "/" + relative), file.string()});
  }
}

std::vector<TPutJob> PutJobs(const TKvdRequest& request) {
  std::vector<TPutJob> jobs;
  if (!request.PutFolder.empty()) {
    if (!request.InputFile.empty() || !request.MorePuts.empty())
      throw EKvdUsageError("put --from takes the folder's NAME only, no FILE");
    AddFolderJobs(request.Name, request.PutFolder, jobs);
    return jobs;
  }
  jobs.push_back({ContainerPathComponents(request.Name), request.InputFile});
  if (request.MorePuts.empty()) return jobs;
  if (request.InputFile.empty() || request.MorePuts.size() % 2 != 0)
    throw EKvdUsageError("put takes NAME FILE pairs when it stores more than one file");
  for (size_t i = 0; i < request.MorePuts.size(); i += 2)
    jobs.push_back({ContainerPathComponents(request.MorePuts[i]), request.MorePuts[i + 1]});
  return jobs;
}

// Stores one file; should it fail, the folders made for it go again and the error is
// raised, the files stored before it staying stored.
void PutOne(TCofraStore& store, const TPutJob& job, std::vector<uint8_t>& block) {
  const std::string name = JoinContainerPath(job.Components, job.Components.size());
  TFilePtr input = OpenInput(job.InputFile);
  const std::string inputName = job.InputFile.empty() ? "standard input" : job.InputFile;
  RefuseInputFromTheDatabase(store, input.get(), inputName);
  const int32_t entryNo = store.Directory().FindEntry(name);
  if (entryNo >= 0 && store.Directory().ReadEntry(entryNo).IsFolder)
    throw Exception(Quoted(name) + " is a folder in " + store.FileName());
  std::vector<std::string> created;
  try {
    MakeFolders(store, job.Components, created);
    StoreInput(store, job.Components, input.get(), inputName, block);
  } catch (...) {
    RemoveFolders(store, created);
    throw;
  }
}

}  // namespace

// The container is opened (and its directory loaded) once for all the files, which are
// stored in one batch of the store: their directory entries, the header and the free-space
// maps are written once, at its end. It is flushed once at the end, or after the last file
// stored when one fails.
int KvdPut(const TKvdRequest& request) {
  const std::vector<TPutJob> jobs = PutJobs(request);
  // Every input is opened first, so that a missing one leaves the container untouched.
  for (const TPutJob& job : jobs) OpenInput(job.InputFile);
  TStopSignals stopSignals;
  std::unique_ptr<TCofraStore> store = OpenKvdStore(request, TKvdAccess::Change);
  try {
    TCofraBatch batch(*store);
    std::vector<uint8_t> block(kBlockSize);
    for (const TPutJob& job : jobs) PutOne(*store, job, block);
    batch.End();
  } catch (...) {
    store->Flush();
    throw;
  }
  store->Flush();
  return kKvdExitSuccess;
}

}  // namespace ferrox
