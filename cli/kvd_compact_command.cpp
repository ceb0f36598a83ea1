// kvd compact: the container rewritten without its free space. Every file and folder is
// copied into a new container of the same geometry, part size and password, made in a
// private folder beside the database under the same file name (so that the part files
// name each other as they will in place), checked, and then moved over the old parts.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "cli/kvd_file_commands.h"
#include "cli/kvd_store.h"
#include "platform/system/exception.h"
#include "platform/system/text_encoding.h"
#include "storage/container/cofra_checker.h"

namespace ferrox {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kBlockSize = 1 << 20;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Files with a password of their own cannot be copied without it; nothing kvd writes has one.
void RefuseOwnPasswords(TCofraStore& store, int32_t folder, const std::string& prefix) {
  TDIRManager& directory = store.Directory();
  for (int32_t entryNo : directory.Children(folder)) {
    const TDirEntry& entry = directory.ReadEntry(entryNo);
    const std::string path = prefix + AnsiToUtf8(entry.Name);
    if (entry.HasPassword)
      throw Exception("cannot compact " + store.FileName() + ": " + Quoted(path) +
                      " has a password of its own");
    if (entry.IsFolder) RefuseOwnPasswords(store, entryNo, path + "/");
  }
}

void CopyFile(TCofraStore& source, TCofraStore& target, const std::string& path) {
  const int32_t in = source.FileOpen(path, kCofraOpenRead);
  if (in < 0) throw Exception("cannot open " + Quoted(path) + " in " + source.FileName());
  const int32_t out = target.FileOpen(path, kCofraCreateMode);
  if (out < 0) {
    source.FileClose(in);
    throw Exception("cannot create " + Quoted(path) + " in the compacted copy");
  }
  std::vector<uint8_t> block(kBlockSize);
  const int64_t size = source.FileSize(in);
  for (int64_t copied = 0; copied < size;) {
    const int32_t wanted = int32_t(std::min<int64_t>(kBlockSize, size - copied));
    const int32_t got = source.FileRead(in, block.data(), wanted);
    if (got != wanted || target.FileWrite(out, block.data(), got) != got) {
      source.FileClose(in);
      target.FileClose(out);
      throw Exception("cannot copy " + Quoted(path) + " at byte " + std::to_string(copied) + ": " +
                      (got != wanted ? source.LastErrorMessage() : target.LastErrorMessage()));
    }
    copied += got;
  }
  source.FileClose(in);
  target.FileClose(out);
}

void CopyTree(TCofraStore& source, TCofraStore& target, int32_t folder, const std::string& prefix) {
  TDIRManager& directory = source.Directory();
  for (int32_t entryNo : directory.Children(folder)) {
    const TDirEntry& entry = directory.ReadEntry(entryNo);
    const std::string path = prefix + AnsiToUtf8(entry.Name);
    if (entry.IsFolder) {
      if (!target.CreateDir(path))
        throw Exception("cannot make the folder " + Quoted(path) + " in the compacted copy");
      CopyTree(source, target, entryNo, path + "/");
    } else {
      CopyFile(source, target, path);
    }
  }
}

int64_t PartsSize(const std::vector<std::string>& parts) {
  int64_t total = 0;
  for (const std::string& part : parts) total += int64_t(fs::file_size(part));
  return total;
}

std::vector<std::string> PartNames(const TCofraHugeFile& stream) {
  std::vector<std::string> parts;
  for (int32_t part = 0; part < stream.PartCount(); ++part) parts.push_back(stream.PartFileName(part));
  return parts;
}

// Moves the new parts over the old ones (the first part last, so that until then the old
// chain still starts where it did) and removes old parts the new chain no longer has.
void ReplaceParts(const std::vector<std::string>& oldParts, const std::vector<std::string>& newParts,
                  const fs::path& databaseFolder) {
  for (size_t i = newParts.size(); i-- > 0;)
    fs::rename(newParts[i], databaseFolder / fs::path(newParts[i]).filename());
  for (size_t i = newParts.size(); i < oldParts.size(); ++i) fs::remove(oldParts[i]);
}

}  // namespace

int KvdCompact(const TKvdRequest& request) {
  TKvdPassword password;
  std::unique_ptr<TCofraStore> source = OpenKvdStore(request, TKvdAccess::Change, &password);
  RefuseOwnPasswords(*source, -1, "");
  const TContainerHeader header = source->PageFile().Header();
  const TCofraHugeFile& stream = source->PageFile().Stream();
  const int64_t partSize = stream.PartSize();
  const std::vector<std::string> oldParts = PartNames(stream);

  const fs::path database = fs::absolute(request.Database);
  const fs::path work = database.parent_path() / (".kvd-compact-" + std::to_string(getpid()));
  fs::create_directory(work);
  std::vector<std::string> newParts;
  try {
    {
      TCofraStore target((work / database.filename()).string(), partSize, header.ExtentPages,
                         header.PageSize, 0, "", "", password.Text(), false, kCofraCreateMode);
      CopyTree(*source, target, -1, "");
      target.Flush();
      newParts = PartNames(target.PageFile().Stream());
    }
    TCofraChecker checker(newParts.front(), password.Text());
    const std::vector<TCofraProblem> problems = checker.Check();
    if (!problems.empty())
      throw Exception("the compacted copy is not sound (" + problems.front().ToString() +
                      "); " + request.Database + " is left as it was");
    const int64_t before = PartsSize(oldParts);
    const int64_t after = PartsSize(newParts);
    source.reset();
    ReplaceParts(oldParts, newParts, database.parent_path());
    fs::remove(work);
    std::printf("%s: %lld bytes before, %lld bytes after\n", request.Database.c_str(),
                static_cast<long long>(before), static_cast<long long>(after));
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(work, ignored);
    throw;
  }
  return kKvdExitSuccess;
}

}  // namespace ferrox
