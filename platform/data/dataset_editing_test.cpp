// Tests of TDataSet's editing: insert, append, post and cancel, delete, the required-field
// check, the error events with their actions, validation, read-only checks, and the
// calculated and lookup fields, through the in-memory dataset.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/data/data_link.h"
#include "platform/data/data_source.h"
#include "platform/data/database_error.h"
#include "platform/data/dataset.h"
#include "platform/data/integer_fields.h"
#include "platform/data/string_field.h"
#include "platform/data/testing/memory_dataset.h"
#include "platform/system/testing/exception_message.h"
#include "platform/system/text_encoding.h"

namespace ferrox {
namespace {

using testing::AddField;
using testing::TMemoryDataset;

// The fixture gives each test an in-memory dataset with an integer ID and a required Name. SetUp
// only defines the fields, so a test has to open the dataset itself or call Fill, which also
// stores records and leaves the cursor on the first. CurrentId reads the record under the cursor,
// while Ids walks the records in order, so tests can check position and content separately.
class DataSetEditingTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetEngineCodePage(1252);
    data.FieldDefs().Add("ID", ftInteger);
    // The last argument makes Name a required field. The tests of a failing Post rely on it: a
    // record whose Name is still null is refused by CheckRequiredFields, while a null ID passes.
    data.FieldDefs().Add("Name", ftString, 10, true);
  }

  // Fill({1, 2}) stores (1, "N1") and (2, "N2"). AppendRecord leaves the cursor on the record it
  // added, so First is needed to give every test the same start. Handlers set after Fill do not
  // see the events these appends fire.
  void Fill(const std::vector<int>& ids) {
    data.Open();
    for (int id : ids) {
      std::string name = "N";
      name += std::to_string(id);
      data.AppendRecord({TVariant(int32_t(id)), TVariant(name)});
    }
    data.First();
  }

  // The walk ends at the last record, so the bookmark brings the cursor back and CurrentId still
  // answers for the same record afterwards. Call it while browsing: moving ends a pending edit by
  // posting or cancelling it.
  std::vector<int> Ids() {
    std::vector<int> ids;
    TBookmark here = data.GetBookmark();
    for (data.First(); !data.Eof(); data.Next()) ids.push_back(data.FieldByName("ID").AsInteger());
    data.GotoBookmark(here);
    return ids;
  }

  int CurrentId() { return data.FieldByName("ID").AsInteger(); }

  TMemoryDataset data;
};

TEST_F(DataSetEditingTest, InsertPutsTheNewRecordBeforeTheCurrentOneAndPostStoresIt) {
  Fill({1, 2, 3});
  data.Next();  // on 2
  data.Insert();
  EXPECT_EQ(data.State(), dsInsert);
  EXPECT_TRUE(data.FieldByName("ID").IsNull());  // a new record starts empty
  data.FieldByName("ID").SetAsInteger(9);
  data.FieldByName("Name").SetAsString("nine");
  EXPECT_TRUE(data.Modified());
  data.Post();
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_EQ(CurrentId(), 9);
  // RecNo counts from 1. The new record was inserted before record 2, so 9 takes position 2 and
  // the old 2 moves to position 3.
  EXPECT_EQ(data.RecNo(), 2);
  EXPECT_EQ(Ids(), (std::vector<int>{1, 9, 2, 3}));
}

TEST_F(DataSetEditingTest, AppendAddsAtTheEndAndCancelLeavesNothingBehind) {
  Fill({1, 2, 3});
  data.Append();
  data.FieldByName("ID").SetAsInteger(4);
  data.FieldByName("Name").SetAsString("four");
  data.Post();
  EXPECT_EQ(CurrentId(), 4);
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3, 4}));

  data.SetRecNo(2);
  data.Insert();
  data.FieldByName("ID").SetAsInteger(7);
  // Cancel takes the new record's buffer out of the window before it places the cursor, because
  // that buffer stands for no stored record. The 7 never reaches the store, which keeps its four
  // records.
  data.Cancel();
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_EQ(CurrentId(), 2);  // back where the insert started
  EXPECT_EQ(data.StoredCount(), 4);

  data.Append();
  data.Cancel();
  EXPECT_EQ(data.StoredCount(), 4);
}

