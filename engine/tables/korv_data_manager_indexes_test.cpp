// Tests of the table's indexes as the data manager keeps them: the automatic indexes of a
// new table, an index file with a stale change counter or none at all, the burst rule,
// a long random sequence of appends, changes and deletes with reopens, checked after
// every step against a simple in-memory model of the records, and searches through
// single-record pages against a scan of such a model.

#include "engine/tables/korv_data_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "engine/tables/index_comparer.h"
#include "engine/tables/testing/table_fixture.h"
#include "platform/system/little_endian.h"
#include "platform/system/testing/exception_message.h"

namespace ferrox {
namespace {

class TableIndexes : public ::testing::Test {
protected:
  // Columns A (integer), S (string of 8), F (float); automatic indexes and a descending
  // two-part index "ByAS".
  void CreateTable(bool autoIndexes = true) {
    TFieldDefs fields;
    fields.Add("A", ftInteger);
    fields.Add("S", ftString, 8);
    fields.Add("F", ftFloat);
    TIndexDefs indexes;
    indexes.Add("ByAS", "A;S", ixDescending);
    TKorvDataManager("T", FStore.Store(), nullptr).CreateTable(fields, indexes, -1, autoIndexes);
  }
  void Reopen() {
    FManager.reset();
    FManager = std::make_unique<TKorvDataManager>("T", FStore.Store(), nullptr);
    ASSERT_EQ(FManager->ConnectDataset(&FDataset), orOpened) << FManager->LastOpenError();
  }
  std::vector<uint8_t> Record(int32_t id, std::optional<int32_t> a, const std::string& s, double f) {
    const TRecordLayout& layout = FManager->Layout();
    std::vector<uint8_t> record(size_t(layout.RecordSize));
    layout.InitRecord(record.data(), id);
    if (a) {
      PutI32LE(record.data(), *a);
      layout.SetNull(record.data(), 0, false);
    }
    if (!s.empty()) {
      std::memcpy(record.data() + 4, s.data(), s.size());
      layout.SetNull(record.data(), 1, false);
    }
    PutDoubleLE(record.data() + 13, f);
    layout.SetNull(record.data(), 2, false);
    return record;
  }
  std::vector<std::string> IndexNames() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < FManager->Indexes()->Count(); ++i)
      names.push_back(FManager->Indexes()->Header(i).Name);
    return names;
  }
  // Every index holds each record once, in the order of the comparison rules.
  void ExpectIndexesSorted(const std::string& where) {
    TKorvIndexes& indexes = *FManager->Indexes();
    for (int32_t i = 0; i < indexes.Count(); ++i) {
      const std::vector<int32_t> entries = indexes.Entries(i);
      std::vector<int32_t> sorted = entries;
      std::sort(sorted.begin(), sorted.end());
      std::vector<int32_t> all(size_t(FManager->RecordCount()));
      for (size_t k = 0; k < all.size(); ++k) all[k] = int32_t(k);
      ASSERT_EQ(sorted, all) << where << ", index " << indexes.Header(i).Name;
      for (size_t k = 1; k < entries.size(); ++k) {
        const std::vector<uint8_t> previous(FManager->GetRecordPtr(entries[k - 1]),
                                            FManager->GetRecordPtr(entries[k - 1]) + FManager->RecordSize());
        ASSERT_LE(CompareRecordsByIndex(indexes.Header(i), *FManager, previous.data(),
                                        FManager->GetRecordPtr(entries[k])), 0)
            << where << ", index " << indexes.Header(i).Name << " at " << k;
      }
    }
  }

  TMemoryTableStore FStore;
  TTestTableDataset FDataset;
  std::unique_ptr<TKorvDataManager> FManager;
};

TEST_F(TableIndexes, NewTableHasItsAutomaticAndGivenIndexes) {
  CreateTable();
  Reopen();
  const std::string id = FManager->TableHeader().RecordIdName;
  EXPECT_EQ(IndexNames(), (std::vector<std::string>{std::string("@").append(id), "@A", "@@S", "@S", "@F", "ByAS"}));
  EXPECT_EQ(MessageOf([&] { FManager->AddIndex("X", "A;Nope", false, "", "", 0); }),
            "Cannot add index. Field 'Nope' not found - Native error: 01067");
}

