// Tests of TDataSet's state machine, buffer window, navigation and bookmarks, through the
// in-memory dataset of the testing folder.
#include "platform/data/dataset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/data/data_link.h"
#include "platform/data/data_source.h"
#include "platform/data/integer_fields.h"
#include "platform/data/string_field.h"
#include "platform/data/testing/memory_dataset.h"
#include "platform/system/testing/exception_message.h"
#include "platform/system/text_encoding.h"

namespace ferrox {
namespace {

using testing::TMemoryDataset;

// A link that only asks for a window of a given size.
class TWindowLink : public TDataLink {
public:
  explicit TWindowLink(int bufferCount) { SetBufferCount(bufferCount); }
};

class DataSetTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetEngineCodePage(1252);
    data.FieldDefs().Add("ID", ftInteger, 0, true);
    data.FieldDefs().Add("Name", ftString, 10);
  }

  // Records with ID 1..count and Name "N1".."Ncount".
  void Fill(int count) {
    data.Open();
    for (int i = 1; i <= count; ++i) {
      std::string name = "N";
      name += std::to_string(i);
      data.AppendRecord({TVariant(int32_t(i)), TVariant(name)});
    }
  }

  int CurrentId() { return data.FieldByName("ID").AsInteger(); }

  std::vector<int> WalkForward() {
    std::vector<int> ids;
    for (data.First(); !data.Eof(); data.Next()) ids.push_back(CurrentId());
    return ids;
  }

  std::vector<int> WalkBackward() {
    std::vector<int> ids;
    for (data.Last(); !data.Bof(); data.Prior()) ids.push_back(CurrentId());
    return ids;
  }

  TMemoryDataset data;
};

TEST_F(DataSetTest, OpenAndCloseRunTheEventsInOrderAndMoveThroughTheStates) {
  Fill(2);
  data.Close();
  std::vector<std::string> events;
  auto log = [&events](const char* name) {
    return [&events, name](TDataSet&) { events.push_back(name); };
  };
  data.BeforeOpen = log("BeforeOpen");
  data.AfterOpen = log("AfterOpen");
  data.AfterScroll = log("AfterScroll");
  data.BeforeClose = log("BeforeClose");
  data.AfterClose = log("AfterClose");

  EXPECT_EQ(data.State(), dsInactive);
  data.Open();
  EXPECT_TRUE(data.Active());
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_TRUE(data.DefaultFields());
  EXPECT_EQ(data.FieldCount(), 2);
  EXPECT_TRUE(data.Bof());
  EXPECT_FALSE(data.Eof());
  EXPECT_EQ(CurrentId(), 1);
  data.Close();
  EXPECT_EQ(data.State(), dsInactive);
  EXPECT_EQ(data.FieldCount(), 0);  // default fields go with the cursor
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeOpen", "AfterOpen", "AfterScroll",
                                              "BeforeClose", "AfterClose"}));
}

// A dataset destroyed while open closes without its close events: their handlers may
// belong to objects that are already gone. Its links still hear it go.
TEST_F(DataSetTest, DestroyingAnOpenDataSetRunsNoCloseEvents) {
  int closeEvents = 0;
  TDataSource source(nullptr);
  TWindowLink link(1);
  link.SetDataSource(&source);
  {
    TMemoryDataset doomed;
    doomed.FieldDefs().Add("ID", ftInteger);
    doomed.BeforeClose = [&closeEvents](TDataSet&) { ++closeEvents; };
    doomed.AfterClose = [&closeEvents](TDataSet&) { ++closeEvents; };
    source.SetDataSet(&doomed);
    doomed.Open();
    EXPECT_TRUE(link.Active());
  }
  EXPECT_EQ(closeEvents, 0);
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(source.DataSet(), nullptr);
}

TEST_F(DataSetTest, AFailedOpenLeavesTheDataSetClosedAndItCanOpenLater) {
  data.FieldDefs().Add("Cursor", ftCursor);
  EXPECT_THROW(data.Open(), EDatabaseError);
  EXPECT_FALSE(data.Active());
  EXPECT_EQ(data.FieldCount(), 0);

  data.FieldDefs().Clear();
  data.FieldDefs().Add("ID", ftInteger);
  data.Open();
  EXPECT_TRUE(data.Active());
}