TEST_F(DataSetEditingTest, EditThenCancelKeepsTheStoredValues) {
  Fill({1, 2});
  data.Next();
  data.Edit();
  EXPECT_EQ(data.State(), dsEdit);
  data.FieldByName("Name").SetAsString("changed");
  EXPECT_EQ(data.FieldByName("Name").AsString(), "changed");
  data.Cancel();
  EXPECT_EQ(data.FieldByName("Name").AsString(), "N2");
  data.Edit();
  data.FieldByName("Name").SetAsString("kept");
  data.Post();
  // Moving away and back makes the check rest on the stored record and not only on the buffer that
  // was just edited.
  data.First();
  data.Last();
  EXPECT_EQ(data.FieldByName("Name").AsString(), "kept");
}

TEST_F(DataSetEditingTest, EditOnAnEmptyDataSetInserts) {
  data.Open();
  // With no record in the window Edit turns into Insert and returns, so nothing of the edit path
  // runs, BeforeEdit and AfterEdit included.
  data.Edit();
  EXPECT_EQ(data.State(), dsInsert);
}

TEST_F(DataSetEditingTest, WritingOrPostingOutsideEditModeIsRefused) {
  Fill({1});
  EXPECT_THROW(data.FieldByName("ID").SetAsInteger(5), EDatabaseError);
  // Post begins with UpdateRecord, which raises outside the edit, insert and set-key states. The
  // refusal therefore comes before BeforePost fires or anything is stored.
  EXPECT_THROW(data.Post(), EDatabaseError);
  EXPECT_EQ(CurrentId(), 1);
}

TEST_F(DataSetEditingTest, PostChecksRequiredFieldsAndStaysInInsertState) {
  Fill({1});
  data.Append();
  data.FieldByName("ID").SetAsInteger(2);
  try {
    // The check runs in InternalPost, inside CheckOperation. Without an OnPostError handler the
    // action stays daFail and the error is thrown on. Post sets dsBrowse only after that step, so
    // the record stays in insert state with its ID, and filling Name is enough to post it again.
    data.Post();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'Name' must have a value");
  }
  EXPECT_EQ(data.State(), dsInsert);
  EXPECT_EQ(data.StoredCount(), 1);
  data.FieldByName("Name").SetAsString("two");
  data.Post();
  EXPECT_EQ(data.StoredCount(), 2);
}

TEST_F(DataSetEditingTest, ThePostErrorEventCanFailAbortOrRetry) {
  Fill({1});
  TDataAction answer = daFail;
  int calls = 0;
  data.OnPostError = [&](TDataSet& dataSet, Exception&, TDataAction& action) {
    ++calls;
    // The handler has to remove the cause before it answers daRetry, because CheckOperation
    // repeats the operation without a limit. Here it fills the missing Name, so the second attempt
    // succeeds.
    if (answer == daRetry) dataSet.FieldByName("Name").SetAsString("fixed");
    action = answer;
  };
  data.Append();
  EXPECT_THROW(data.Post(), EDatabaseError);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(data.State(), dsInsert);

  answer = daAbort;
  // daAbort replaces the database error with EAbort, yet the record is still pending. All three
  // answers are tried on the one record begun by Append above.
  EXPECT_THROW(data.Post(), EAbort);
  EXPECT_EQ(data.State(), dsInsert);

  answer = daRetry;
  calls = 0;
  data.Post();
  // One call means one failed attempt: the retry ran InternalPost again without error, so the
  // event was not raised a second time.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_EQ(data.FieldByName("Name").AsString(), "fixed");
}

TEST_F(DataSetEditingTest, CheckBrowseModePostsAChangedRecordAndCancelsAnUntouchedOne) {
  Fill({1});
  data.Edit();
  data.FieldByName("Name").SetAsString("posted");
  data.CheckBrowseMode();
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_EQ(data.FieldByName("Name").AsString(), "posted");

  data.Append();
  // Posting would have thrown here, as Name is required and still null. CheckBrowseMode looks at
  // the modified flag first and cancels the untouched record, so no error appears.
  data.CheckBrowseMode();  // nothing written: the new record is dropped
  EXPECT_EQ(data.StoredCount(), 1);

  data.Edit();
  data.FieldByName("Name").SetAsString("moved");
  // The dataset holds one record, so Next has nowhere to go and the Name read below belongs to the
  // record just posted.
  data.Next();  // moving posts first
  EXPECT_EQ(data.FieldByName("Name").AsString(), "moved");
}

