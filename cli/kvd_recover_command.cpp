// kvd recover DB OUT: every file of a damaged container that can still be read, copied into
// the new container OUT of the same geometry and password: whole, or up to its first
// damaged page. One report line per file; exit 0 only when every file came back whole.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "cli/kvd_container_commands.h"
#include "cli/kvd_database_probe.h"
#include "cli/kvd_store.h"
#include "platform/system/exception.h"
#include "storage/container/cofra_recovery.h"

namespace ferrox {
namespace {

void Print(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
    throw Exception("cannot write to standard output");
}

std::string FolderOf(const std::string& path) {
  const size_t cut = path.rfind('/');
  return cut == std::string::npos ? "" : path.substr(0, cut);
}

// Copies one file; answers its report line.
std::string Recover(TCofraRecovery& recovery, const TRecoveredFile& file, TCofraStore& out) {
  if (file.IsFolder) {
    if (!out.ForceDirectories(file.Path)) return "failed\t" + file.Path + "/\tcannot make the folder\n";
    return "";
  }
  const std::string folder = FolderOf(file.Path);
  if (!folder.empty() && !out.ForceDirectories(folder))
    return "failed\t" + file.Path + "\tcannot make its folder in the new container\n";
  const int32_t handle = out.FileOpen(file.Path, kCofraCreateMode);
  if (handle < 0) return "failed\t" + file.Path + "\tcannot create it in the new container\n";
  int64_t copied = 0;
  std::string writeFailure;
  const std::string problem = recovery.Read(file, [&](const uint8_t* bytes, size_t count) {
    if (!writeFailure.empty()) return;
    if (out.FileWrite(handle, bytes, int32_t(count)) != int32_t(count))
      writeFailure = "cannot write it: " + out.LastErrorMessage();
    else
      copied += int64_t(count);
  });
  out.FileClose(handle);
  if (!writeFailure.empty()) return "failed\t" + file.Path + "\t" + writeFailure + "\n";
  if (problem.empty()) return "whole\t" + file.Path + "\t" + std::to_string(copied) + "\n";
  return "partial\t" + file.Path + "\t" + std::to_string(copied) + " of " +
         std::to_string(file.Size) + " bytes; " + problem + "\n";
}

// Whether the container, as far as its header can be made out, asks for a password.
bool SalvagedAsEncrypted(const std::string& database) {
  try {
    return TPageFileManager(database, "", TPageFileManager::TSalvage{}).Header().EncryptionType !=
           kEncryptionNone;
  } catch (const Exception&) {
    return false;  // the recovery itself reports why nothing can be read
  }
}

}  // namespace

int KvdRecover(const TKvdRequest& request) {
  ProbeKvdDatabase(request.Database, TKvdAccess::Read);
  std::error_code error;
  if (std::filesystem::exists(request.Output, error) || error)
    throw Exception(request.Output + " exists already; kvd recover writes a new container only");
  TKvdPassword password;
  std::unique_ptr<TCofraRecovery> recovery;
  try {
    ObtainKvdPassword(request, SalvagedAsEncrypted(request.Database), password);
    recovery = std::make_unique<TCofraRecovery>(request.Database, password.Text());
  } catch (const ECofraWrongPassword&) {
    throw EKvdExit(kKvdExitWrongPassword, "wrong password for " + request.Database);
  } catch (const Exception& failure) {
    throw EKvdExit(kKvdExitFailure, "nothing can be recovered from " + request.Database + ": " +
                                        failure.what());
  }
  const std::vector<TRecoveredFile> files = recovery->Files();
  const TContainerHeader& header = recovery->Header();
  std::unique_ptr<TCofraStore> out;
  try {
    out = std::make_unique<TCofraStore>(request.Output, TCofraHugeFile::kAutomaticPartSize,
                                        header.ExtentPages, header.PageSize, 0, "", "",
                                        password.Text(), false, kCofraCreateMode);
  } catch (...) {
    std::filesystem::remove(request.Output, error);
    throw;
  }
  std::string report;
  size_t whole = 0;
  size_t fileCount = 0;
  for (const TRecoveredFile& file : files) {
    const std::string line = Recover(*recovery, file, *out);
    report += line;
    if (!file.IsFolder) ++fileCount;
    if (line.rfind("whole\t", 0) == 0) ++whole;
  }
  out->Flush();
  out.reset();
  Print(report + std::to_string(whole) + " of " + std::to_string(fileCount) +
        " files recovered whole into " + request.Output + "\n");
  return whole == fileCount ? kKvdExitSuccess : kKvdExitFailure;
}

}  // namespace ferrox
