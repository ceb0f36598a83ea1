// Index rebuilds of 1,000,000 records of the 6-column table (integer, two strings of 30,
// float, date, date-time; plus a wide string of 30 characters for the wide-string key):
// each index kind sorted over compact keys, as the engine does,
// and the same quicksort comparing whole records through the comparison rules, the naive
// form it replaces; the ratio of the two is reported in one run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/tables/index_comparer.h"
#include "engine/tables/index_quicksort.h"
#include "engine/tables/index_record_source.h"
#include "engine/tables/korv_indexes.h"
#include "platform/system/little_endian.h"
#include "platform/system/text_encoding.h"

namespace {

using namespace ferrox;

// Measures how long it takes to put a million in-memory records in index order, by two routes over
// the same data. TBenchTable fills one block with generated records and serves them to the index
// code through TIndexRecordSource; Table() shares a single instance among the benchmarks. The
// benchmark argument picks an entry of kKeys and the matching one of kOptions. One route leaves
// the whole job to TKorvIndexes, the other sorts record numbers with a comparison that goes back
// to the records.
constexpr int32_t kRecords = 1000000;

struct TColumn {
  const char* Name;
  TFieldType Type;
  int32_t Size;
};
// Sizes are bytes taken in the record, not characters: 30 characters and a zero byte make 31, and
// 31 two-byte units make 62.
const TColumn kColumns[] = {{"Number", ftInteger, 4}, {"First", ftString, 31},
                            {"Last", ftString, 31},  {"Amount", ftFloat, 8},
                            {"Day", ftDate, 8},      {"Stamp", ftDateTime, 8},
                            {"Wide", ftWideString, 62}};
constexpr int32_t kColumnCount = 7;

// The table's records in one block, laid out as the engine lays them out.
class TBenchTable : public TIndexRecordSource {
public:
  TBenchTable() {
    for (const TColumn& column : kColumns) {
      // Each offset is the sum of the sizes before it: 0, 4, 35, 66, 74, 82 and 90, ending with a
      // data size of 152.
      FOffsets.push_back(FDataSize);
      FDataSize += column.Size;
      FNames.emplace_back(column.Name);
    }
    // The 32 bytes after the columns hold the record id at 152 and the null bitmap from 156, so a
    // record takes 184 bytes.
    FRecordSize = FDataSize + 32;
    FRecords.assign(size_t(kRecords) * size_t(FRecordSize), 0);
    // The fixed seed gives the same records in every run, which keeps timings comparable.
    std::mt19937 random(2024);
    for (int32_t r = 0; r < kRecords; ++r) {
      uint8_t* record = FRecords.data() + size_t(r) * size_t(FRecordSize);
      PutI32LE(record + FOffsets[0], int32_t(random()));
      for (int c = 1; c <= 2; ++c) {
        // Only 30 of the 31 bytes are written; the last keeps the zero from assign and ends the
        // string. Both cases of each letter occur, so the case-insensitive and case-sensitive
        // orders differ.
        for (int i = 0; i < 30; ++i) record[FOffsets[size_t(c)] + i] = uint8_t("aAbBcCdDeEfF"[random() % 12]);
      }
      PutDoubleLE(record + FOffsets[3], double(random()) / 1000.0);
      // With 50,000 possible days, a value is shared by about 20 records, so this key has many
      // ties.
      PutI32LE(record + FOffsets[4], 693594 + int32_t(random() % 50000));
      PutDoubleLE(record + FOffsets[5], 6.3e13 + double(random() % 1000000000u) * 1000.0);
      for (int i = 0; i < 30; ++i) {
        PutU16LE(record + FOffsets[6] + 2 * i, uint16_t(u"aAbB\u00e4\u00c4cC\u0416\u0436eE"[random() % 12]));
      }
      // Ids start at 1 while record numbers start at 0, and they ascend with the record number.
      PutU32LE(record + FDataSize, uint32_t(r + 1));
    }
  }

  const uint8_t* Record(int32_t recNo) const {
    return FRecords.data() + size_t(recNo) * size_t(FRecordSize);
  }