// A descendant with a search key (the set-key state) finishes it in its Post and Cancel;
// leaving for browsing must go through them.
class TKeyedDataset : public TMemoryDataset {
public:
  // Only the state is set; no key is built. That is enough to see which method the base class
  // calls to leave it.
  void SetKey() { SetState(dsSetKey); }
  // The base Post accepts dsSetKey in UpdateRecord but then returns without changing the state, so
  // a descendant must go back to dsBrowse itself. The override is reached through the virtual call
  // in CheckBrowseMode.
  void Post() override {
    if (State() == dsSetKey) {
      Finished.push_back("Post");
      SetState(dsBrowse);
      return;
    }
    TMemoryDataset::Post();
  }
  // The base Cancel does nothing outside the edit and insert states, so here too the override must
  // end the set-key state. Delete calls it and returns at once.
  void Cancel() override {
    if (State() == dsSetKey) {
      Finished.push_back("Cancel");
      SetState(dsBrowse);
      return;
    }
    TMemoryDataset::Cancel();
  }
  std::vector<std::string> Finished;
};

TEST(SetKeyStateTest, MovingPostsTheKeyAndDeleteCancelsIt) {
  SetEngineCodePage(1252);
  TKeyedDataset data;
  data.FieldDefs().Add("ID", ftInteger);
  data.Open();
  data.AppendRecord({TVariant(int32_t(1))});
  data.AppendRecord({TVariant(int32_t(2))});
  data.SetKey();
  data.First();
  EXPECT_EQ(data.State(), dsBrowse);
  data.SetKey();
  data.CheckBrowseMode();
  data.SetKey();
  data.Delete();  // a key is no record: it is dropped, and nothing is deleted
  // The entries come in order from First, from the direct CheckBrowseMode and from Delete.
  EXPECT_EQ(data.Finished, (std::vector<std::string>{"Post", "Post", "Cancel"}));
  EXPECT_EQ(data.StoredCount(), 2);
}

TEST_F(DataSetEditingTest, DeleteMovesToTheNextRecordOrTheNewLastOne) {
  Fill({1, 2, 3});
  data.Next();
  data.Delete();
  EXPECT_EQ(CurrentId(), 3);
  // Record 3 is the last one, so there is no next record and the cursor falls back to 1. Deleting
  // that empties the dataset, and the fourth Delete is refused because the window holds no record.
  data.Delete();
  EXPECT_EQ(CurrentId(), 1);
  data.Delete();
  EXPECT_TRUE(data.IsEmpty());
  EXPECT_THROW(data.Delete(), EDatabaseError);
}

// When the record after a deleted one cannot be fetched, the deleted record is not left
// in view: the view is empty until the next move fetches again.
TEST_F(DataSetEditingTest, AFailedFetchAfterDeleteShowsNoDeletedRecord) {
  TDataSource source(nullptr);
  source.SetDataSet(&data);
  TDataLink window;
  // A link asking for three buffers makes the dataset keep several records in its window, so the
  // deleted record has neighbours in view when the fetch fails.
  window.SetBufferCount(3);
  window.SetDataSource(&source);
  Fill({1, 2, 3, 4});
  bool failing = false;
  data.OnFilterRecord = [&](TDataSet& dataSet, bool&) {
    if (failing && dataSet.FieldByName("ID").AsInteger() == 3) throw Exception("unreadable");
  };
  data.SetFiltered(true);
  data.Next();  // on 2
  failing = true;
  // The delete itself succeeds, and the error comes from the Resync after it, when the filter
  // reads record 3. The deletion is not undone: three records remain, and the state was set to
  // browse before the Resync.
  EXPECT_THROW(data.Delete(), Exception);
  EXPECT_EQ(data.StoredCount(), 3);
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_NE(CurrentId(), 2);
  data.Prior();
  EXPECT_NE(CurrentId(), 2);
  failing = false;
  EXPECT_EQ(Ids(), (std::vector<int>{1, 3, 4}));
  // The dataset belongs to the fixture and outlives this function's locals. The handler refers to
  // failing, so it is taken off before that variable goes.
  data.OnFilterRecord = nullptr;
  window.SetDataSource(nullptr);
}

