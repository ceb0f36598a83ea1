// Table engine throughput: 1,000,000 records of six columns (integer, two strings of 30,
// float, date, date-time) appended to a table in a container file, without indexes and
// with five (the record id's and four automatic ones), read back by random record number
// and scanned in order, and its indexes rebuilt; the same rows through SQLite (one transaction,
// prepared statements, rowid look-ups) in the same run, with the ratios printed at the
// end, and the peak memory of the append beside the table's data size.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/tables/korv_data_manager.h"
#include "engine/tables/korv_table_dataset.h"
#include "engine/tables/plain_table_file_store.h"
#include "platform/system/little_endian.h"
#include "storage/files/pfs_manager.h"

namespace {

using namespace ferrox;

// Times the same operations on an engine table and on a SQLite table with equal rows, then prints
// how they compare. The benchmarks pass data through files in a shared temporary folder: the
// append runs create them, and the read, scan and rebuild runs open what the last append left, so
// they depend on the registration order near the end. Each row is computed from its number alone,
// which is what makes the two tables equal. main deletes the folder after the ratios are printed.
constexpr int32_t kRecords = 1000000;

std::string BenchFile(const std::string& name) { return bench::BenchFile("ferrox-table-bench", name); }


using bench::PeakResidentKiB;
using bench::ResetPeakResident;
using bench::ResidentKiB;

// The product needs 64 bits: from i = 271182 on, i * 7919 no longer fits 32. The longest result,
// for i = 999999, has ten digits and makes 25 characters, within the 30 of the string columns. The
// salt keeps the two strings of a row apart: i = 1 gives "name 7920 of record" and "name 7921 of
// record".
std::string Text(int32_t i, int salt) {
  return "name " + std::to_string(int64_t(i) * 7919 + salt) + " of record";
}

// A container file with the table, the store and the engine object over it.
struct TKvdTable {
  // Members are destroyed in reverse order, so Table goes before the Store it points to, and Store
  // before the PFS that supplied its files.
  TPFSManager PFS;
  std::unique_ptr<TPlainTableFileStore> Store;
  std::unique_ptr<TKorvDataManager> Table;
  bench::TBenchDataset Dataset;

