// The component base: names, ownership with destruction of owned components, the
// insertion and removal notifications, and the loading and destroying state.
#include "platform/system/component.h"

#include <algorithm>

#include "platform/system/string_list.h"

namespace ferrox {

namespace {

bool IsIdentifierStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Tests bytes, not characters, so the UTF-8 bytes of a non-ASCII letter fail: "Müller" is refused,
// "_temp_2" passes.
bool IsIdentifier(std::string_view name) {
  if (name.empty() || !IsIdentifierStart(name[0])) return false;
  return std::all_of(name.begin() + 1, name.end(),
                     [](char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); });
}

}  // namespace

// The name is still empty here, so the clash check in InsertComponent passes. Derived constructors
// have not run yet: handlers of opInsert see a bare TComponent.
TComponent::TComponent(TComponent* owner) {
  if (owner != nullptr) owner->InsertComponent(this);
}

// Derived parts are already gone, so this component's own Notification override no longer hears
// the removals made here. Marking comes first so that owned components find csDestroying set in
// their destructors.
TComponent::~TComponent() {
  Destroying();
  DestroyComponents();
  if (FOwner != nullptr) FOwner->RemoveComponent(this);
}

// ---- Name ----

void TComponent::SetName(const std::string& name) {
  if (name == FName) return;
  if (!name.empty() && !IsIdentifier(name))
    throw EComponentError("\"" + name + "\" is not a valid component name");
  if (FOwner != nullptr) FOwner->ValidateRename(this, name);
  FName = name;
}

// Refuses a name that another component of this owner already has.
void TComponent::ValidateRename(const TComponent* component, std::string_view newName) const {
  // Any number of components may be unnamed.
  if (newName.empty()) return;
  TComponent* existing = FindComponent(newName);
  if (existing != nullptr && existing != component)
    throw EComponentError("A component named " + std::string(newName) + " already exists");
}

// ---- Owned components ----

TComponent* TComponent::Components(int32_t index) const {
  if (index < 0 || index >= ComponentCount())
    throw EComponentError("List index out of bounds (" + std::to_string(index) + ")");
  return FComponents[size_t(index)];
}

int32_t TComponent::ComponentIndex() const {
  if (FOwner == nullptr) return -1;
  auto found = std::find(FOwner->FComponents.begin(), FOwner->FComponents.end(), this);
  return found == FOwner->FComponents.end() ? -1 : int32_t(found - FOwner->FComponents.begin());
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (TComponent* component : FComponents)
    if (Utf8SameText(component->FName, name)) return component;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  if (component->FOwner == this) return;
  // Checked before anything changes: on a name clash the component stays with its previous owner.
  ValidateRename(component, component->FName);
  if (component->FOwner != nullptr) component->FOwner->RemoveComponent(component);
  FComponents.push_back(component);
  component->FOwner = this;
  Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (component->FOwner != this) return;
  // Sent while the component is still listed, so it hears of its own removal too, and handlers can
  // still read its owner and index.
  Notification(component, TOperation::opRemove);
  FComponents.erase(std::find(FComponents.begin(), FComponents.end(), component));
  component->FOwner = nullptr;
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TComponent* last = FComponents.back();
    // Detaching first clears FOwner, so the destructor run by delete does not announce the removal
    // again. The loop rereads the list each time because handlers may change it.
    RemoveComponent(last);
    delete last;
  }
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  // A copy: a handler may free or insert components while the message goes round.
  std::vector<TComponent*> receivers = FComponents;
  // Skips receivers that have left the list since the copy was taken, as their pointers may
  // dangle; components inserted meanwhile do not get this message.
  for (TComponent* receiver : receivers)
    if (std::find(FComponents.begin(), FComponents.end(), receiver) != FComponents.end())
      receiver->Notification(component, operation);
}

// ---- State ----

void TComponent::Loading() { FComponentState |= csLoading; }

void TComponent::Loaded() { FComponentState &= ~TComponentState(csLoading); }

void TComponent::Destroying() {
  // An explicit call from a derived destructor makes the later one in ~TComponent return here,
  // without walking the owned components again.
  if (InState(csDestroying)) return;
  FComponentState |= csDestroying;
  for (TComponent* component : FComponents) component->Destroying();
}

}  // namespace ferrox