TEST_F(DataSetEditingTest, DeleteWhileInsertingCancelsTheNewRecord) {
  Fill({1});
  data.Append();
  // Delete in insert state is just a Cancel followed by a return, so the stored record 1 is not
  // touched.
  data.Delete();
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_EQ(data.StoredCount(), 1);
}

TEST_F(DataSetEditingTest, AppendRecordAndInsertRecordStoreAWholeRecordInOneStep) {
  Fill({1, 2});
  data.Last();
  // The cursor is on 2, so 5 goes in before it and gives 1, 5, 2. The append below adds 6 at the
  // end wherever the cursor stands.
  data.InsertRecord({TVariant(int32_t(5)), TVariant("five")});
  EXPECT_EQ(CurrentId(), 5);
  EXPECT_EQ(data.State(), dsBrowse);
  data.AppendRecord({TVariant(int32_t(6)), TVariant("six")});
  EXPECT_EQ(Ids(), (std::vector<int>{1, 5, 2, 6}));
  // A value the field cannot take: nothing is stored and the window is as it was.
  EXPECT_THROW(data.AppendRecord({TVariant("seven")}), Exception);
  // The text fails on the integer ID while AddRecord is filling the spare buffer, before
  // InternalAddRecord is reached. Its catch block cancels, restores the state and moves the buffer
  // back, so the four records and the cursor on 6 remain.
  EXPECT_EQ(data.StoredCount(), 4);
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_EQ(CurrentId(), 6);
  // More values than fields: refused, not cut short.
  EXPECT_THROW(data.AppendRecord({TVariant(int32_t(8)), TVariant("eight"), TVariant("x")}),
               EDatabaseError);
  // Three values for two fields are refused before BeforeInsert fires and before any buffer is
  // moved.
  EXPECT_EQ(data.StoredCount(), 4);
  EXPECT_EQ(CurrentId(), 6);
  // The failed conversion happened after DisableControls, so this holds only if the failing path
  // calls EnableControls as well.
  EXPECT_FALSE(data.ControlsDisabled());
}

TEST_F(DataSetEditingTest, OnNewRecordSetsDefaultsWithoutMarkingTheRecordModified) {
  Fill({1});
  data.OnNewRecord = [](TDataSet& dataSet) { dataSet.FieldByName("Name").SetAsString("default"); };
  data.Append();
  EXPECT_EQ(data.FieldByName("Name").AsString(), "default");
  // The handler does write a field, but BeginInsertAppend clears the modified flag after
  // OnNewRecord has run. A record holding nothing but defaults is thus cancelled by
  // CheckBrowseMode, not posted.
  EXPECT_FALSE(data.Modified());
  data.CheckBrowseMode();
  EXPECT_EQ(data.StoredCount(), 1);

  data.OnNewRecord = [](TDataSet&) { throw Exception("no new records today"); };
  EXPECT_THROW(data.Append(), Exception);
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_EQ(CurrentId(), 1);
}

