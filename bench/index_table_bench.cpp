// Indexes on a table in a container file: 1,000,000 records of six columns (integer, two
// strings of 30, float, date, date-time) appended with five indexes (the record id's and
// four on columns) and with all nine automatic ones, and the five rebuilt after a reopen,
// when the table is far larger than the page cache. SQLite does the same in the same run
// (one transaction, the indexes created before the rows; REINDEX), and the ratios and the
// appends' peak memory beside the table's data size are printed at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/tables/korv_data_manager.h"
#include "engine/tables/korv_indexes.h"
#include "engine/tables/korv_table_dataset.h"
#include "engine/tables/plain_table_file_store.h"
#include "platform/system/little_endian.h"
#include "storage/files/pfs_manager.h"

namespace {

using namespace ferrox;

constexpr int32_t kRecords = 1000000;

std::string BenchFile(const std::string& name) { return bench::BenchFile("ferrox-index-table-bench", name); }


using bench::ResetPeakResident;
using bench::StatusKiB;

// The values of record i: numbers in no particular order, strings of 30 characters.
struct TRow {
  int32_t Number;
  std::string First, Second;
  double Amount;
  int32_t Day;
  double Moment;
};

// A cheap stream of numbers from the record number (splitmix64), the same in every run.
class TRowRandom {
public:
  explicit TRowRandom(int32_t i) : FState(uint64_t(i) * 0x9E3779B97F4A7C15ull) {}
  uint32_t operator()() {
    uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return uint32_t((z ^ (z >> 31)) >> 16);
  }

private:
  uint64_t FState;
};

TRow Row(int32_t i) {
  TRowRandom random(i);
  TRow row;
  row.Number = int32_t(random());
  for (std::string* text : {&row.First, &row.Second}) {
    for (int c = 0; c < 30; ++c) text->push_back("aAbBcCdDeEfFgGhH"[random() % 16]);
  }
  row.Amount = double(random()) / 100.0;
  row.Day = 693594 + int32_t(random() % 50000);
  row.Moment = 6.3e13 + double(random() % 1000000000u) * 1000.0;
  return row;
}

// A container file with the table, the store and the engine object over it.
struct TKvdTable {
  TPFSManager PFS;
  std::unique_ptr<TPlainTableFileStore> Store;
  std::unique_ptr<TKorvDataManager> Table;
  bench::TBenchDataset Dataset;