TEST_F(TableIndexes, StaleCounterRebuildsAndMissingFileIsRecreated) {
  CreateTable();
  Reopen();
  const int32_t values[] = {5, -3, 9, 0, 5, 2};
  int32_t id = 0;
  for (int32_t v : values) FManager->AppendRecord(Record(++id, v, std::to_string(v), v).data(), 0);
  FManager.reset();

  // The index file claims another change counter: its arrays are not trusted.
  std::vector<uint8_t> idx = FStore.Bytes("T.idx");
  PutI32LE(idx.data(), GetI32LE(idx.data()) + 7);
  std::vector<uint8_t> arrays(idx.end() - 6 * 6 * 4, idx.end());
  std::fill(idx.end() - 6 * 6 * 4, idx.end(), 0);  // the stored arrays are garbage now
  FStore.SetBytes("T.idx", idx);
  Reopen();
  EXPECT_EQ(IndexNames().size(), 6u);
  EXPECT_EQ(FDataset.FProgress.front().Start, true);  // the rebuild reported its progress
  EXPECT_EQ(FDataset.FProgress.back().Finish, true);
  std::vector<int32_t> byA;
  for (int32_t recNo : FManager->Indexes()->Entries(1)) byA.push_back(GetI32LE(FManager->GetRecordPtr(recNo)));
  EXPECT_EQ(byA, (std::vector<int32_t>{-3, 0, 2, 5, 5, 9}));
  ExpectIndexesSorted("stale counter");
  FManager.reset();

  // Without an index file only the record id index is made again.
  FStore.FileSystem().DeleteFile("T.idx");
  Reopen();
  EXPECT_EQ(IndexNames(), (std::vector<std::string>{std::string("@").append(FManager->TableHeader().RecordIdName)}));
  EXPECT_EQ(FManager->Indexes()->Entries(0), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(FStore.Exists("T.idx"));
}

TEST_F(TableIndexes, BurstKeepsOnlyTheCurrentIndexAndTheRestIsRebuiltOnUse) {
  CreateTable();
  Reopen();
  for (int32_t id = 1; id <= 300; ++id)
    FManager->AppendRecord(Record(id, (id * 37) % 101, "k", id).data(), 0);
  TKorvIndexes& indexes = *FManager->Indexes();
  EXPECT_TRUE(indexes.IsBuilt(0));
  EXPECT_FALSE(indexes.IsBuilt(1));  // marked not built during the burst
  ExpectIndexesSorted("after the burst");
  FManager.reset();
  Reopen();
  ExpectIndexesSorted("reopened");
}

// The unique-key check of every Post reads a unique index: one that is built stays
// maintained through a burst instead of being rebuilt for each check.
TEST_F(TableIndexes, BurstKeepsABuiltUniqueIndex) {
  TFieldDefs fields;
  fields.Add("A", ftInteger);
  fields.Add("S", ftString, 8);
  fields.Add("F", ftFloat);
  TIndexDefs indexes;
  indexes.Add("ByAS", "A;S", 0);
  indexes.Add("UniqueF", "F", ixUnique);
  TKorvDataManager("T", FStore.Store(), nullptr).CreateTable(fields, indexes, -1, false);
  Reopen();
  TKorvIndexes& built = *FManager->Indexes();
  for (int32_t i = 0; i < built.Count(); ++i) built.Entries(i);
  const int32_t byAS = built.IndexOf("ByAS");
  const int32_t uniqueF = built.IndexOf("UniqueF");
  for (int32_t id = 1; id <= 300; ++id)
    FManager->AppendRecord(Record(id, (id * 37) % 101, "k", 1000 - id).data(), 0);
  EXPECT_FALSE(built.IsBuilt(byAS));
  EXPECT_TRUE(built.IsBuilt(uniqueF));
  ExpectIndexesSorted("after the burst");
}

// A record of the model: the values that matter to the indexes.
struct TModelRecord {
  int32_t Id;
  std::optional<int32_t> A;
  std::string S;
  double F;
};

class TableModel : public TableIndexes, public ::testing::WithParamInterface<bool> {};

// With the cache enabled the table is held whole; disabled, it is served through 25
// single-record pages, so that pages are reused all the time.
TEST_P(TableModel, RandomOperationsWithReopensMatchAModel) {
  FDataset.FCacheEnabled = GetParam();
  CreateTable();
  Reopen();
  std::mt19937 random(20261221);
  std::vector<TModelRecord> model;
  int32_t nextId = 0;
  const char* const words[] = {"abc", "ABC", "b", "", "zz", "Abd", "a"};
  auto randomRecord = [&] {
    TModelRecord r{++nextId, std::nullopt, words[random() % 7], double(int32_t(random() % 50) - 25)};
    if (random() % 5 != 0) r.A = int32_t(random() % 40) - 20;
    return r;
  };
  for (int step = 0; step < 3000; ++step) {
    const uint32_t action = random() % 100;
    const int32_t currentIndex = int32_t(random() % 7) - 1;
    if (action < 50 || model.empty()) {
      TModelRecord r = randomRecord();
      FManager->AppendRecord(Record(r.Id, r.A, r.S, r.F).data(), currentIndex);
      model.push_back(r);
    } else if (action < 75) {
      const int32_t recNo = int32_t(random() % model.size());
      TModelRecord r = randomRecord();
      r.Id = model[size_t(recNo)].Id;
      FManager->ChangeRecord(Record(r.Id, r.A, r.S, r.F).data(), currentIndex, recNo);
      model[size_t(recNo)] = r;
    } else if (action < 98) {
      const int32_t recNo = int32_t(random() % model.size());
      FManager->kwDeleteRecord(currentIndex, recNo);
      model[size_t(recNo)] = model.back();
      model.pop_back();
    } else {
      Reopen();
    }
    ASSERT_EQ(FManager->RecordCount(), int32_t(model.size())) << step;
    for (size_t k = 0; k < model.size(); ++k) {
      const TModelRecord& m = model[k];
      const std::vector<uint8_t> expected = Record(m.Id, m.A, m.S, m.F);
      ASSERT_EQ(std::memcmp(FManager->GetRecordPtr(int32_t(k)), expected.data(), expected.size()), 0)
          << "step " << step << ", record " << k;
    }
    if (step % 10 == 0) ExpectIndexesSorted(std::string("step ").append(std::to_string(step)));
  }
  Reopen();
  ExpectIndexesSorted("final reopen");
  EXPECT_EQ(FManager->RecordCount(), int32_t(model.size()));
}

// Served through single-record pages, a table's searches read what the record cache keeps
// of the records they probe: the key bytes of every record, or (when those may not be
// kept) copies of the records of the first levels. Searches interleaved with appends,
// changes, deletes and new indexes must still find what a scan of the model finds: kept
// bytes of a record that changed or moved, or that miss a column a new index orders by,
// would send them the wrong way.
class SinglePageSearches : public TableIndexes, public ::testing::WithParamInterface<bool> {
protected:
  // Opens the table created before with the cache off; without the parameter the key
  // bytes are never kept.
  void OpenUncached() {
    FDataset.FCacheEnabled = false;
    Reopen();
    ASSERT_FALSE(FManager->Cache()->LargeMode());
    if (!GetParam()) FManager->Cache()->LimitKeyBytes(0);
  }
  // steps random operations, six searches over the indexes named searched (and every
  // temporary index added, over newIndexFields with S case-insensitive and the column
  // newDescending descending) after each, checked against a scan of the model.
  void RunAgainstModel(std::vector<std::string> searched, const std::string& newIndexFields,
                       const std::string& newDescending, int steps) {
    std::mt19937 random(15);
    std::vector<TModelRecord> model;
    int32_t nextId = 0;
    const char* const words[] = {"abc", "ABC", "b", "", "zz", "Abd", "a", "ab"};
    auto randomRecord = [&] {
      TModelRecord r{++nextId, std::nullopt, words[random() % 8], double(random() % 9)};
      if (random() % 6 != 0) r.A = int32_t(random() % 60) - 30;
      return r;
    };
    auto append = [&] {
      const TModelRecord r = randomRecord();
      FManager->AppendRecord(Record(r.Id, r.A, r.S, r.F).data(), 0);
      model.push_back(r);
    };
    for (int i = 0; i < 200; ++i) append();
    TKorvIndexes& indexes = *FManager->Indexes();
    std::vector<int32_t> searchedNos;
    for (const std::string& name : searched) {
      searchedNos.push_back(indexes.IndexOf(name));
      ASSERT_GE(searchedNos.back(), 0) << name;
    }
    for (int step = 0; step < steps; ++step) {
      const uint32_t action = random() % 100;
      if (action < 30) {
        append();
      } else if (action < 65) {
        const int32_t recNo = int32_t(random() % model.size());
        TModelRecord r = randomRecord();
        r.Id = model[size_t(recNo)].Id;
        FManager->ChangeRecord(Record(r.Id, r.A, r.S, r.F).data(), 0, recNo);
        model[size_t(recNo)] = r;
      } else if (action < 99) {
        const int32_t recNo = int32_t(random() % model.size());
        FManager->kwDeleteRecord(0, recNo);
        model[size_t(recNo)] = model.back();
        model.pop_back();
        if (model.size() < 50) append();
      } else {
        const std::string name = indexes.AddTemporaryIndex(newIndexFields, newDescending, "S");
        searchedNos.push_back(indexes.IndexOf(name));
      }
      for (int search = 0; search < 6; ++search) {
        const int32_t indexNo = searchedNos[random() % searchedNos.size()];
        const TIndexHeader& header = indexes.Header(indexNo);
        const TModelRecord sought = randomRecord();
        const std::vector<uint8_t> key = Record(0, sought.A, sought.S, sought.F);
        // The run of equal keys, counted on the model's own bytes.
        int32_t before = 0, notAfter = 0;
        for (const TModelRecord& m : model) {
          const int order = CompareRecordsByIndex(header, *FManager, Record(m.Id, m.A, m.S, m.F).data(), key.data());
          before += order < 0;
          notAfter += order <= 0;
        }
        const int32_t position = indexes.FindKeyPosition(indexNo, key.data());
        if (before < notAfter) {
          ASSERT_GE(position, before) << "step " << step << ", index " << header.Name;
          ASSERT_LT(position, notAfter) << "step " << step << ", index " << header.Name;
        } else {
          ASSERT_EQ(position, before) << "step " << step << ", index " << header.Name;
        }
      }
      if (step % 50 == 0) ExpectIndexesSorted(std::string("step ").append(std::to_string(step)));
    }
  }
  // The searches went through the kept bytes the parameter asks for.
  void ExpectKeptBytesUsed() {
    if (GetParam()) {
      EXPECT_TRUE(FManager->Cache()->KeyBytes().Filled());
      EXPECT_EQ(FManager->Cache()->KeyBytes().Count(), FManager->RecordCount());
    } else {
      EXPECT_FALSE(FManager->Cache()->KeyBytes().Filled());
      EXPECT_GT(FManager->Cache()->ProbeRecords().Count(), 0);
    }
  }
};

TEST_P(SinglePageSearches, MatchAScanAcrossChanges) {
  CreateTable();
  OpenUncached();
  RunAgainstModel({"ByAS", "@A", "@@S"}, "S;A", "A", 1500);
  ExpectKeptBytesUsed();
}

// Without the automatic indexes no index orders by F until a temporary one does: bytes
// kept before it lack F's, and must not serve its searches.
TEST_P(SinglePageSearches, MatchAScanWhenANewIndexOrdersByAnotherColumn) {
  CreateTable(false);
  OpenUncached();
  RunAgainstModel({"ByAS"}, "F;S", "F", 1000);
  ExpectKeptBytesUsed();
}

INSTANTIATE_TEST_SUITE_P(KeptBytes, SinglePageSearches, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "KeyBytes" : "ProbeCopies"; });

INSTANTIATE_TEST_SUITE_P(CacheModes, TableModel, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Cached" : "SinglePages"; });

}  // namespace
}  // namespace ferrox