// A handler that fails while the new record is being set up (fetching the records before
// an appended one, or OnNewRecord) leaves the dataset browsing stored records only.
TEST_F(DataSetEditingTest, AFailureWhileANewRecordIsSetUpLeavesOnlyStoredRecords) {
  struct TCase {
    bool append;
    bool failInFilter;  // else in OnNewRecord
    int failures;       // how many calls of the handler fail
    int expectedId;     // where the cursor ends: where the new record would have stood,
                        // 0 for an empty view when no record can be fetched there
  };
  // With one filter failure the fetch of earlier records throws, but the Resync in
  // AbandonNewRecord works and lands on 5. With 1000 that Resync fails too, its error is swallowed
  // and the view stays empty. A failing OnNewRecord ends on 5 after an append, and on 3 after an
  // insert, where the cursor stood.
  for (const TCase& c : {TCase{true, true, 1, 5}, TCase{true, true, 1000, 0},
                         TCase{true, false, 1, 5}, TCase{false, false, 1, 3}}) {
    SCOPED_TRACE(std::string(c.append ? "append" : "insert") + (c.failInFilter ? " filter" : " new"));
    TMemoryDataset records;
    records.FieldDefs().Add("ID", ftInteger);
    TDataSource source(nullptr);
    source.SetDataSet(&records);
    TDataLink window;
    window.SetBufferCount(3);
    window.SetDataSource(&source);
    records.Open();
    for (int id = 1; id <= 5; ++id) records.AppendRecord({TVariant(int32_t(id))});
    int failures = 0;
    if (c.failInFilter) {
      records.OnFilterRecord = [&failures](TDataSet&, bool&) {
        // The count is lowered on every call, and a call throws only while it is above zero. Set
        // to 1, it fails the first call and lets the later ones pass; the negative values reached
        // before it is set do no harm.
        if (failures-- > 0) throw Exception("handler failed");
      };
      records.SetFiltered(true);
    } else {
      records.OnNewRecord = [&failures](TDataSet&) {
        if (failures-- > 0) throw Exception("handler failed");
      };
    }
    records.First();
    records.Next();
    records.Next();  // on 3, the window holding 1 to 3
    // The failures are switched on only now, so that opening, filling and moving to record 3 run
    // undisturbed.
    failures = c.failures;
    if (c.append) {
      EXPECT_THROW(records.Append(), Exception);
    } else {
      EXPECT_THROW(records.Insert(), Exception);
    }
    EXPECT_EQ(records.State(), dsBrowse);
    EXPECT_EQ(records.IsEmpty(), c.expectedId == 0);
    EXPECT_EQ(records.FieldByName("ID").IsNull(), c.expectedId == 0);
    EXPECT_EQ(records.FieldByName("ID").AsInteger(), c.expectedId);
    // In the 1000 case most failures are still left, and the walk below could not fetch anything
    // without this reset.
    failures = 0;
    std::vector<int> ids;
    for (records.First(); !records.Eof(); records.Next()) {
      ids.push_back(records.FieldByName("ID").AsInteger());
    }
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(records.StoredCount(), 5);
    window.SetDataSource(nullptr);
  }
}

TEST_F(DataSetEditingTest, TheEditAndInsertEventsComeInOrder) {
  Fill({1});
  std::vector<std::string> events;
  auto log = [&events](const char* name) {
    // The name is captured by value because log has returned by the time the handler runs; the
    // list is captured by reference so that all handlers write to the same one.
    return [&events, name](TDataSet&) { events.push_back(name); };
  };
  data.BeforeInsert = log("BeforeInsert");
  data.AfterInsert = log("AfterInsert");
  data.BeforeEdit = log("BeforeEdit");
  data.AfterEdit = log("AfterEdit");
  data.BeforePost = log("BeforePost");
  data.AfterPost = log("AfterPost");
  data.BeforeCancel = log("BeforeCancel");
  data.AfterCancel = log("AfterCancel");
  data.BeforeDelete = log("BeforeDelete");
  data.AfterDelete = log("AfterDelete");
  data.Edit();
  // Post does not look at the modified flag, so an edit without changes still fires BeforePost and
  // AfterPost. Only CheckBrowseMode tells changed records from untouched ones.
  data.Post();
  data.Append();
  data.Cancel();
  data.Delete();
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeEdit", "AfterEdit", "BeforePost",
                                              "AfterPost", "BeforeInsert", "AfterInsert",
                                              "BeforeCancel", "AfterCancel", "BeforeDelete",
                                              "AfterDelete"}));
}

