// Tests of TDataSource and TDataLink: the data events reaching a link in order, the
// link's window while scrolling, DisableControls, a disabled source, and a detail
// dataset following its master through a link.
#include "platform/data/data_link.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/data/data_source.h"
#include "platform/data/database_error.h"
#include "platform/data/dataset.h"
#include "platform/data/testing/memory_dataset.h"
#include "platform/system/text_encoding.h"

namespace ferrox {
namespace {

using testing::TMemoryDataset;

// Writes down every notification; as a control would, it can hold a pending value that it
// writes into its field when asked for the record's values.
class TRecordingLink : public TDataLink {
public:
  std::vector<std::string> Events;
  std::string PendingName;  // written into Name by UpdateData when not empty

protected:
  void ActiveChanged() override { Events.push_back(Active() ? "Active" : "Inactive"); }
  void CheckBrowseMode() override { Events.push_back("CheckBrowseMode"); }
  void DataSetChanged() override { Events.push_back("DataSetChanged"); }
  void DataSetScrolled(int distance) override {
    Events.push_back("Scrolled " + std::to_string(distance));
  }
  void EditingChanged() override { Events.push_back(Editing() ? "Editing" : "NotEditing"); }
  void LayoutChanged() override { Events.push_back("LayoutChanged"); }
  void RecordChanged(TField* field) override {
    Events.push_back(field == nullptr ? "RecordChanged" : "FieldChanged " + field->FieldName());
  }
  void UpdateData() override {
    Events.push_back("UpdateData");
    if (!PendingName.empty()) DataSet()->FieldByName("Name").SetAsString(PendingName);
  }
};

class DataLinkTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetEngineCodePage(1252);
    data.FieldDefs().Add("ID", ftInteger);
    data.FieldDefs().Add("Name", ftString, 10);
    data.Open();
    for (int i = 1; i <= 10; ++i) data.AppendRecord({TVariant(int32_t(i)), TVariant("n")});
    data.Close();
    source.SetDataSet(&data);
    link.SetDataSource(&source);
  }

  std::vector<std::string> Take() {
    std::vector<std::string> events = link.Events;
    link.Events.clear();
    return events;
  }

  using Events = std::vector<std::string>;

  TMemoryDataset data;
  TDataSource source{nullptr};
  TRecordingLink link;
};

TEST_F(DataLinkTest, EditingSendsTheEventsInOrder) {
  data.Open();
  EXPECT_EQ(Take(), (Events{"Active"}));
  EXPECT_TRUE(link.Active());
  EXPECT_EQ(source.State(), dsBrowse);

  data.Edit();
  EXPECT_EQ(Take(), (Events{"CheckBrowseMode", "Editing", "RecordChanged"}));
  data.FieldByName("ID").SetAsInteger(100);
  EXPECT_EQ(Take(), (Events{"FieldChanged ID"}));
  data.Post();
  EXPECT_EQ(Take(), (Events{"UpdateData", "CheckBrowseMode", "NotEditing", "DataSetChanged"}));

  data.Close();
  EXPECT_EQ(Take(), (Events{"Inactive"}));
  EXPECT_FALSE(link.Active());
}

TEST_F(DataLinkTest, ALinkWritesItsPendingValueWithoutHearingItsOwnChange) {
  data.Open();
  data.Edit();
  Take();
  link.PendingName = "typed";
  data.Post();
  EXPECT_EQ(Take(), (Events{"UpdateData", "CheckBrowseMode", "NotEditing", "DataSetChanged"}));
  EXPECT_EQ(data.FieldByName("Name").AsString(), "typed");
}

TEST_F(DataLinkTest, TheSourceTellsItsOwnHandlersAfterTheLinks) {
  std::vector<std::string> order;
  source.OnStateChange = [&](TDataSource& s) { order.push_back("state " + std::to_string(s.State())); };
  source.OnDataChange = [&](TDataSource&, TField* field) {
    order.push_back(field == nullptr ? "data" : "data " + field->FieldName());
    if (field != nullptr) order.push_back("link heard " + link.Events.back());
  };
  data.Open();
  data.Edit();
  data.FieldByName("Name").SetAsString("x");
  EXPECT_EQ(order, (std::vector<std::string>{"state 1", "state 2", "data", "data Name",
                                             "link heard FieldChanged Name"}));
  source.OnStateChange = nullptr;  // the handlers outlive nothing they write to
  source.OnDataChange = nullptr;
}

