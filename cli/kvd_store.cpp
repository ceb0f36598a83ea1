// Opening a container for a kvd command. Readers keep writers out while they look, so a
// listing or a check sees one steady state; a changing command keeps everyone else out.
#include "cli/kvd_store.h"

#include "platform/system/exception.h"

namespace ferrox {
namespace {

uint16_t OpenModeFor(TKvdAccess access) {
  if (access == TKvdAccess::Change) return kCofraOpenReadWrite | kCofraShareExclusive;
  return kCofraOpenRead | kCofraShareDenyWrite;
}

// A file's own password is asked for on the controlling terminal, never on standard
// input, which may carry the data of `kvd put`.
void AskFilePassword(TCofraStore& store, const std::string& fileName, std::string& password,
                     bool& cancel) {
  TKvdPassword answer;
  PromptPassword("\"" + fileName + "\" in " + store.FileName(), answer);
  password = answer.Text();
  cancel = false;
}

}  // namespace

void ObtainKvdPassword(const TKvdRequest& request, bool encrypted, TKvdPassword& password) {
  if (!request.PasswordFile.empty()) {
    ReadPasswordFile(request.PasswordFile, password);
  } else if (encrypted) {
    PromptPassword(request.Database, password);
  }
}

void RequireKvdPassword(const std::string& database, const TKvdPassword& password) {
  if (!TPageFileManager::CheckPassword(database, password.Text()))
    throw EKvdExit(kKvdExitWrongPassword, "wrong password for " + database);
}

// The store checks the password once, with its delay; a wrong one gets kvd's own message
// rather than the store's.
std::unique_ptr<TCofraStore> OpenKvdStore(const TKvdRequest& request, TKvdAccess access,
                                          TKvdPassword* keptPassword) {
  ProbeKvdDatabase(request.Database, access);
  TKvdPassword password;
  bool encrypted = false;
  DiagnoseKvdOpen(request.Database,
                  [&] { encrypted = TPageFileManager::IsEncrypted(request.Database); });
  ObtainKvdPassword(request, encrypted, password);
  std::unique_ptr<TCofraStore> store;
  DiagnoseKvdOpen(request.Database, [&] {
    try {
      store = std::make_unique<TCofraStore>(request.Database, TCofraHugeFile::kAutomaticPartSize,
                                            kKvdOpenExtentPages, kKvdOpenPageSize, 0, "", "",
                                            password.Text(), false, OpenModeFor(access));
    } catch (const ECofraWrongPassword&) {
      throw EKvdExit(kKvdExitWrongPassword, "wrong password for " + request.Database);
    }
  });
  store->OnPassword = AskFilePassword;
  if (keptPassword) keptPassword->Assign(password.Text());
  return store;
}

}  // namespace ferrox