TEST_F(DataSetEditingTest, ReadOnlyDataSetsAndFieldsRefuseChanges) {
  Fill({1});
  data.FieldByName("ID").SetReadOnly(true);
  data.Edit();
  // A read-only field does not stop the dataset from entering edit state; the refusal comes when
  // the field is written.
  EXPECT_THROW(data.FieldByName("ID").SetAsInteger(3), EDatabaseError);
  data.Cancel();
  data.SetReadOnly(true);
  EXPECT_FALSE(data.CanModify());
  EXPECT_THROW(data.Edit(), EDatabaseError);
  EXPECT_THROW(data.Append(), EDatabaseError);
  // Delete leaves the check to the descendant, whose own message is the one raised.
  EXPECT_EQ(MessageOf([&] { data.Delete(); }), "TMemoryDataset.InternalDelete - read only");
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_EQ(data.StoredCount(), 1);
}

TEST_F(DataSetEditingTest, OnValidateSeesTheNewValueAndCanRefuseIt) {
  Fill({1});
  std::string seen;
  data.FieldByName("Name").SetOnValidate([&seen](TField& field) {
    // The field already reads as the new value while it is being validated. Throwing here brings
    // the old value back, and OnChange does not fire, which is why only "good" is counted.
    seen = field.AsString();
    if (seen == "bad") throw EDatabaseError("refused");
  });
  int changes = 0;
  data.FieldByName("Name").SetOnChange([&changes](TField&) { ++changes; });
  data.Edit();
  data.FieldByName("Name").SetAsString("good");
  EXPECT_EQ(seen, "good");
  EXPECT_THROW(data.FieldByName("Name").SetAsString("bad"), EDatabaseError);
  EXPECT_EQ(data.FieldByName("Name").AsString(), "good");
  EXPECT_EQ(changes, 1);
}

// The fixture adds two calculated fields to two stored ones, and its handler computes them from ID
// and Price. Fields and handler are set up before Open, so every record fetched goes through the
// handler.
class CalculatedFieldsTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetEngineCodePage(1252);
    data.FieldDefs().Add("ID", ftInteger);
    data.FieldDefs().Add("Price", ftInteger);
    id = &AddField<TIntegerField>(data, "ID");
    price = &AddField<TIntegerField>(data, "Price");
    doubled = &AddField<TIntegerField>(data, "Doubled", fkCalculated);
    label = &AddField<TStringField>(data, "Label", fkCalculated, 12);
    data.OnCalcFields = [this](TDataSet&) {
      ++calculations;
      // When Price is null the handler leaves Doubled alone. It then reads as NULL, because
      // GetCalcFields clears the calculated fields before each calculation.
      if (!price->IsNull()) doubled->SetAsInteger(price->AsInteger() * 2);
      std::string text = "#";
      text += id->AsString();
      label->SetAsString(text);
    };
    data.Open();
    data.AppendRecord({TVariant(int32_t(1)), TVariant(int32_t(10))});
    // One value for two fields is allowed: AddRecord fills only the fields it has values for, so
    // Price stays null in this record.
    data.AppendRecord({TVariant(int32_t(2))});
    data.First();
  }

  TMemoryDataset data;
  TIntegerField* id = nullptr;
  TIntegerField* price = nullptr;
  TIntegerField* doubled = nullptr;
  TStringField* label = nullptr;
  int calculations = 0;
};

TEST_F(CalculatedFieldsTest, EveryFetchedRecordIsCalculatedAndUnsetFieldsAreNull) {
  EXPECT_EQ(doubled->FieldNo(), -1);
  // Each calculated field takes one byte besides its data: 5 for the integer and 14 for the
  // 12-character string, 19 together. The stored fields add nothing.
  EXPECT_EQ(data.CalcFieldsSize(), (1 + 4) + (1 + 13));
  EXPECT_EQ(doubled->AsInteger(), 20);
  EXPECT_EQ(label->AsString(), "#1");
  data.Next();
  EXPECT_TRUE(doubled->IsNull());
  EXPECT_EQ(label->AsString(), "#2");
}

TEST_F(CalculatedFieldsTest, EditingRecalculatesWhileAutoCalcFieldsIsOn) {
  data.Edit();
  price->SetAsInteger(21);
  EXPECT_EQ(doubled->AsInteger(), 42);
  data.Cancel();
  // Switching this off stops only the recalculation on each write. Edit and every fetch still
  // calculate, so Doubled keeps 20, from the stored price 10, until Post fetches the record again
  // with 30.
  data.SetAutoCalcFields(false);
  data.Edit();
  price->SetAsInteger(30);
  EXPECT_EQ(doubled->AsInteger(), 20);  // not yet recalculated
  data.Post();
  EXPECT_EQ(doubled->AsInteger(), 60);  // fetched again after the post
}