  // With create it makes the container and an empty table before opening it; without, it opens the
  // table an earlier append left, and indexes has no effect. A container or table that does not
  // open throws.
  explicit TKvdTable(bool create, bool indexes = false) {
    const std::string path = BenchFile("bench.kvd");
    if (create && !PFS.CreateContainer(path, "", dfmNormal, false)) throw Exception("no container");
    bool readOnly = false;
    TAbstractPlainFileSystem* files = PFS.GetPFSHandle(path, "", dfmNormal, false, readOnly, fsmContainer);
    if (files == nullptr) throw Exception("cannot open the container");
    Store = std::make_unique<TPlainTableFileStore>(*files);
    if (create) {
      TFieldDefs fields;
      fields.Add("Number", ftInteger);
      fields.Add("First", ftString, 30);
      fields.Add("Second", ftString, 30);
      fields.Add("Amount", ftFloat);
      fields.Add("Day", ftDate);
      fields.Add("Moment", ftDateTime);
      // A temporary manager creates the table and is gone at the end of this statement; the one
      // made next opens it. The order of the fields above fixes the positions FillRecord writes
      // by.
      TKorvDataManager("bench", Store.get(), nullptr).CreateTable(fields, TIndexDefs(), -1, false);
    }
    Table = std::make_unique<TKorvDataManager>("bench", Store.get(), nullptr);
    if (Table->ConnectDataset(&Dataset) != orOpened) throw Exception(Table->LastOpenError());
    // Added while the table is still empty, so the cost of keeping the indexes falls on the timed
    // appends.
    if (create && indexes) {
      Table->AddIndex("@Number", "Number", true, "", "", 0);
      Table->AddIndex("@@First", "First", true, "First", "", ixCaseInsensitive);
      Table->AddIndex("@Amount", "Amount", true, "", "", 0);
      Table->AddIndex("@Moment", "Moment", true, "", "", 0);
    }
  }
};

// record must have room for layout.RecordSize bytes. Row i gets the id i + 1, so ids start at 1 as
// SQLite's rowids do.
void FillRecord(const TRecordLayout& layout, int32_t i, uint8_t* record) {
  layout.InitRecord(record, i + 1);
  const std::vector<int32_t>& at = layout.FieldOffsets;
  PutI32LE(record + at[0], i);
  const std::string first = Text(i, 1), second = Text(i, 2);
  std::memcpy(record + at[1], first.data(), first.size());
  std::memcpy(record + at[2], second.data(), second.size());
  PutDoubleLE(record + at[3], i * 0.25);
  // The day repeats every 3000 rows: row 2999 has 732999 and row 3000 has 730000 again, while
  // Amount and Moment keep rising.
  PutI32LE(record + at[4], 730000 + i % 3000);
  PutDoubleLE(record + at[5], 63000000000000.0 + i * 1000.0);
  for (int32_t f = 0; f < 6; ++f) layout.SetNull(record, f, false);
}


// The argument is 1 for the table with five indexes; the record id's index is the
// current one, as for a dataset without an index name.
void KvdAppend(benchmark::State& state) {
  for (auto _ : state) {
    // Taken before the table is opened, so that peak_MiB shows growth and not the whole process;
    // the reset drops the peaks of earlier benchmarks.
    const int64_t before = ResidentKiB();
    ResetPeakResident();
    TKvdTable kvd(true, state.range(0) == 1);
    const TRecordLayout& layout = kvd.Table->Layout();
    std::vector<uint8_t> record(size_t(layout.RecordSize));
    for (int32_t i = 0; i < kRecords; ++i) {
      FillRecord(layout, i, record.data());
      kvd.Table->AppendRecord(record.data(), 0);
    }
    // Counts the records alone, without index data. The product starts as a double, so a large
    // record size cannot overflow an int.
    const double dataMiB = double(kRecords) * layout.RecordSize / (1 << 20);
    // Closing is part of the measured time, and it comes before the peak is read so that its
    // memory counts too.
    kvd.Table->CloseTable();
    state.counters["data_MiB"] = dataMiB;
    state.counters["peak_MiB"] = double(PeakResidentKiB() - before) / 1024;
  }
}

// Opening the table stays outside the timed loop. The fixed seed repeats the same picks from run
// to run, and SqliteRandomRead uses the same seed over a range of the same width.
void KvdRandomRead(benchmark::State& state) {
  TKvdTable kvd(false);
  std::mt19937 random(11);
  std::uniform_int_distribution<int32_t> pick(0, kRecords - 1);
  int64_t sum = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < kRecords; ++i) sum += GetI32LE(kvd.Table->GetRecordPtr(pick(random)));
  }
  // Gives the sum a use, so the compiler cannot drop the reads as dead code.
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void KvdScan(benchmark::State& state) {
  TKvdTable kvd(false);
  int64_t sum = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < kRecords; ++i) sum += GetI32LE(kvd.Table->GetRecordPtr(i));
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// The five indexes of the table KvdAppend/1 left, rebuilt from the records.
void KvdRebuildIndexes(benchmark::State& state) {
  TKvdTable kvd(false);
  for (auto _ : state) kvd.Table->Indexes()->RebuildAll();
  state.counters["indexes"] = kvd.Table->Indexes()->Count();
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// The caller closes the connection. Removing the old file lets SqliteAppend/1 create the table
// again after SqliteAppend/0 has made one of the same name.
sqlite3* OpenSqlite(bool create) {
  const std::string path = BenchFile("bench.sqlite");
  if (create) std::filesystem::remove(path);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  return db;
}

void SqliteAppend(benchmark::State& state) {
  for (auto _ : state) {
    sqlite3* db = OpenSqlite(true);
    sqlite3_exec(db, "CREATE TABLE bench(Number INTEGER, First TEXT, Second TEXT, Amount REAL, "
                     "Day INTEGER, Moment REAL)", nullptr, nullptr, nullptr);
    if (state.range(0) == 1) {  // the same four secondary indexes as the engine's table
      sqlite3_exec(db, "CREATE INDEX ByNumber ON bench(Number); "
                       "CREATE INDEX ByFirst ON bench(First COLLATE NOCASE); "
                       "CREATE INDEX ByAmount ON bench(Amount); "
                       "CREATE INDEX ByMoment ON bench(Moment)", nullptr, nullptr, nullptr);
    }
    // Without an open transaction each insert would commit by itself, and the commits would
    // dominate the time.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO bench VALUES(?,?,?,?,?,?)", -1, &insert, nullptr);
    for (int32_t i = 0; i < kRecords; ++i) {
      const std::string first = Text(i, 1), second = Text(i, 2);
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_text(insert, 2, first.c_str(), int(first.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, second.c_str(), int(second.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 4, i * 0.25);
      sqlite3_bind_int(insert, 5, 730000 + i % 3000);
      sqlite3_bind_double(insert, 6, 63000000000000.0 + i * 1000.0);
      sqlite3_step(insert);
      // A stepped statement must be reset before it can be bound again; the old bindings stay, but
      // the next row replaces all six.
      sqlite3_reset(insert);
    }
    // sqlite3_close refuses a connection that still has statements, so the statement goes first.
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
}

void SqliteRandomRead(benchmark::State& state) {
  sqlite3* db = OpenSqlite(false);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT Number FROM bench WHERE rowid = ?", -1, &select, nullptr);
  std::mt19937 random(11);
  // Rowids of a fresh table start at 1, so row i has rowid i + 1 and the range is one higher than
  // in KvdRandomRead.
  std::uniform_int_distribution<int32_t> pick(1, kRecords);
  int64_t sum = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < kRecords; ++i) {
      sqlite3_bind_int(select, 1, pick(random));
      if (sqlite3_step(select) == SQLITE_ROW) sum += sqlite3_column_int(select, 0);
      sqlite3_reset(select);
    }
  }
  benchmark::DoNotOptimize(sum);
  sqlite3_finalize(select);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void SqliteScan(benchmark::State& state) {
  sqlite3* db = OpenSqlite(false);
  // The total needs 64 bits: 0 to 999999 add up to 499999500000.
  int64_t sum = 0;
  for (auto _ : state) {
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM bench", -1, &select, nullptr);
    while (sqlite3_step(select) == SQLITE_ROW) sum += sqlite3_column_int(select, 0);
    sqlite3_finalize(select);
  }
  benchmark::DoNotOptimize(sum);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// The four secondary indexes SqliteAppend/1 made (its rowid needs none).
void SqliteRebuildIndexes(benchmark::State& state) {
  sqlite3* db = OpenSqlite(false);
  for (auto _ : state) sqlite3_exec(db, "REINDEX", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

}  // namespace

// Benchmarks run in the order registered here. Argument 1 comes last, so the files left for the
// benchmarks below have the indexes. Real time includes waiting for the disk, which CPU time would
// leave out.
BENCHMARK(KvdAppend)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SqliteAppend)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(KvdRandomRead)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SqliteRandomRead)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(KvdScan)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SqliteScan)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(KvdRebuildIndexes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SqliteRebuildIndexes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::TSecondsReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios({{"KvdAppend/0", "SqliteAppend/0"}, {"KvdAppend/1", "SqliteAppend/1"},
                        {"KvdRandomRead", "SqliteRandomRead"}, {"KvdScan", "SqliteScan"},
                        {"KvdRebuildIndexes", "SqliteRebuildIndexes"}},
                       "SQLite");
  // This has to name the same folder as BenchFile, and must wait until the run is over because the
  // benchmarks share its files.
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / "ferrox-table-bench");
  benchmark::Shutdown();
  return 0;
}