TEST_F(DataSetTest, ChangingTheSchemaOfAnOpenDataSetIsRefused) {
  Fill(1);
  EXPECT_THROW(data.FieldByName("ID").SetFieldName("X"), EDatabaseError);
  auto field = std::make_unique<TIntegerField>();
  field->SetFieldName("Extra");
  EXPECT_THROW(data.Fields().Add(std::move(field)), EDatabaseError);
}

TEST_F(DataSetTest, AnEmptyDataSetIsAtBothEnds) {
  data.Open();
  EXPECT_TRUE(data.IsEmpty());
  EXPECT_TRUE(data.Bof());
  EXPECT_TRUE(data.Eof());
  EXPECT_EQ(data.RecordCount(), 0);
  EXPECT_EQ(data.RecNo(), 0);
  EXPECT_EQ(data.MoveBy(3), 0);
  data.Last();
  EXPECT_TRUE(data.IsEmpty());
  EXPECT_TRUE(data.FieldByName("ID").IsNull());
  EXPECT_TRUE(data.GetBookmark().empty());
}

TEST_F(DataSetTest, TheWindowWalksMoreRecordsThanItHasBuffersFromBothEnds) {
  TDataSource source(nullptr);
  TWindowLink link(3);
  link.SetDataSource(&source);
  source.SetDataSet(&data);
  Fill(10);
  data.First();

  EXPECT_EQ(data.BufferCount(), 3);
  EXPECT_EQ(data.AllocatedBuffers(), 4);  // the window and its spare
  std::vector<int> ids;
  for (data.First(); !data.Eof(); data.Next()) {
    ids.push_back(CurrentId());
    EXPECT_LE(data.BufferedRecordCount(), 3);
    EXPECT_GE(link.ActiveRecord(), 0);
    EXPECT_LT(link.ActiveRecord(), 3);
  }
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(CurrentId(), 10);  // Next past the end stays on the last record
  EXPECT_EQ(WalkBackward(), (std::vector<int>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_TRUE(data.Bof());
  EXPECT_EQ(CurrentId(), 1);
}

TEST_F(DataSetTest, OneBufferIsEnoughToWalk) {
  Fill(4);
  EXPECT_EQ(data.BufferCount(), 1);
  EXPECT_EQ(WalkForward(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(WalkBackward(), (std::vector<int>{4, 3, 2, 1}));
}

TEST_F(DataSetTest, TheWindowFollowsALinkThatChangesItsSizeWhileOpen) {
  TDataSource source(nullptr);
  TWindowLink link(5);
  link.SetDataSource(&source);
  source.SetDataSet(&data);
  Fill(10);
  data.SetRecNo(8);
  EXPECT_EQ(data.BufferedRecordCount(), 5);
  link.SetBufferCount(2);  // the active record stays, the window shrinks around it
  EXPECT_EQ(data.BufferCount(), 2);
  EXPECT_LE(data.BufferedRecordCount(), 2);
  EXPECT_EQ(CurrentId(), 8);
  EXPECT_GE(link.ActiveRecord(), 0);
  EXPECT_LT(link.ActiveRecord(), 2);
  data.Next();
  EXPECT_EQ(CurrentId(), 9);
  link.SetBufferCount(6);  // grows and fills from the records around it
  EXPECT_EQ(data.BufferedRecordCount(), 6);
  EXPECT_EQ(CurrentId(), 9);
  EXPECT_EQ(WalkBackward(), (std::vector<int>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
}

// The record count changes under a window of three: fewer records than buffers, new
// records at the top of a full window, deletes at the end, down to none.
TEST_F(DataSetTest, TheWindowKeepsUpWhenTheRecordCountChangesUnderIt) {
  TDataSource source(nullptr);
  TWindowLink link(3);
  link.SetDataSource(&source);
  source.SetDataSet(&data);
  Fill(2);
  auto insertAtTop = [this](int id) {
    data.First();
    data.Insert();
    data.FieldByName("ID").SetAsInteger(id);
    data.Post();
  };
  auto checkWindow = [&](const std::vector<int>& ids) {
    EXPECT_EQ(WalkForward(), ids);
    std::vector<int> backward(ids.rbegin(), ids.rend());
    EXPECT_EQ(WalkBackward(), backward);
    EXPECT_EQ(data.BufferedRecordCount(), std::min<int>(int(ids.size()), 3));
    EXPECT_GE(link.ActiveRecord(), 0);
    EXPECT_LT(link.ActiveRecord(), std::max(link.RecordCount(), 1));
  };
  checkWindow({1, 2});
  insertAtTop(10);
  EXPECT_EQ(CurrentId(), 10);
  checkWindow({10, 1, 2});
  insertAtTop(20);  // the window is full: its last record leaves it
  EXPECT_EQ(CurrentId(), 20);
  checkWindow({20, 10, 1, 2});
  for (int expected : {1, 10, 20}) {
    data.Last();
    data.Delete();  // the new last record becomes current
    EXPECT_EQ(CurrentId(), expected);
  }
  data.Delete();
  EXPECT_TRUE(data.IsEmpty());
  EXPECT_EQ(data.BufferedRecordCount(), 0);
  EXPECT_EQ(link.RecordCount(), 0);
}

// When one link resizes the window, the buffers move under every link: each keeps the
// current record inside its own window.
TEST_F(DataSetTest, EveryLinkKeepsTheCurrentRecordWhenAnotherResizesTheWindow) {
  TDataSource source(nullptr);
  TWindowLink big(5);
  TWindowLink small(2);
  big.SetDataSource(&source);
  small.SetDataSource(&source);
  source.SetDataSet(&data);
  Fill(10);
  data.SetRecNo(8);
  auto inWindow = [](const TDataLink& link) {
    return link.ActiveRecord() >= 0 && link.ActiveRecord() < link.RecordCount();
  };
  for (int size : {1, 6, 3}) {
    SCOPED_TRACE(size);
    big.SetBufferCount(size);
    EXPECT_EQ(CurrentId(), 8);
    EXPECT_TRUE(inWindow(big));
    EXPECT_TRUE(inWindow(small));
    data.Prior();
    data.Next();
    EXPECT_TRUE(inWindow(small));
  }
}

TEST_F(DataSetTest, MoveByGoesAsFarAsTheRecordsGo) {
  TDataSource source(nullptr);
  TWindowLink link(4);
  link.SetDataSource(&source);
  source.SetDataSet(&data);
  Fill(10);
  data.First();
  EXPECT_EQ(data.MoveBy(6), 6);
  EXPECT_EQ(CurrentId(), 7);
  EXPECT_EQ(data.RecNo(), 7);
  EXPECT_EQ(data.MoveBy(-2), -2);
  EXPECT_EQ(CurrentId(), 5);
  EXPECT_EQ(data.MoveBy(100), 5);
  EXPECT_TRUE(data.Eof());
  EXPECT_EQ(CurrentId(), 10);
  EXPECT_EQ(data.MoveBy(-100), -9);
  EXPECT_TRUE(data.Bof());
  EXPECT_EQ(CurrentId(), 1);
}

// A fetch that fails while First or Last fills the window leaves the records fetched
// before it shown, and the failing record raises again when the cursor reaches it.
TEST_F(DataSetTest, AFetchFailingWhileTheWindowFillsKeepsTheRecordsBeforeIt) {
  TDataSource source(nullptr);
  TWindowLink link(5);
  link.SetDataSource(&source);
  source.SetDataSet(&data);
  Fill(6);
  bool failing = true;
  data.OnFilterRecord = [&](TDataSet& dataSet, bool&) {
    if (failing && dataSet.FieldByName("ID").AsInteger() == 3) throw Exception("unreadable");
  };
  EXPECT_THROW(data.SetFiltered(true), Exception);  // its First already meets record 3
  struct TCase {
    bool first;
    std::vector<int> shown;  // from the cursor outwards
  };
  for (const TCase& c : {TCase{true, {1, 2}}, TCase{false, {6, 5, 4}}}) {
    SCOPED_TRACE(c.first ? "First" : "Last");
    EXPECT_THROW(c.first ? data.First() : data.Last(), Exception);
    EXPECT_FALSE(data.IsEmpty());
    EXPECT_EQ(data.Bof(), c.first);
    EXPECT_EQ(data.Eof(), !c.first);
    for (size_t i = 0; i < c.shown.size(); ++i) {
      EXPECT_EQ(CurrentId(), c.shown[i]);
      if (i + 1 < c.shown.size()) c.first ? data.Next() : data.Prior();
    }
    EXPECT_THROW(c.first ? data.Next() : data.Prior(), Exception);
    EXPECT_THROW(c.first ? data.Next() : data.Prior(), Exception);  // not skipped either
    EXPECT_EQ(CurrentId(), c.shown.back());
  }
  failing = false;
  EXPECT_EQ(WalkForward(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  data.OnFilterRecord = nullptr;
}

TEST_F(DataSetTest, SetRecNoMovesThereAndKeepsTheWindowAroundIt) {
  TDataSource source(nullptr);
  TWindowLink link(5);
  link.SetDataSource(&source);
  source.SetDataSet(&data);
  Fill(20);
  data.SetRecNo(12);
  EXPECT_EQ(CurrentId(), 12);
  EXPECT_EQ(data.ActiveRecord(), 2);  // centred in the window of five
  data.Next();
  EXPECT_EQ(CurrentId(), 13);
  data.Prior();
  data.Prior();
  data.Prior();
  EXPECT_EQ(CurrentId(), 10);
  data.SetRecNo(0);  // outside: nothing happens
  EXPECT_EQ(CurrentId(), 10);
}

TEST_F(DataSetTest, ABookmarkFollowsItsRecordAcrossEditsAndDeletes) {
  Fill(6);
  data.SetRecNo(5);
  TBookmark five = data.GetBookmark();
  ASSERT_EQ(five.size(), 4u);
  data.First();
  data.Edit();
  data.FieldByName("Name").SetAsString("first");
  data.Post();

  data.GotoBookmark(five);
  EXPECT_EQ(CurrentId(), 5);
  data.Edit();
  data.FieldByName("Name").SetAsString("five");
  data.Post();

  data.SetRecNo(2);
  data.Delete();  // record 2 goes; five moves up one position
  EXPECT_TRUE(data.BookmarkValid(BookmarkData(five)));
  data.GotoBookmark(five);
  EXPECT_EQ(CurrentId(), 5);
  EXPECT_EQ(data.FieldByName("Name").AsString(), "five");
  EXPECT_EQ(data.RecNo(), 4);

  data.Delete();
  EXPECT_FALSE(data.BookmarkValid(BookmarkData(five)));
  EXPECT_THROW(data.GotoBookmark(five), EDatabaseError);
}

TEST_F(DataSetTest, BookmarksCompareByTheRecordsOrder) {
  Fill(3);
  EXPECT_EQ(CurrentId(), 3);  // AppendRecord leaves the cursor on the new record
  data.First();
  TBookmark first = data.GetBookmark();
  data.Last();
  TBookmark last = data.GetBookmark();
  EXPECT_EQ(data.CompareBookmarks(BookmarkData(first), BookmarkData(last)), -1);
  EXPECT_EQ(data.CompareBookmarks(BookmarkData(last), BookmarkData(first)), 1);
  EXPECT_EQ(data.CompareBookmarks(BookmarkData(last), BookmarkData(last)), 0);
  EXPECT_EQ(data.CompareBookmarks(BookmarkData(first), nullptr), -1);
  EXPECT_EQ(data.CompareBookmarks(nullptr, BookmarkData(first)), 1);
  EXPECT_EQ(data.CompareBookmarks(nullptr, nullptr), 0);
  data.FreeBookmark(first);
  EXPECT_TRUE(first.empty());
}

TEST_F(DataSetTest, RefreshKeepsTheCurrentRecord) {
  Fill(5);
  data.SetRecNo(3);
  int refreshes = 0;
  data.AfterRefresh = [&refreshes](TDataSet&) { ++refreshes; };
  data.Refresh();
  EXPECT_EQ(CurrentId(), 3);
  EXPECT_EQ(refreshes, 1);
}

// Hooks the base must reach: IndexDefs.Update reads the definitions again through the
// descendant, and an open that fails before the cursor is open does not close a cursor
// that never opened (the default fields made on the way go all the same).
TEST_F(DataSetTest, IndexDefsUpdateAndAFailedOpenReachTheirHooks) {
  data.IndexDefs().Update();
  ASSERT_EQ(data.IndexDefs().Count(), 1);
  EXPECT_EQ(data.IndexDefs()[0].Name, "ByID");
  TIndexDefs copy = data.IndexDefs();  // a copy belongs to no dataset
  copy.Clear();
  copy.Update();
  EXPECT_EQ(copy.Count(), 0);
  data.IndexDefs() = copy;  // an assigned list stays the dataset's
  EXPECT_EQ(data.IndexDefs().Count(), 0);
  data.IndexDefs().Update();
  EXPECT_EQ(data.IndexDefs().Count(), 1);

  data.SetFailOpen(true);
  EXPECT_EQ(MessageOf([&] { data.Open(); }), "cannot open");
  EXPECT_FALSE(data.Active());
  EXPECT_EQ(data.InternalCloseCalls(), 0);
  EXPECT_EQ(data.FieldCount(), 0);
  data.SetFailOpen(false);
  data.Open();
  EXPECT_TRUE(data.DefaultFields());
  data.Close();
  EXPECT_EQ(data.InternalCloseCalls(), 1);
}

// Field lists are split at "," and ";" alike, wherever a list is taken.
TEST_F(DataSetTest, FieldListsTakeCommasAndSemicolons) {
  Fill(3);
  for (const char* list : {"ID;Name", "ID, Name", " ID ;; Name "}) {
    SCOPED_TRACE(list);
    std::vector<TField*> fields;
    data.GetFieldList(fields, list);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[1]->FieldName(), "Name");
    TVariant keys = VarArrayCreate(0, 1, varVariant);
    keys.SetElement(0, TVariant(int32_t(2)));
    keys.SetElement(1, TVariant("N2"));
    data.First();
    EXPECT_TRUE(data.Locate(list, keys, 0));
    EXPECT_EQ(CurrentId(), 2);
  }
}

// A descendant that never sets a bookmark size still locates and inserts: the base sizes
// no buffer from it.
TEST_F(DataSetTest, LocateAndInsertNeedNoBookmarkSize) {
  data.SetNoBookmarkSize(true);
  Fill(4);
  EXPECT_EQ(data.BookmarkSize(), 0);
  EXPECT_TRUE(data.Locate("Name", TVariant("N3"), 0));
  EXPECT_EQ(CurrentId(), 3);
  EXPECT_TRUE(data.GetBookmark().empty());
  data.Insert();
  data.Cancel();
  EXPECT_EQ(CurrentId(), 3);
}

// Every hook the base calls runs inside BeginOperation and EndOperation, which balance,
// also when an operation raises.
TEST_F(DataSetTest, EveryHookRunsInsideAnOperation) {
  TDataSource source(nullptr);
  source.SetDataSet(&data);
  TWindowLink window(2);
  window.SetDataSource(&source);
  Fill(6);
  data.First();
  data.MoveBy(3);
  data.Last();
  data.Prior();
  TBookmark here = data.GetBookmark();
  data.Insert();
  data.FieldByName("ID").SetAsInteger(7);
  data.Post();
  data.Append();
  data.Cancel();
  data.Edit();
  data.FieldByName("Name").SetAsString("changed");
  data.Post();
  data.GotoBookmark(here);
  data.Delete();
  EXPECT_TRUE(data.Locate("ID", TVariant(int32_t(2)), 0));
  EXPECT_EQ(data.Lookup("ID", TVariant(int32_t(3)), "Name").AsString(), "N3");
  data.InsertRecord({TVariant(int32_t(8)), TVariant("N8")});
  data.SetRecNo(2);
  EXPECT_GT(data.RecNo(), 0);
  EXPECT_EQ(data.RecordCount(), 7);
  data.Refresh();
  data.FindFirst();
  data.FindNext();
  window.SetBufferCount(5);
  data.Append();
  EXPECT_THROW(data.Post(), EDatabaseError);  // ID is required
  data.Cancel();
  data.Close();
  EXPECT_EQ(data.HooksOutsideOperations(), 0);
  EXPECT_EQ(data.OperationDepth(), 0);
  window.SetDataSource(nullptr);
}

// A descendant whose lock can be refused, counting how often the base asks for it.
class TLockCountingDataset : public TMemoryDataset {
public:
  int Begins = 0;
  bool Refuse = false;

protected:
  void BeginOperation() override {
    if (Refuse) throw Exception("locked out");
    ++Begins;
    TMemoryDataset::BeginOperation();
  }
};

// The descendant hears of the outermost operation only (Post runs UpdateRecord and
// InternalPost inside it); an operation whose BeginOperation raises runs nothing and
// leaves no operation open, so the next one asks for the lock again.
TEST(DataSetOperationTest, OnlyTheOutermostOperationTakesTheLockAndARefusedOneRunsNothing) {
  SetEngineCodePage(1252);
  TLockCountingDataset data;
  data.FieldDefs().Add("ID", ftInteger);
  data.Open();
  for (int id = 1; id <= 3; ++id) {
    const int before = data.Begins;
    data.Append();
    data.FieldByName("ID").SetAsInteger(id);
    data.Post();
    EXPECT_EQ(data.Begins - before, 2);  // Append and Post, each once
  }
  data.First();
  data.Refuse = true;
  EXPECT_THROW(data.Next(), Exception);
  data.Refuse = false;
  EXPECT_EQ(data.FieldByName("ID").AsInteger(), 1);
  EXPECT_EQ(data.OperationDepth(), 0);
  const int before = data.Begins;
  data.Next();
  EXPECT_EQ(data.Begins - before, 1);
  EXPECT_EQ(data.FieldByName("ID").AsInteger(), 2);
  EXPECT_EQ(data.OperationDepth(), 0);
  EXPECT_EQ(data.HooksOutsideOperations(), 0);
}

TEST_F(DataSetTest, FieldsAreFoundByNameWithoutRegardToCase) {
  Fill(1);
  EXPECT_EQ(data.FindField("name"), &data.FieldByName("NAME"));
  EXPECT_EQ(data.FindField("missing"), nullptr);
  try {
    data.FieldByName("missing");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'missing' not found");
  }
  data.SetName("Orders");
  try {
    data.FieldByName("missing");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Orders: Field 'missing' not found");
  }
  std::vector<TField*> list;
  data.GetFieldList(list, "name; id");
  EXPECT_EQ(list, (std::vector<TField*>{&data.FieldByName("Name"), &data.FieldByName("ID")}));
  TVariant values = data.FieldValues("ID;Name");
  EXPECT_EQ(values.GetElement(0).AsInteger(), 1);
  EXPECT_EQ(values.GetElement(1).AsString(), "N1");
}

TEST_F(DataSetTest, PersistentFieldsStayAndTakeTheColumnsSize) {
  auto& name = testing::AddField<TStringField>(data, "Name", fkData, 2);
  data.Open();
  EXPECT_FALSE(data.DefaultFields());
  EXPECT_EQ(data.FieldCount(), 1);
  EXPECT_EQ(name.Size(), 10);  // the definition's size, so the column fits the field
  data.Append();
  name.SetAsString("abcdefghijkl");
  data.Post();
  EXPECT_EQ(name.AsString(), "abcdefghij");
  data.Close();
  EXPECT_EQ(data.FieldCount(), 1);
}

TEST_F(DataSetTest, APersistentFieldOfAnotherTypeIsRefusedAtOpen) {
  testing::AddField<TStringField>(data, "ID");
  EXPECT_THROW(data.Open(), EDatabaseError);
  EXPECT_FALSE(data.Active());
}

}  // namespace
}  // namespace ferrox
