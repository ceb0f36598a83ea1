// The buffer window against a model: random navigation, inserts, appends, edits, deletes,
// cancels, searches and resizes on a dataset that finds its records the way the engine's
// table dataset does, each step checked against a plain list and a cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/data/data_link.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/testing/list_dataset.h"

namespace ferrox {
namespace {

using testing::TListDataset;

// Records shown with their ids 1..count and values 10, 20, ...
void FillList(TListDataset& data, int count) {
  data.Open();
  for (int i = 1; i <= count; ++i) data.AppendRecord({TVariant(int32_t(i * 10))});
}

// A Cancel of a new record must leave the cursor where it was before the Insert (after an
// Append: on the last record), whether the window was full or not. The dataset finds the
// cursor's record from the buffer the cursor was last on, so the base must not leave it on
// the new record's buffer, whose id belongs to no stored record.
TEST(DataSetCancelTest, CancellingANewRecordGoesBackToTheRecordBeforeIt) {
  struct TCase {
    int bufferCount;
    int position;  // 1-based record the cursor is on before the insert
    bool append;
    int32_t expectedId;
  };
  for (const TCase& c : {TCase{1, 3, false, 3}, TCase{3, 1, false, 1}, TCase{3, 2, false, 2},
                         TCase{3, 5, false, 5}, TCase{8, 3, false, 3}, TCase{3, 2, true, 5},
                         TCase{1, 2, true, 5}}) {
    SCOPED_TRACE("window " + std::to_string(c.bufferCount) + " on " +
                 std::to_string(c.position) + (c.append ? " append" : " insert"));
    TListDataset data;
    TDataSource source(nullptr);
    source.SetDataSet(&data);
    TDataLink window;
    window.SetBufferCount(c.bufferCount);
    window.SetDataSource(&source);
    FillList(data, 5);
    data.SetRecNo(c.position);
    ASSERT_EQ(data.ActiveId(), c.position);
    if (c.append) {
      data.Append();
    } else {
      data.Insert();
    }
    data.FieldByName("Value").SetAsInteger(99);
    data.Cancel();
    EXPECT_EQ(data.State(), dsBrowse);
    EXPECT_EQ(data.ActiveId(), c.expectedId);
    EXPECT_EQ(data.RecordCount(), 5);
    window.SetDataSource(nullptr);
  }
}

// An Insert into an empty dataset that is cancelled leaves it empty, at both ends.
TEST(DataSetCancelTest, CancellingTheOnlyNewRecordLeavesAnEmptyDataSet) {
  TListDataset data;
  data.Open();
  data.Insert();
  data.Cancel();
  EXPECT_TRUE(data.IsEmpty());
  data.Append();
  data.Cancel();
  EXPECT_TRUE(data.IsEmpty());
  data.AppendRecord({TVariant(int32_t(1))});
  EXPECT_EQ(data.ActiveId(), 1);
}

// The model: the records in order and the index of the current one (-1 when empty).
struct TModel {
  struct TRow {
    int32_t Id;
    int32_t Value;
  };
  std::vector<TRow> Rows;
  int Cursor = -1;
  int32_t LastId = 0;

  int Count() const { return int(Rows.size()); }
  void Add(int32_t value) {
    Rows.push_back({++LastId, value});
    Cursor = Count() - 1;
  }
  int IndexOfId(int32_t id) const {
    for (int i = 0; i < Count(); ++i) {
      if (Rows[size_t(i)].Id == id) return i;
    }
    return -1;
  }
  int IndexOfValue(int32_t value) const {
    for (int i = 0; i < Count(); ++i) {
      if (Rows[size_t(i)].Value == value) return i;
    }
    return -1;
  }
};

class WindowModelTest : public ::testing::TestWithParam<unsigned> {
protected:
  void CheckCurrent(const std::string& step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(data.State(), dsBrowse);
    ASSERT_EQ(data.RecordCount(), model.Count());
    if (model.Count() == 0) {
      ASSERT_TRUE(data.IsEmpty());
      return;
    }
    ASSERT_FALSE(data.IsEmpty());
    const TModel::TRow& row = model.Rows[size_t(model.Cursor)];
    ASSERT_EQ(data.ActiveId(), row.Id);
    ASSERT_EQ(data.FieldByName("Value").AsInteger(), row.Value);
    ASSERT_EQ(data.RecNo(), model.Cursor + 1);
  }

  // Both walks show the model's records; the cursor ends on the first record.
  void CheckWalks() {
    std::vector<int32_t> expected;
    for (const TModel::TRow& row : model.Rows) expected.push_back(row.Id);
    std::vector<int32_t> forward;
    for (data.First(); !data.Eof(); data.Next()) forward.push_back(data.ActiveId());
    ASSERT_EQ(forward, expected);
    std::vector<int32_t> backward;
    for (data.Last(); !data.Bof(); data.Prior()) backward.push_back(data.ActiveId());
    std::reverse(backward.begin(), backward.end());
    ASSERT_EQ(backward, expected);
    model.Cursor = model.Count() == 0 ? -1 : 0;
  }