TEST_F(DataLinkTest, ScrollingInsideTheWindowAndPastItKeepsTheLinksActiveRecord) {
  link.SetBufferCount(3);
  data.Open();
  EXPECT_EQ(data.BufferCount(), 3);
  Take();
  data.Next();
  data.Next();
  EXPECT_EQ(link.ActiveRecord(), 2);
  data.Next();  // the window moves on: one buffer leaves at the front
  EXPECT_EQ(link.ActiveRecord(), 2);
  EXPECT_EQ(Take(), (Events{"CheckBrowseMode", "Scrolled 0", "CheckBrowseMode", "Scrolled 0",
                            "CheckBrowseMode", "Scrolled -1"}));
  EXPECT_EQ(data.FieldByName("ID").AsInteger(), 4);
  data.Prior();
  data.Prior();
  data.Prior();  // before the window's first record: one enters at the front
  EXPECT_EQ(link.ActiveRecord(), 0);
  EXPECT_EQ(Take().back(), "Scrolled 1");
  EXPECT_EQ(data.FieldByName("ID").AsInteger(), 1);
  link.SetDataSource(nullptr);
  EXPECT_EQ(data.BufferCount(), 1);  // no link asks for more
}

TEST_F(DataLinkTest, DisabledControlsHearOneChangeWhenEnabledAgain) {
  data.Open();
  Take();
  data.DisableControls();
  data.DisableControls();
  data.Next();
  data.Next();
  data.Edit();
  data.FieldByName("Name").SetAsString("quiet");
  data.Post();
  data.EnableControls();
  EXPECT_TRUE(Take().empty());
  data.EnableControls();
  EXPECT_EQ(Take(), (Events{"DataSetChanged"}));

  data.DisableControls();
  data.Edit();
  data.EnableControls();  // the state changed meanwhile: the link hears that first
  EXPECT_EQ(Take(), (Events{"Editing", "DataSetChanged"}));
  EXPECT_EQ(data.FieldByName("Name").AsString(), "quiet");
}

// Closed and opened again while disabled: the fields may be new ones, so the links hear a
// layout change and can look their fields up again.
TEST_F(DataLinkTest, ReopeningWhileDisabledTellsTheLinksOfANewLayout) {
  data.Open();
  Take();
  data.DisableControls();
  data.Close();
  data.Open();
  data.EnableControls();
  EXPECT_EQ(Take(), (Events{"LayoutChanged"}));
  EXPECT_TRUE(link.Active());
}

// Another dataset behind the source or another source behind the link, even in the same
// state: the link hears the old dataset go and the new one come, so that it can let go
// of the old one's fields.
TEST_F(DataLinkTest, TurningToAnotherDataSetTellsTheLinks) {
  TMemoryDataset other;
  other.FieldDefs().Add("Code", ftInteger);
  other.Open();
  data.Open();
  Take();
  source.SetDataSet(&other);
  EXPECT_EQ(Take(), (Events{"Inactive", "Active"}));
  EXPECT_EQ(link.DataSet(), &other);
  source.SetDataSet(nullptr);
  EXPECT_EQ(Take(), (Events{"Inactive"}));

  // The same when the link itself moves to another source.
  source.SetDataSet(&data);
  TDataSource otherSource(nullptr);
  otherSource.SetDataSet(&other);
  Take();
  link.SetDataSource(&otherSource);
  EXPECT_EQ(Take(), (Events{"Inactive", "Active"}));
  EXPECT_EQ(link.DataSet(), &other);
  link.SetDataSource(&source);
}

TEST_F(DataLinkTest, ADisabledSourceShowsAnInactiveDataSet) {
  data.Open();
  source.SetEnabled(false);
  EXPECT_FALSE(link.Active());
  Take();
  data.Next();
  EXPECT_TRUE(Take().empty());
  source.SetEnabled(true);
  EXPECT_EQ(Take(), (Events{"Active"}));
}

TEST_F(DataLinkTest, DestroyingEitherSideDetachesTheOther) {
  data.Open();
  {
    TRecordingLink other;
    other.SetDataSource(&source);
    EXPECT_EQ(source.LinkCount(), 2);
  }
  EXPECT_EQ(source.LinkCount(), 1);
  {
    auto temporary = std::make_unique<TDataSource>(nullptr);
    link.SetDataSource(temporary.get());
  }
  EXPECT_EQ(link.DataSource(), nullptr);
  EXPECT_FALSE(link.Active());
}

// A link whose notifications raise once armed, as a detail whose refresh fails does.
class TFailingLink : public TDataLink {
public:
  bool Armed = false;

protected:
  void ActiveChanged() override { Fail(); }
  void DataSetChanged() override { Fail(); }
  void DataSetScrolled(int) override { Fail(); }

private:
  void Fail() {
    if (Armed) throw Exception("detail refresh failed");
  }
};