TEST_F(CalculatedFieldsTest, ALookupFieldShowsTheOtherDataSetsValue) {
  TMemoryDataset names;
  names.FieldDefs().Add("Code", ftInteger);
  names.FieldDefs().Add("Text", ftString, 8);
  names.Open();
  names.AppendRecord({TVariant(int32_t(10)), TVariant("ten")});
  names.AppendRecord({TVariant(int32_t(20)), TVariant("twenty")});

  TMemoryDataset orders;
  orders.FieldDefs().Add("Price", ftInteger);
  AddField<TIntegerField>(orders, "Price");
  auto& text = AddField<TStringField>(orders, "PriceText", fkLookup, 8);
  text.SetLookupDataSet(&names);
  // KeyFields names a field of orders, while the next two name fields of names. A Price of 20
  // finds Code 20 and shows "twenty"; 30 finds nothing and shows NULL.
  text.SetKeyFields("Price");
  text.SetLookupKeyFields("Code");
  text.SetLookupResultField("Text");
  orders.Open();
  orders.AppendRecord({TVariant(int32_t(20))});
  orders.AppendRecord({TVariant(int32_t(30))});
  orders.First();
  EXPECT_EQ(text.AsString(), "twenty");
  orders.Next();
  EXPECT_TRUE(text.IsNull());
  EXPECT_EQ(names.FieldByName("Code").AsInteger(), 20);  // the lookup left names alone

  // Editing calculates again from scratch: a key no longer found shows NULL, not the
  // value it had when fetched.
  orders.First();
  // The cursor of names is still on its Code 20 record, so this edit takes away the one match for
  // the order with Price 20.
  names.Edit();
  names.FieldByName("Code").SetAsInteger(21);
  names.Post();
  orders.Edit();
  EXPECT_TRUE(text.IsNull());
  orders.Cancel();
}

// A lookup that leads back into its own dataset, directly or through another one, would
// walk the dataset in the middle of fetching a record: the open refuses it.
TEST(LookupFieldTest, ALookupBackIntoItsOwnDataSetIsRefusedAtOpen) {
  SetEngineCodePage(1252);
  auto addLookup = [](TDataSet& dataSet, TDataSet& into) {
    dataSet.FieldDefs().Add("Key", ftInteger);
    AddField<TIntegerField>(dataSet, "Key");
    auto& field = AddField<TStringField>(dataSet, "Shown", fkLookup, 8);
    field.SetLookupDataSet(&into);
    field.SetKeyFields("Key");
    field.SetLookupKeyFields("Key");
    field.SetLookupResultField("Key");
  };
  TMemoryDataset staff;
  addLookup(staff, staff);
  EXPECT_THROW(staff.Open(), EDatabaseError);
  EXPECT_FALSE(staff.Active());

  TMemoryDataset first;
  TMemoryDataset second;
  // Here the ring has two steps, and the test never opens second. Opening first must find its way
  // back to itself through the lookup fields.
  addLookup(first, second);
  addLookup(second, first);
  EXPECT_THROW(first.Open(), EDatabaseError);
  EXPECT_FALSE(first.Active());
}