  TListDataset data;
  TModel model;
};

TEST_P(WindowModelTest, RandomOperationsKeepTheWindowOnTheModelsRecord) {
  std::mt19937 random(GetParam());
  auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  TDataSource source(nullptr);
  source.SetDataSet(&data);
  TDataLink window;
  window.SetBufferCount(pick(1, 5));
  window.SetDataSource(&source);
  data.Open();
  TBookmark saved;
  int32_t savedId = 0;

  for (int step = 0; step < 600; ++step) {
    const int n = model.Count();
    const int32_t value = pick(0, 15);
    std::string name;
    switch (pick(0, 18)) {
      case 0:
        name = "First";
        data.First();
        model.Cursor = n == 0 ? -1 : 0;
        EXPECT_TRUE(data.Bof());
        break;
      case 1:
        name = "Last";
        data.Last();
        model.Cursor = n - 1;
        EXPECT_TRUE(data.Eof());
        break;
      case 2:
      case 3: {
        const int distance = pick(-3, 3);
        name = "MoveBy " + std::to_string(distance);
        const int moved = data.MoveBy(distance);
        if (n > 0) {
          const int target = std::clamp(model.Cursor + distance, 0, n - 1);
          EXPECT_EQ(moved, target - model.Cursor);
          model.Cursor = target;
        }
        break;
      }
      case 4:
        name = "Insert, Post";
        data.Insert();
        data.FieldByName("Value").SetAsInteger(value);
        data.Post();
        model.Add(value);
        break;
      case 5:
        name = "Append, Post";
        data.Append();
        data.FieldByName("Value").SetAsInteger(value);
        data.Post();
        model.Add(value);
        break;
      case 6:
        name = "Insert, Cancel";
        data.Insert();
        data.FieldByName("Value").SetAsInteger(value);
        data.Cancel();
        break;
      case 7:
        name = "Append, Cancel";
        data.Append();
        data.Cancel();
        model.Cursor = n - 1;
        break;
      case 8:
        if (n == 0) continue;
        name = "Edit, Post";
        data.Edit();
        data.FieldByName("Value").SetAsInteger(value);
        data.Post();
        model.Rows[size_t(model.Cursor)].Value = value;
        break;
      case 9:
        if (n == 0) continue;
        name = "Edit, Cancel";
        data.Edit();
        data.FieldByName("Value").SetAsInteger(value);
        data.Cancel();
        break;
      case 10:
      case 11:
        if (n == 0) continue;
        name = "Delete";
        data.Delete();
        model.Rows.erase(model.Rows.begin() + model.Cursor);
        model.Cursor = std::min(model.Cursor, model.Count() - 1);
        break;
      case 12:
        name = "AppendRecord";
        data.AppendRecord({TVariant(value)});
        model.Add(value);
        break;
      case 13:
        name = "InsertRecord";
        data.InsertRecord({TVariant(value)});
        model.Add(value);
        break;
      case 14: {
        name = "Locate " + std::to_string(value);
        const int found = model.IndexOfValue(value);
        EXPECT_EQ(data.Locate("Value", TVariant(value), 0), found >= 0);
        if (found >= 0) model.Cursor = found;
        break;
      }
      case 15:
        if (n > 0 && pick(0, 1) == 0) {
          name = "GetBookmark";
          saved = data.GetBookmark();
          savedId = model.Rows[size_t(model.Cursor)].Id;
        } else {
          if (saved.empty() || model.IndexOfId(savedId) < 0) continue;
          name = "GotoBookmark";
          data.GotoBookmark(saved);
          model.Cursor = model.IndexOfId(savedId);
        }
        break;
      case 16: {
        if (n == 0) continue;
        const int recNo = pick(1, n);
        name = "SetRecNo " + std::to_string(recNo);
        data.SetRecNo(recNo);
        model.Cursor = recNo - 1;
        break;
      }
      case 17: {
        const int size = pick(1, 5);
        name = "BufferCount " + std::to_string(size);
        window.SetBufferCount(size);
        break;
      }
      default:
        name = "Refresh";
        data.Refresh();
        break;
    }
    CheckCurrent("step " + std::to_string(step) + ": " + name);
    if (HasFatalFailure() || HasFailure()) return;
    if (step % 50 == 49) {
      CheckWalks();
      if (HasFatalFailure()) return;
    }
  }
  CheckWalks();
  window.SetDataSource(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Seeds, WindowModelTest, ::testing::Values(1u, 2u, 3u, 7u, 42u, 2024u));

}  // namespace
}  // namespace ferrox