// Destruction that notifies: a notification that raises there must neither end the
// process nor stop the other links from hearing of it. The dataset hears of the failure
// through InternalHandleException while it is still whole.
TEST_F(DataLinkTest, DestroyingWhileALinkRaisesDetachesQuietly) {
  data.Open();
  {
    // The source goes first: each link goes inactive, the failing one too.
    auto temporary = std::make_unique<TDataSource>(nullptr);
    temporary->SetDataSet(&data);
    TFailingLink failing;
    TRecordingLink watcher;
    failing.SetDataSource(temporary.get());
    watcher.SetDataSource(temporary.get());
    failing.Armed = true;
    temporary.reset();
    EXPECT_FALSE(failing.Active());
    EXPECT_EQ(failing.DataSource(), nullptr);
    EXPECT_FALSE(watcher.Active());
    EXPECT_EQ(watcher.DataSource(), nullptr);
  }
  EXPECT_EQ(data.HandledFailures(), (std::vector<std::string>{"detail refresh failed"}));

  {
    // A wide link goes first and the window shrinks: the others hear of the scroll.
    TFailingLink failing;
    failing.SetDataSource(&source);
    {
      TRecordingLink wide;
      wide.SetBufferCount(6);
      wide.SetDataSource(&source);
      data.Last();
      failing.Armed = true;
    }
    EXPECT_EQ(data.BufferCount(), 1);
    EXPECT_EQ(data.FieldByName("ID").AsInteger(), 10);
  }
  EXPECT_EQ(data.HandledFailures().size(), 2u);

  {
    // The dataset goes first, open: its links go inactive and it leaves the source.
    auto doomed = std::make_unique<TMemoryDataset>();
    doomed->FieldDefs().Add("ID", ftInteger);
    doomed->Open();
    TDataSource doomedSource(nullptr);
    doomedSource.SetDataSet(doomed.get());
    TFailingLink failing;
    TRecordingLink watcher;
    failing.SetDataSource(&doomedSource);
    watcher.SetDataSource(&doomedSource);
    failing.Armed = true;
    doomed.reset();
    EXPECT_EQ(doomedSource.DataSet(), nullptr);
    EXPECT_FALSE(failing.Active());
    EXPECT_FALSE(watcher.Active());
    EXPECT_EQ(watcher.Events.back(), "Inactive");
  }
}

// A detail dataset that shows the lines of its master's current record: its filter
// reads the master's key, and the link moves it to its first line on every master change.
class TDetailLink : public TDataLink {
public:
  explicit TDetailLink(TDataSet& detail) : FDetail(detail) {}

protected:
  void ActiveChanged() override {
    if (Active() && FDetail.Active()) FDetail.First();
  }
  void CheckBrowseMode() override {
    if (FDetail.Active()) FDetail.CheckBrowseMode();
  }
  void RecordChanged(TField* field) override {
    if (field == nullptr && FDetail.Active()) FDetail.First();
  }

private:
  TDataSet& FDetail;
};

TEST(MasterDetailTest, ADetailFollowsItsMasterAndPostsBeforeTheMasterMoves) {
  SetEngineCodePage(1252);
  TMemoryDataset master;
  master.FieldDefs().Add("OrderNo", ftInteger);
  master.Open();
  master.AppendRecord({TVariant(int32_t(1))});
  master.AppendRecord({TVariant(int32_t(2))});
  TMemoryDataset detail;
  detail.FieldDefs().Add("OrderNo", ftInteger);
  detail.FieldDefs().Add("Item", ftString, 8);
  detail.Open();
  detail.AppendRecord({TVariant(int32_t(1)), TVariant("a")});
  detail.AppendRecord({TVariant(int32_t(2)), TVariant("b")});
  detail.AppendRecord({TVariant(int32_t(1)), TVariant("c")});

  TDataSource masterSource(nullptr);
  masterSource.SetDataSet(&master);
  detail.SetMasterSourceLink(&masterSource);
  detail.OnFilterRecord = [&master](TDataSet& dataSet, bool& accept) {
    accept = dataSet.FieldByName("OrderNo").AsInteger() ==
             master.FieldByName("OrderNo").AsInteger();
  };
  detail.SetFiltered(true);
  TDetailLink link(detail);
  link.SetDataSource(&masterSource);

  auto items = [&detail] {
    std::string text;
    for (detail.First(); !detail.Eof(); detail.Next()) text += detail.FieldByName("Item").AsString();
    return text;
  };
  master.First();
  EXPECT_EQ(items(), "ac");
  detail.First();
  detail.Edit();
  detail.FieldByName("Item").SetAsString("A");
  master.Next();  // the detail's pending edit is posted before the master moves
  EXPECT_EQ(detail.State(), dsBrowse);
  EXPECT_EQ(detail.FieldByName("Item").AsString(), "b");
  EXPECT_EQ(items(), "b");
  master.Prior();
  EXPECT_EQ(items(), "Ac");

  TDataSource detailSource(nullptr);
  detailSource.SetDataSet(&detail);
  EXPECT_TRUE(master.IsLinkedTo(&detailSource));  // detail follows master
  EXPECT_TRUE(detail.IsLinkedTo(&detailSource));
  EXPECT_FALSE(detail.IsLinkedTo(nullptr));
  EXPECT_TRUE(masterSource.IsLinkedTo(&detail));
  EXPECT_THROW(masterSource.SetDataSet(&detail), EDatabaseError);  // a circle
  EXPECT_EQ(masterSource.DataSet(), &master);
}

}  // namespace
}  // namespace ferrox