  // create: 0 open the existing table, 1 create with five indexes, 2 with all automatic.
  explicit TKvdTable(int create) {
    const std::string path = BenchFile("bench.kvd");
    if (create != 0 && !PFS.CreateContainer(path, "", dfmNormal, false)) throw Exception("no container");
    bool readOnly = false;
    TAbstractPlainFileSystem* files =
        PFS.GetPFSHandle(path, "", dfmNormal, false, readOnly, fsmContainer);
    if (files == nullptr) throw Exception("cannot open the container");
    Store = std::make_unique<TPlainTableFileStore>(*files);
    if (create != 0) {
      TFieldDefs fields;
      fields.Add("Number", ftInteger);
      fields.Add("First", ftString, 30);
      fields.Add("Second", ftString, 30);
      fields.Add("Amount", ftFloat);
      fields.Add("Day", ftDate);
      fields.Add("Moment", ftDateTime);
      TIndexDefs indexes;
      if (create == 1) {
        indexes.Add("ByNumber", "Number", 0);
        indexes.Add("ByFirst", "First", ixCaseInsensitive);
        indexes.Add("ByAmount", "Amount", 0);
        indexes.Add("ByMoment", "Moment", 0);
      }
      TKorvDataManager("bench", Store.get(), nullptr).CreateTable(fields, indexes, -1, create == 2);
    }
    Table = std::make_unique<TKorvDataManager>("bench", Store.get(), nullptr);
    if (Table->ConnectDataset(&Dataset) != orOpened) throw Exception(Table->LastOpenError());
  }
};

void FillRecord(const TRecordLayout& layout, int32_t i, uint8_t* record) {
  const TRow row = Row(i);
  layout.InitRecord(record, i + 1);
  const std::vector<int32_t>& at = layout.FieldOffsets;
  PutI32LE(record + at[0], row.Number);
  std::memcpy(record + at[1], row.First.data(), row.First.size());
  std::memcpy(record + at[2], row.Second.data(), row.Second.size());
  PutDoubleLE(record + at[3], row.Amount);
  PutI32LE(record + at[4], row.Day);
  PutDoubleLE(record + at[5], row.Moment);
  for (int32_t f = 0; f < 6; ++f) layout.SetNull(record, f, false);
}

std::map<std::string, double> gSeconds;

// Appends every record with the record id's index current, then closes (which builds and
// saves every index).
void KvdAppend(benchmark::State& state, int create) {
  for (auto _ : state) {
    const int64_t before = StatusKiB("VmRSS:");
    ResetPeakResident();
    TKvdTable kvd(create);
    const TRecordLayout& layout = kvd.Table->Layout();
    std::vector<uint8_t> record(size_t(layout.RecordSize));
    for (int32_t i = 0; i < kRecords; ++i) {
      FillRecord(layout, i, record.data());
      kvd.Table->AppendRecord(record.data(), 0);
    }
    state.counters["indexes"] = kvd.Table->Indexes()->Count();
    state.counters["data_MiB"] = double(kRecords) * layout.RecordSize / (1 << 20);
    kvd.Table->CloseTable();
    state.counters["peak_MiB"] = double(StatusKiB("VmHWM:") - before) / 1024;
  }
}

void KvdAppendFiveIndexes(benchmark::State& state) { KvdAppend(state, 1); }
void KvdAppendAutomaticIndexes(benchmark::State& state) { KvdAppend(state, 2); }

// The five indexes of a reopened table, rebuilt from the container.
void KvdRebuildFiveIndexes(benchmark::State& state) {
  { TKvdTable created(1);
    const TRecordLayout& layout = created.Table->Layout();
    std::vector<uint8_t> record(size_t(layout.RecordSize));
    for (int32_t i = 0; i < kRecords; ++i) {
      FillRecord(layout, i, record.data());
      created.Table->AppendRecord(record.data(), 0);
    }
    created.Table->CloseTable();
  }
  TKvdTable kvd(0);
  for (auto _ : state) kvd.Table->Indexes()->RebuildAll();
  state.counters["indexes"] = kvd.Table->Indexes()->Count();
}

sqlite3* CreateSqlite() {
  const std::string path = BenchFile("bench.sqlite");
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE bench(Number INTEGER, First TEXT, Second TEXT, Amount REAL, "
                   "Day INTEGER, Moment REAL);"
                   "CREATE INDEX ByNumber ON bench(Number);"
                   "CREATE INDEX ByFirst ON bench(First COLLATE NOCASE);"
                   "CREATE INDEX ByAmount ON bench(Amount);"
                   "CREATE INDEX ByMoment ON bench(Moment);",
               nullptr, nullptr, nullptr);
  return db;
}

void SqliteAppendFiveIndexes(benchmark::State& state) {
  for (auto _ : state) {
    sqlite3* db = CreateSqlite();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO bench VALUES(?,?,?,?,?,?)", -1, &insert, nullptr);
    for (int32_t i = 0; i < kRecords; ++i) {
      const TRow row = Row(i);
      sqlite3_bind_int(insert, 1, row.Number);
      sqlite3_bind_text(insert, 2, row.First.c_str(), int(row.First.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, row.Second.c_str(), int(row.Second.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 4, row.Amount);
      sqlite3_bind_int(insert, 5, row.Day);
      sqlite3_bind_double(insert, 6, row.Moment);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
}

void SqliteRebuildFiveIndexes(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(BenchFile("bench.sqlite").c_str(), &db);
  for (auto _ : state) sqlite3_exec(db, "REINDEX bench", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Records each benchmark's seconds for the ratios printed at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) gSeconds[run.benchmark_name()] = run.GetAdjustedRealTime() / 1000;
    ConsoleReporter::ReportRuns(runs);
  }
};

void PrintRatio(const char* what, const std::string& kvd, const std::string& peer) {
  auto k = gSeconds.find(kvd), p = gSeconds.find(peer);
  if (k == gSeconds.end() || p == gSeconds.end()) return;
  std::printf("%-32s kvd %.3f s, sqlite %.3f s, kvd/sqlite %.2f\n", what, k->second, p->second,
              k->second / p->second);
}

BENCHMARK(KvdAppendFiveIndexes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(KvdAppendAutomaticIndexes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SqliteAppendFiveIndexes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(KvdRebuildFiveIndexes)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SqliteRebuildFiveIndexes)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatio("append, five indexes", "KvdAppendFiveIndexes/iterations:1/real_time",
             "SqliteAppendFiveIndexes/iterations:1/real_time");
  PrintRatio("rebuild of five indexes", "KvdRebuildFiveIndexes/iterations:2/real_time",
             "SqliteRebuildFiveIndexes/iterations:2/real_time");
  benchmark::Shutdown();
  return 0;
}