  int32_t RecordCount() const override { return kRecords; }
  const uint8_t* RecordPointer(int32_t recNo) override { return Record(recNo); }
  // One copy is enough because the records are contiguous; the destination needs count times 184
  // bytes.
  void ReadRecords(int32_t first, int32_t count, uint8_t* destination) override {
    std::memcpy(destination, Record(first), size_t(count) * size_t(FRecordSize));
  }
  int32_t FieldCount() const override { return kColumnCount; }
  TFieldType FieldType(int32_t fieldNo) const override { return kColumns[fieldNo].Type; }
  int32_t FieldOffset(int32_t fieldNo) const override { return FOffsets[size_t(fieldNo)]; }
  int32_t FieldSize(int32_t fieldNo) const override { return kColumns[fieldNo].Size; }
  const std::string& FieldName(int32_t fieldNo) const override { return FNames[size_t(fieldNo)]; }
  int32_t RecordIdOffset() const override { return FDataSize; }
  int32_t NullBitmapOffset() const override { return FDataSize + 4; }
  int32_t RecordSize() const override { return FRecordSize; }
  const std::string& RecordIdName() const override { return FIdName; }
  // Returns the column's number, -1 for the record id and -2 for an unknown name.
  int32_t InternalGetFieldNo(const std::string& name, bool) const override {
    for (int32_t i = 0; i < kColumnCount; ++i) {
      if (SameText(FNames[size_t(i)], name)) return i;
    }
    return SameText(name, FIdName) ? -1 : -2;
  }
  double TableVersion() const override { return 4.5; }
  int32_t ChangeCounter() const override { return 1; }
  void BuildIndexesProgress(double, bool, bool) override {}

private:
  std::vector<int32_t> FOffsets;
  std::vector<std::string> FNames;
  std::string FIdName = "RecId";
  int32_t FDataSize = 0;
  int32_t FRecordSize = 0;
  std::vector<uint8_t> FRecords;
};

// The table is built on the first call, so callers must make that call before their timed loop.
TBenchTable& Table() {
  static TBenchTable table;
  return table;
}

// Benchmark argument: the key of the index rebuilt.
const char* const kKeys[] = {"RecId", "Number", "First", "First", "Amount", "Day", "Stamp", "Wide"};
// Runs parallel to kKeys, so both must change together, along with the DenseRange bounds below.
// First appears twice: argument 2 ignores case and is labelled @@First, argument 3 is labelled
// @First.
const TIndexOptions kOptions[] = {ixUnique, 0, ixCaseInsensitive, 0, 0, 0, 0, 0};

void RebuildOverSortKeys(benchmark::State& state) {
  const int32_t key = int32_t(state.range(0));
  state.SetLabel(std::string(kOptions[key] & ixCaseInsensitive ? "@@" : "@") + kKeys[key]);
  TBenchTable& table = Table();  // built before the timing starts
  for (auto _ : state) {
    // A new object in each pass means no index is left over from the pass before.
    TKorvIndexes indexes(table);
    indexes.AddIndex("ix", kKeys[key], true, "", "", kOptions[key]);
    benchmark::DoNotOptimize(indexes.Entries(0).data());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// The same quicksort comparing whole records through the comparison rules.
void RebuildOverRecords(benchmark::State& state) {
  const int32_t key = int32_t(state.range(0));
  state.SetLabel(std::string(kOptions[key] & ixCaseInsensitive ? "@@" : "@") + kKeys[key]);
  // Needed only for its index header, and kept alive through the loop because header may refer
  // into it.
  TKorvIndexes definitions(Table());
  definitions.AddIndex("ix", kKeys[key], true, "", "", kOptions[key]);
  const TIndexHeader& header = definitions.Header(0);
  TBenchTable& table = Table();
  for (auto _ : state) {
    std::vector<int32_t> entries(kRecords);
    // Every pass starts again from record order; otherwise the second would sort an already sorted
    // list. Filling the list is part of the time.
    std::iota(entries.begin(), entries.end(), 0);
    // The upper bound is inclusive. Only four-byte record numbers move, while each comparison
    // reads two full records through them.
    kwQuickSort(entries.data(), 0, kRecords - 1, [&](int32_t a, int32_t b) {
      return CompareRecordsByIndex(header, table, table.Record(a), table.Record(b));
    });
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// Rebuild all of five automatic indexes: the record id, Number, @@First, Amount, Stamp.
void RebuildFiveIndexes(benchmark::State& state) {
  TKorvIndexes indexes(Table());
  indexes.AddIndex("@RecId", "RecId", true, "", "", ixUnique);
  indexes.AddIndex("@Number", "Number", true, "", "", 0);
  indexes.AddIndex("@@First", "First", true, "", "", ixCaseInsensitive);
  indexes.AddIndex("@Amount", "Amount", true, "", "", 0);
  indexes.AddIndex("@Stamp", "Stamp", true, "", "", 0);
  for (auto _ : state) indexes.RebuildAll();
  // Counts a record once per index, so two passes give 10,000,000 items.
  state.SetItemsProcessed(state.iterations() * kRecords * 5);
}

BENCHMARK(RebuildOverSortKeys)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->Iterations(2);
// One pass here against two above; the item rates still compare, since they count the records of
// every pass.
BENCHMARK(RebuildOverRecords)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(RebuildFiveIndexes)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
