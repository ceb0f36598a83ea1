// TComponent: the base of the engine's components (sessions, databases, datasets). A
// component has a name, an owner that destroys it, the components it owns, a state
// (loading, destroying; designing is never set) and a notification hook.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/exception.h"

namespace ferrox {

// A name that is not an identifier, or one already used by another component of the owner.
class EComponentError : public Exception {
public:
  using Exception::Exception;
};

enum class TOperation { opInsert, opRemove };

// The state flags as bits of TComponentState.
enum TComponentStateFlag : uint32_t {
  csLoading = 1u << 0,     // between Loading() and Loaded()
  csDestroying = 1u << 1,  // the component or its owner is being destroyed
  csDesigning = 1u << 2,   // there is no form designer: never set
};
using TComponentState = uint32_t;

// Ownership: components are heap objects (new). An owner deletes the components it owns
// when it is destroyed, the last inserted first; a component deleted on its own first
// leaves its owner's list. Every removal from an owner, either way, is announced with
// Notification(component, opRemove) to the owner, whose default Notification passes it on
// to each component it owns; insertions likewise with opInsert.
// A derived class whose owned components reach back into it during their destruction
// calls DestroyComponents() first in its own destructor, while it is still whole.
// Not thread-safe: components live on the main thread under the session lock.
class TComponent {
public:
  explicit TComponent(TComponent* owner);  // inserts itself into the owner when given
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return FName; }
  // Empty, or an identifier (letter or '_', then letters, digits, '_') that no other
  // component of the same owner has (compared without regard to case).
  virtual void SetName(const std::string& name);

  TComponent* Owner() const { return FOwner; }
  int32_t ComponentCount() const { return int32_t(FComponents.size()); }
  TComponent* Components(int32_t index) const;  // raises EComponentError outside the list
  int32_t ComponentIndex() const;                // position in the owner's list, or -1
  // The owned component with that name, without regard to case, or nullptr.
  TComponent* FindComponent(std::string_view name) const;

  // Takes ownership (removing it from a previous owner first) / gives it back to the
  // caller, who then deletes it.
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  // Deletes every owned component, the last inserted first.
  void DestroyComponents();

  TComponentState ComponentState() const { return FComponentState; }
  bool InState(TComponentStateFlag flag) const { return (FComponentState & flag) != 0; }
  // Loading() sets csLoading; Loaded() clears it. An override of Loaded calls this one
  // first and then applies the values it held back while loading.
  void Loading();
  virtual void Loaded();
  // Sets csDestroying on this component and everything it owns.
  void Destroying();

protected:
  // Called on the owner for each insertion and removal; passes it on to every owned
  // component. Overrides drop their references to a removed component and call this one.
  virtual void Notification(TComponent* component, TOperation operation);

private:
  void ValidateRename(const TComponent* component, std::string_view newName) const;

  std::string FName;
  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;  // owned, in insertion order
  TComponentState FComponentState = 0;
};

}  // namespace ferrox
