// The session list: registration and lookup of sessions, and the automatic numbers.

#include "engine/database/korv_session_list.h"

#include <algorithm>

#include "engine/database/korv_session.h"
#include "engine/tables/ktbl_exception.h"
#include "platform/system/text_encoding.h"

namespace ferrox {

// Keeps plain pointers to the live sessions under one lock and a reusable set of automatic numbers
// under another. AddSession and RemoveSession only edit the vector; CloseAll, which the destructor
// runs, does the deleting and relies on each dying session to take itself off the list. Lookups
// hand out a pointer after the list lock is released, so the caller must see to it that the
// session stays alive.
TKorvSessionList::~TKorvSessionList() { CloseAll(); }

void TKorvSessionList::AddSession(TKorvSession* session) {
  TCriticalSectionGuard guard(FListLock);
  // Emptiness is tested before the push, so a session gets the flag just when it enters an empty
  // list.
  session->SetIsDefault(FSessions.empty());
  FSessions.push_back(session);
}

void TKorvSessionList::RemoveSession(TKorvSession* session) {
  TCriticalSectionGuard guard(FListLock);
  const auto found = std::find(FSessions.begin(), FSessions.end(), session);
  if (found != FSessions.end()) FSessions.erase(found);
}

TKorvSession* TKorvSessionList::FindSession(const std::string& name) const {
  // Handled before the guard, because DefaultSession takes FListLock itself.
  if (name.empty()) return DefaultSession();
  TCriticalSectionGuard guard(FListLock);
  for (TKorvSession* session : FSessions) {
    if (SameText(session->SessionName(), name)) return session;
  }
  return nullptr;
}

TKorvSession& TKorvSessionList::GetSession(const std::string& name) const {
  TKorvSession* session = FindSession(name);
  if (session == nullptr) throw KTblException(kwErrInvalidSessionName, nullptr, {name});
  return *session;
}

void TKorvSessionList::CloseAll() {
  for (;;) {
    TKorvSession* last = nullptr;
    {
      // The guard ends with this block: the session's removal needs the same lock during the
      // delete below.
      TCriticalSectionGuard guard(FListLock);
      if (FSessions.empty()) return;
      last = FSessions.back();
    }
    delete last;  // the session removes itself from the list
  }
}

int32_t TKorvSessionList::Count() const {
  TCriticalSectionGuard guard(FListLock);
  return int32_t(FSessions.size());
}

TKorvSession* TKorvSessionList::Sessions(int32_t index) const {
  TCriticalSectionGuard guard(FListLock);
  // A negative index turns into a huge size_t, so at() throws for it as it does past the end.
  return FSessions.at(size_t(index));
}

TKorvSession* TKorvSessionList::DefaultSession() const {
  TCriticalSectionGuard guard(FListLock);
  for (TKorvSession* session : FSessions) {
    if (session->IsDefault()) return session;
  }
  return nullptr;
}

int32_t TKorvSessionList::TakeAutoNumber() {
  TCriticalSectionGuard guard(FSessionLock);
  const auto free = std::find(FAutoNumbers.begin(), FAutoNumbers.end(), false);
  // Worked out before push_back, which invalidates the iterator. With {true, false, true} the
  // result is 1; with {true, true} it is 2 and the vector grows.
  const int32_t number = int32_t(free - FAutoNumbers.begin());
  if (free == FAutoNumbers.end()) {
    FAutoNumbers.push_back(true);
  } else {
    *free = true;
  }
  return number;
}

void TKorvSessionList::ReleaseAutoNumber(int32_t number) {
  TCriticalSectionGuard guard(FSessionLock);
  if (number >= 0 && size_t(number) < FAutoNumbers.size()) FAutoNumbers[size_t(number)] = false;
}

}  // namespace ferrox
