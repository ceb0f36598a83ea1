// TKorvSessionList: the process-wide list of sessions, the bit set of the automatic session
// numbers in use, and the session lock that serialises all engine work.
#pragma once

#include <string>
#include <vector>

#include "platform/system/critical_section.h"

namespace ferrox {

class TKorvSession;

// Sessions register themselves when created and leave when destroyed; the list frees the
// sessions still registered in CloseAll. The list has its own lock; the automatic numbers
// are taken under the session lock.
class TKorvSessionList {
public:
  TKorvSessionList() = default;
  ~TKorvSessionList();
  TKorvSessionList(const TKorvSessionList&) = delete;
  TKorvSessionList& operator=(const TKorvSessionList&) = delete;

  // The first session added becomes the default session.
  void AddSession(TKorvSession* session);
  void RemoveSession(TKorvSession* session);
  // An empty name gives the default session; otherwise the session with that name,
  // without regard to case, or nullptr.
  TKorvSession* FindSession(const std::string& name) const;
  // As FindSession, but raises KTblException 1072 with the name when there is none.
  TKorvSession& GetSession(const std::string& name) const;
  // Frees every session, the last added first.
  void CloseAll();

  int32_t Count() const;
  TKorvSession* Sessions(int32_t index) const;
  TKorvSession* DefaultSession() const;

  // The lowest free automatic number, now marked used; and giving one back.
  int32_t TakeAutoNumber();
  void ReleaseAutoNumber(int32_t number);

  TCriticalSection& SessionLock() { return FSessionLock; }

private:
  mutable TCriticalSection FListLock;  // guards FSessions
  std::vector<TKorvSession*> FSessions;  // registered, in the order added; not owned
  std::vector<bool> FAutoNumbers;        // bit n: automatic number n is in use
  TCriticalSection FSessionLock;         // the process-wide session lock
};

}  // namespace ferrox