// A record that AppendRecord or InsertRecord fails to store takes what was written for it
// along: a BLOB value set before the failure reaches no later record.
TEST(AddRecordTest, AFailedAddRecordLeavesNoBlobValueForALaterRecord) {
  SetEngineCodePage(1252);
  for (const char* next : {"AppendRecord", "Edit"}) {
    SCOPED_TRACE(next);
    TMemoryDataset data;
    data.FieldDefs().Add("M", ftMemo);
    data.FieldDefs().Add("N", ftInteger);
    data.Open();
    data.AppendRecord({TVariant(), TVariant(int32_t(1))});
    // The memo comes first so that "stray" is already written when the text fails on the integer
    // N. AddRecord then calls InternalCancel, which has to drop that value.
    EXPECT_NE(MessageOf([&] { data.AppendRecord({TVariant("stray"), TVariant("not a number")}); }),
              "(no exception)");
    EXPECT_NE(MessageOf([&] { data.InsertRecord({TVariant("stray"), TVariant("not a number")}); }),
              "(no exception)");
    EXPECT_EQ(data.StoredCount(), 1);
    if (std::string(next) == "AppendRecord") {
      // An empty variant is skipped by AddRecord, so M is never written here. If it held a value,
      // that could only come from a failed record. The Edit case checks the same by writing N
      // alone.
      data.AppendRecord({TVariant(), TVariant(int32_t(2))});
    } else {
      data.First();
      data.Edit();
      data.FieldByName("N").SetAsInteger(5);
      data.Post();
    }
    for (data.First(); !data.Eof(); data.Next()) {
      EXPECT_TRUE(data.FieldByName("M").IsNull());
      EXPECT_EQ(data.FieldByName("M").AsString(), "");
    }
  }
}

// An internal calculated field has no column: it is computed like a calculated field.
TEST(InternalCalcFieldTest, OpensWithoutAColumnAndIsComputedForEveryRecord) {
  SetEngineCodePage(1252);
  TMemoryDataset data;
  data.FieldDefs().Add("Price", ftInteger);
  auto& price = AddField<TIntegerField>(data, "Price");
  auto& tax = AddField<TIntegerField>(data, "Tax", fkInternalCalc);
  data.OnCalcFields = [&](TDataSet&) {
    if (!price.IsNull()) tax.SetAsInteger(price.AsInteger() / 5);
  };
  data.Open();
  EXPECT_EQ(tax.FieldNo(), -1);
  EXPECT_TRUE(tax.Calculated());
  data.AppendRecord({TVariant(int32_t(100))});
  data.AppendRecord({TVariant()});
  data.First();
  // 100 / 5 gives 20. The second record has no Price, so the handler sets nothing and Tax reads
  // NULL.
  EXPECT_EQ(tax.AsInteger(), 20);
  data.Next();
  EXPECT_TRUE(tax.IsNull());
}

// The lookup dataset may go first: the field forgets it and shows NULL, and its own
// dataset can still be used and destroyed.
TEST(LookupFieldTest, ALookupDataSetDestroyedFirstLeavesNoDanglingPointer) {
  SetEngineCodePage(1252);
  TMemoryDataset orders;
  orders.FieldDefs().Add("Price", ftInteger);
  AddField<TIntegerField>(orders, "Price");
  auto& text = AddField<TStringField>(orders, "PriceText", fkLookup, 8);
  // Held by pointer so that it can be destroyed while orders and its lookup field are still alive.
  auto names = std::make_unique<TMemoryDataset>();
  names->FieldDefs().Add("Code", ftInteger);
  names->FieldDefs().Add("Text", ftString, 8);
  names->Open();
  names->AppendRecord({TVariant(int32_t(20)), TVariant("twenty")});
  text.SetLookupDataSet(names.get());
  text.SetKeyFields("Price");
  text.SetLookupKeyFields("Code");
  text.SetLookupResultField("Text");
  orders.Open();
  orders.AppendRecord({TVariant(int32_t(20))});
  EXPECT_EQ(text.AsString(), "twenty");

  names.reset();
  EXPECT_EQ(text.LookupDataSet(), nullptr);
  // The value already calculated stays in the record buffer, so the record must be fetched again.
  // CalculateLookupFields then skips the field, as it has no lookup dataset, and the cleared value
  // shows as NULL.
  orders.Refresh();
  EXPECT_TRUE(text.IsNull());
  orders.Close();
  orders.Open();
  EXPECT_TRUE(text.IsNull());

  // A field destroyed first leaves the lookup dataset's list.
  TMemoryDataset other;
  other.FieldDefs().Add("Code", ftInteger);
  {
    TMemoryDataset shortLived;
    auto& field = AddField<TStringField>(shortLived, "Shown", fkLookup, 8);
    // The dataset and its field go at the end of this block, before other does. Nothing is
    // asserted: the check is that other can then be destroyed without reaching for the field.
    field.SetLookupDataSet(&other);
  }
}

}  // namespace
}  // namespace ferrox
