// The registry of table engine objects.

#include "engine/tables/korv_data_manager_list.h"

#include <algorithm>

#include "engine/tables/korv_data_manager.h"
#include "platform/system/text_encoding.h"

namespace ferrox {

// Holds raw manager pointers in one vector guarded by a lock the list only refers to. The
// destructor's loop ends only because each deleted manager calls Remove on itself.
TKorvDataManagerList::~TKorvDataManagerList() {
  // A manager leaves the list in its destructor, so the list shrinks with each delete.
  while (true) {
    TKorvDataManager* last = nullptr;
    {
      // The guard's scope closes before the delete, so this block does not hold the lock while the
      // manager's destructor runs.
      TCriticalSectionGuard guard(FLock);
      if (FManagers.empty()) return;
      last = FManagers.back();
    }
    delete last;
  }
}

TKorvDataManager* TKorvDataManagerList::Find(const std::string& tableName,
                                             const TTableFileStore* store) const {
  TCriticalSectionGuard guard(FLock);
  // With duplicates, the one added last wins; stores match by address.
  for (auto it = FManagers.rbegin(); it != FManagers.rend(); ++it)
    if ((*it)->Store() == store && SameText((*it)->TableName(), tableName)) return *it;
  return nullptr;
}

void TKorvDataManagerList::Add(TKorvDataManager* manager) {
  TCriticalSectionGuard guard(FLock);
  FManagers.push_back(manager);
}

void TKorvDataManagerList::Remove(TKorvDataManager* manager) {
  TCriticalSectionGuard guard(FLock);
  // Compares pointers without dereferencing them, keeps the others' order, and does nothing if the
  // manager is not listed.
  FManagers.erase(std::remove(FManagers.begin(), FManagers.end(), manager), FManagers.end());
}

int32_t TKorvDataManagerList::Count() const {
  TCriticalSectionGuard guard(FLock);
  return int32_t(FManagers.size());
}

}  // namespace ferrox
