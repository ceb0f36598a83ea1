// TKorvDataManagerList: the process-wide list of table engine objects, in creation order,
// with the lock that guards it. The database layer keeps one and looks managers up in it
// (kwGetDataManager); a manager adds itself when made and leaves when destroyed.
#pragma once

#include <string>
#include <vector>

#include "platform/system/critical_section.h"

namespace ferrox {

class TKorvDataManager;
class TTableFileStore;

// Every call takes the lock. Destroying the list frees the managers still in it, the
// last made first; the lock must outlive the list.
class TKorvDataManagerList {
public:
  explicit TKorvDataManagerList(TCriticalSection& lock) : FLock(lock) {}
  ~TKorvDataManagerList();
  TKorvDataManagerList(const TKorvDataManagerList&) = delete;
  TKorvDataManagerList& operator=(const TKorvDataManagerList&) = delete;

  // The manager of tableName (ignoring case) in store, searching from the end; or nullptr.
  TKorvDataManager* Find(const std::string& tableName, const TTableFileStore* store) const;
  void Add(TKorvDataManager* manager);
  void Remove(TKorvDataManager* manager);
  int32_t Count() const;
  TCriticalSection& Lock() const { return FLock; }

private:
  TCriticalSection& FLock;
  std::vector<TKorvDataManager*> FManagers;  // owned while listed, oldest first
};

}  // namespace ferrox
