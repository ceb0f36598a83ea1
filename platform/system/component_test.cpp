// Components: destruction of owned components (last first), a component freed alone
// leaving its owner, the insert and remove notifications, names and the state flags.
#include "platform/system/component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ferrox {
namespace {

using TLog = std::vector<std::string>;

// Writes its notifications and its destruction into a shared log.
class TRecorder : public TComponent {
public:
  TRecorder(TComponent* owner, const std::string& name, TLog& log) : TComponent(nullptr), FLog(log) {
    SetName(name);
    if (owner != nullptr) owner->InsertComponent(this);
  }
  ~TRecorder() override {
    FLog.push_back("destroy " + Name() + (InState(csDestroying) ? " (destroying)" : ""));
  }

protected:
  void Notification(TComponent* component, TOperation operation) override {
    FLog.push_back(Name() + (operation == TOperation::opInsert ? " +" : " -") + component->Name());
    TComponent::Notification(component, operation);
  }

private:
  TLog& FLog;
};

// An owner whose components are freed while it is still whole, so its own
// Notification override still hears of each removal.
class TWholeOwner : public TRecorder {
public:
  using TRecorder::TRecorder;
  ~TWholeOwner() override {
    Destroying();
    DestroyComponents();
  }
};

TEST(ComponentTest, OwnerDestroysItsComponentsLastCreatedFirst) {
  TLog log;
  auto* owner = new TComponent(nullptr);
  new TRecorder(owner, "A", log);
  new TRecorder(owner, "B", log);
  new TRecorder(owner, "C", log);
  log.clear();
  delete owner;
  // Each removal is announced to the components still owned, then the component goes.
  EXPECT_EQ(log, (TLog{"A -C", "B -C", "C -C", "destroy C (destroying)",  //
                       "A -B", "B -B", "destroy B (destroying)",          //
                       "A -A", "destroy A (destroying)"}));
}

TEST(ComponentTest, ComponentFreedAloneLeavesItsOwnerAndSiblingsHearOfIt) {
  TLog log;
  TWholeOwner owner(nullptr, "Owner", log);
  auto* a = new TRecorder(&owner, "A", log);
  auto* b = new TRecorder(&owner, "B", log);
  auto* c = new TRecorder(&owner, "C", log);
  EXPECT_EQ(log, (TLog{"Owner +A", "A +A", "Owner +B", "A +B", "B +B", "Owner +C", "A +C",
                       "B +C", "C +C"}));
  log.clear();
  delete b;
  EXPECT_EQ(log, (TLog{"destroy B", "Owner -B", "A -B", "C -B"}));
  ASSERT_EQ(owner.ComponentCount(), 2);
  EXPECT_EQ(owner.Components(0), a);
  EXPECT_EQ(owner.Components(1), c);
  EXPECT_EQ(c->ComponentIndex(), 1);
  EXPECT_THROW(owner.Components(2), EComponentError);
  log.clear();
  owner.DestroyComponents();
  EXPECT_EQ(log, (TLog{"Owner -C", "A -C", "C -C", "destroy C", "Owner -A", "A -A", "destroy A"}));
  EXPECT_EQ(owner.ComponentCount(), 0);
}

// Middle passes each notification on to Leaf; Middle's own part is gone before Leaf is
// freed because Middle, unlike TWholeOwner, does not free its components first.
TEST(ComponentTest, NotificationsReachComponentsOwnedFurtherDown) {
  TLog log;
  {
    TWholeOwner top(nullptr, "Top", log);
    auto* middle = new TRecorder(&top, "Middle", log);
    new TRecorder(middle, "Leaf", log);
    new TRecorder(&top, "Last", log);
    log.clear();
  }
  EXPECT_EQ(log, (TLog{"Top -Last", "Middle -Last", "Leaf -Last", "Last -Last",
                       "destroy Last (destroying)", "Top -Middle", "Middle -Middle",
                       "Leaf -Middle", "destroy Middle (destroying)", "Leaf -Leaf",
                       "destroy Leaf (destroying)", "destroy Top (destroying)"}));
}

TEST(ComponentTest, InsertMovesFromPreviousOwnerAndRemoveGivesBack) {
  TLog log;
  TComponent first(nullptr);
  TComponent second(nullptr);
  auto* moved = new TRecorder(&first, "Moved", log);
  second.InsertComponent(moved);
  EXPECT_EQ(first.ComponentCount(), 0);
  EXPECT_EQ(moved->Owner(), &second);
  second.RemoveComponent(moved);
  EXPECT_EQ(moved->Owner(), nullptr);
  EXPECT_EQ(second.ComponentCount(), 0);
  delete moved;  // the caller's again after removal
  EXPECT_EQ(log.back(), "destroy Moved");
}

TEST(ComponentTest, NamesAreIdentifiersUniqueWithinTheOwnerIgnoringCase) {
  TComponent owner(nullptr);
  auto* table = new TComponent(&owner);
  table->SetName("Table1");
  auto* other = new TComponent(&owner);
  EXPECT_EQ(owner.FindComponent("TABLE1"), table);
  EXPECT_EQ(owner.FindComponent("Table2"), nullptr);
  EXPECT_EQ(owner.FindComponent(""), nullptr);
  try {
    other->SetName("table1");
    FAIL() << "no exception";
  } catch (const EComponentError& e) {
    EXPECT_STREQ(e.what(), "A component named table1 already exists");
  }
  table->SetName("TABLE1");  // its own name in another case
  EXPECT_EQ(table->Name(), "TABLE1");
  for (const char* bad : {"1abc", "with space", "dot.ted", "Müller"})
    EXPECT_THROW(other->SetName(bad), EComponentError) << bad;
  other->SetName("_temp_2");
  other->SetName("");
  EXPECT_EQ(other->Name(), "");

  TComponent stranger(nullptr);
  auto* clash = new TComponent(&stranger);
  clash->SetName("Table1");
  EXPECT_THROW(owner.InsertComponent(clash), EComponentError);
  EXPECT_EQ(clash->Owner(), &stranger);
}

TEST(ComponentTest, LoadingStateAndDesigningNeverSet) {
  TComponent component(nullptr);
  EXPECT_EQ(component.ComponentState(), 0u);
  component.Loading();
  EXPECT_TRUE(component.InState(csLoading));
  component.Loaded();
  EXPECT_FALSE(component.InState(csLoading));
  EXPECT_FALSE(component.InState(csDesigning));
  EXPECT_FALSE(component.InState(csDestroying));
}

}  // namespace
}  // namespace ferrox
