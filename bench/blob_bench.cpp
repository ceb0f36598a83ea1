// BLOB values and encrypted records side by side with SQLite in one run: 1000 values of
// 1 MiB (English-like text, random bytes) written to a table in a container file and read
// back, uncompressed and in zlib mode 1, against SQLite storing the same values as blobs
// (one transaction, prepared statements); and 100,000 records appended and read back in an
// encrypted table against the same table in clear; and a scan of 200,000 memos of 45 bytes
// in record order (512-byte blocks, as imported tables have) against SQLite's scan of the
// same rows. Rates are bytes_per_second or items_per_second; the ratios to the peer are
// printed at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/tables/korv_data_manager.h"
#include "engine/tables/korv_table_dataset.h"
#include "engine/tables/plain_table_file_store.h"
#include "engine/tables/testing/compression_samples.h"
#include "platform/system/little_endian.h"
#include "storage/files/pfs_manager.h"

namespace {

using namespace ferrox;

// Each benchmark builds its data afresh, takes its own times and hands them to the library as
// manual time. The table side goes through TKvdTable, constructed once to create and fill a table
// and once more to read it, so reading starts from a newly opened container; the SQLite side
// closes and reopens its database likewise. Where the two are compared, both take their values
// from the same generators, and each benchmark checks what comes back. The seconds go into the
// shared map gSeconds under composed names, and PrintRatios rebuilds those names after the run to
// divide one by the other.
constexpr int32_t kValues = 1000;
// One value is exactly 1 MiB, and the counters rely on it: kValues / seconds is reported as MiB/s
// with no further factor, so another size would have to enter those formulas too.
constexpr size_t kValueSize = 1 << 20;
constexpr int32_t kRecords = 100000;
constexpr int32_t kMemos = 200000;
constexpr size_t kMemoSize = 45;

std::string BenchFile(const std::string& name) { return bench::BenchFile("ferrox-blob-bench", name); }


// The value number in the first bytes makes every value differ.
const TBytes& Sample(bool text) {
  // Both samples are made on the first call, whichever kind is asked for, and live until the
  // program ends. Callers get a reference to the shared bytes, so a varied value has to start from
  // a copy, as in Value.
  static const TBytes sampleText = testing::SampleText(kValueSize, 11);
  static const TBytes sampleRandom = testing::SampleRandom(kValueSize, 12);
  return text ? sampleText : sampleRandom;
}

TBytes Value(bool text, int32_t i) {
  // The copy leaves the shared sample untouched. Its first four bytes then become i, so values 0
  // and 1 differ there while the other 1,048,572 bytes are the same. The write loops of the table
  // and of SQLite both call this inside their timed part, which puts the same copying cost on
  // each.
  TBytes value = Sample(text);
  std::memcpy(value.data(), &i, sizeof i);
  return value;
}

// A table "T" in a container file, created anew or opened again.
struct TKvdTable {
  // Members are destroyed in reverse order: Table goes before the Store it was given, and Store
  // before PFS, which supplied the file system Store works on. Moving PFS below them would break
  // that.
  TPFSManager PFS;
  std::unique_ptr<TPlainTableFileStore> Store;
  std::unique_ptr<TKorvDataManager> Table;
  bench::TBenchDataset Dataset;

  // With create set, the constructor replaces the container, makes the table in it and then opens
  // that table exactly as it does with create off. The compression argument is used only when
  // creating; the password and the block size reach the dataset on both paths. A step that fails
  // throws, so a finished object has its table open.
  TKvdTable(bool create, const TFieldDefs& fields, uint8_t compression, const std::string& password,
            int32_t blobBlockSize = 4096) {
    const std::string path = BenchFile("blob.kvd");
    // Removing the old file first lets the new container start empty, so a file size taken later
    // holds nothing of an earlier run.
    if (create) std::filesystem::remove(path);
    if (create && !PFS.CreateContainer(path, "", dfmLarge, false)) throw Exception("no container");
    bool readOnly = false;
    TAbstractPlainFileSystem* files = PFS.GetPFSHandle(path, "", dfmLarge, false, readOnly, fsmContainer);
    if (files == nullptr) throw Exception("cannot open the container");
    Store = std::make_unique<TPlainTableFileStore>(*files);
    if (create) {
      // This manager lives only inside the block: it is told compression and encryption before
      // CreateTable, and it is gone before the manager below opens the same table.
      TKorvDataManager creator("T", Store.get(), nullptr);
      creator.SetCompressionLevel(compression);
      creator.SetEncrypted(!password.empty());
      creator.CreateTable(fields, TIndexDefs(), -1, false);
    }
    // The settings must be in the dataset before ConnectDataset receives its address. An empty
    // password makes Encrypted() answer false, in step with the SetEncrypted call above.
    Dataset.FPassword = password;
    Dataset.FBlobBlockSize = blobBlockSize;
    Table = std::make_unique<TKorvDataManager>("T", Store.get(), nullptr);
    if (Table->ConnectDataset(&Dataset) != orOpened) throw Exception(Table->LastOpenError());
  }
};

TFieldDefs BlobFields() {
  TFieldDefs fields;
  fields.Add("Number", ftInteger);
  fields.Add("Data", ftBlob);
  return fields;
}

// Seconds by name, such as "kvd text mode 0 write" or "sqlite text write". The benchmarks and
// PrintRatios compose these names separately, so a change of wording on one side makes the ratio
// vanish from the output without an error.
std::map<std::string, double> gSeconds;

// steady_clock is not moved by a change of the system time, so the difference is a true duration,
// returned in fractional seconds.
double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Arguments: text (1) or random (0), compression mode.
void KvdBlobWriteRead(benchmark::State& state) {
  const bool text = state.range(0) != 0;
  const uint8_t mode = uint8_t(state.range(1));
  for (auto _ : state) {
    // The inner block ends the table's life before the clock is read, so creating the container,
    // writing the values and closing all count as writing.
    auto start = std::chrono::steady_clock::now();
    {
      TKvdTable table(true, BlobFields(), mode, "");
      const TRecordLayout& layout = table.Table->Layout();
      std::vector<uint8_t> record(size_t(layout.RecordSize));
      for (int32_t i = 0; i < kValues; ++i) {
        // Each round keeps one order: a BLOB record is added, the data record is appended, and
        // only then is the value written for that record. InitRecord takes i + 1 while the BLOB
        // calls take i, so the first round uses 1 and 0.
        table.Table->kwAddBLOBRecord();
        layout.InitRecord(record.data(), i + 1);
        table.Table->AppendRecord(record.data(), -1);
        const TBytes value = Value(text, i);
        TMemoryStream stream;
        stream.WriteBuffer(value.data(), int64_t(value.size()));
        table.Table->kwWriteBLOBValue(&stream, 1, i);
      }
    }
    const double write = Seconds(start);
    start = std::chrono::steady_clock::now();
    size_t total = 0;
    {
      // New objects open the container again, so the time to open counts as reading and nothing
      // the writing table held in its own memory can help.
      TKvdTable table(false, BlobFields(), mode, "");
      TMemoryStream stream;
      for (int32_t i = 0; i < kValues; ++i) {
        table.Table->kwReadBLOBValue(&stream, 1, i);
        total += size_t(stream.Size());
      }
    }
    const double read = Seconds(start);
    // The total length is compared, not the content: 1000 values of 1,048,576 bytes must add up to
    // 1,048,576,000.
    if (total != size_t(kValues) * kValueSize) state.SkipWithError("values came back short");
    // The library sees only this sum of both phases; the counters tell them apart. A phase of 4
    // seconds for the 1000 values shows as 250 MiB/s.
    state.SetIterationTime(write + read);
    state.counters["write_MiB/s"] = kValues / write;
    state.counters["read_MiB/s"] = kValues / read;
    gSeconds[std::string("kvd ") + (text ? "text" : "random") + " mode " + std::to_string(mode) + " write"] = write;
    gSeconds[std::string("kvd ") + (text ? "text" : "random") + " mode " + std::to_string(mode) + " read"] = read;
  }
  // The container of the last iteration is still on disk here, because only the next creation or
  // the end of main removes it. Comparing the figure between modes 0 and 1 shows what compression
  // saved.
  state.counters["file_MiB"] = double(std::filesystem::file_size(BenchFile("blob.kvd"))) / (1 << 20);
}

// The counterpart of KvdBlobWriteRead with the same values and the same two phases: writing ends
// with the database closed, and reading begins by opening it again. It takes no mode, so both
// table modes are compared with this one result.
void SqliteBlobWriteRead(benchmark::State& state) {
  const bool text = state.range(0) != 0;
  for (auto _ : state) {
    const std::string path = BenchFile("blob.sqlite");
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    auto start = std::chrono::steady_clock::now();
    sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, data BLOB); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &insert, nullptr);
    for (int32_t i = 0; i < kValues; ++i) {
      const TBytes value = Value(text, i);
      sqlite3_bind_int(insert, 1, i);
      // SQLITE_TRANSIENT makes SQLite take its own copy, so value may go out of scope while the
      // statement still has it bound.
      sqlite3_bind_blob(insert, 2, value.data(), int(value.size()), SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    // Each statement is finalized before its connection is closed, since sqlite3_close refuses
    // while one is outstanding.
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const double write = Seconds(start);
    start = std::chrono::steady_clock::now();
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT data FROM t WHERE id = ?", -1, &select, nullptr);
    size_t total = 0;
    TBytes copy;
    for (int32_t i = 0; i < kValues; ++i) {
      sqlite3_bind_int(select, 1, i);
      if (sqlite3_step(select) == SQLITE_ROW) {
        // The pointer belongs to SQLite and ends with the next step, reset or finalize, so the
        // bytes are copied out before the reset below. The copy also stands against the stream
        // that the table side fills.
        const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(select, 0));
        copy.assign(bytes, bytes + sqlite3_column_bytes(select, 0));
        total += copy.size();
      }
      sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    const double read = Seconds(start);
    if (total != size_t(kValues) * kValueSize) state.SkipWithError("values came back short");
    state.SetIterationTime(write + read);
    state.counters["write_MiB/s"] = kValues / write;
    state.counters["read_MiB/s"] = kValues / read;
    gSeconds[std::string("sqlite ") + (text ? "text" : "random") + " write"] = write;
    gSeconds[std::string("sqlite ") + (text ? "text" : "random") + " read"] = read;
    std::filesystem::remove(path);
  }
}

TFieldDefs RecordFields() {
  TFieldDefs fields;
  fields.Add("Number", ftInteger);
  fields.Add("Name", ftString, 40);
  fields.Add("Amount", ftFloat);
  return fields;
}

// Argument: encrypted (1) or in clear (0).
void KvdRecordsWriteRead(benchmark::State& state) {
  // The password alone picks the variant: TKvdTable encrypts when it is not empty, and the names
  // stored in gSeconds come from the same test.
  const std::string password = state.range(0) != 0 ? "a table password" : "";
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    {
      TKvdTable table(true, RecordFields(), 0, password);
      const TRecordLayout& layout = table.Table->Layout();
      std::vector<uint8_t> record(size_t(layout.RecordSize));
      for (int32_t i = 0; i < kRecords; ++i) {
        // One buffer serves all records, so InitRecord has to run before the fields are set;
        // called later it could overwrite them. The values then go to the offsets the layout
        // gives.
        layout.InitRecord(record.data(), i + 1);
        PutI32LE(record.data() + layout.FieldOffsets[0], i);
        // The limit of 40 counts the closing zero; the longest name, "name 99999", needs 11 bytes.
        std::snprintf(reinterpret_cast<char*>(record.data() + layout.FieldOffsets[1]), 40, "name %d", i);
        PutDoubleLE(record.data() + layout.FieldOffsets[2], i * 0.5);
        table.Table->AppendRecord(record.data(), -1);
      }
    }
    const double write = Seconds(start);
    start = std::chrono::steady_clock::now();
    // The sum needs 64 bits: the numbers 0 to 99,999 add up to 4,999,950,000, more than an int32_t
    // holds. The check below widens kRecords before multiplying for the same reason.
    int64_t sum = 0;
    {
      TKvdTable table(false, RecordFields(), 0, password);
      for (int32_t i = 0; i < kRecords; ++i) sum += GetI32LE(table.Table->GetRecordPtr(i));
    }
    const double read = Seconds(start);
    if (sum != int64_t(kRecords) * (kRecords - 1) / 2) state.SkipWithError("records came back wrong");
    state.SetIterationTime(write + read);
    state.counters["write_records/s"] = kRecords / write;
    state.counters["read_records/s"] = kRecords / read;
    const std::string name = password.empty() ? "records clear" : "records encrypted";
    gSeconds[name + " write"] = write;
    gSeconds[name + " read"] = read;
  }
}

// A memo of kMemoSize letters that differs from its neighbours.
std::string Memo(int32_t i) {
  std::string memo(kMemoSize, 'a');
  // Each step of i moves the start of the alphabet by 7 letters: memo 0 begins "abc", memo 1
  // begins "hij". The pattern returns after 26 memos, as 26 * 7 is a multiple of 26, so memo 26
  // equals memo 0.
  for (size_t k = 0; k < kMemoSize; ++k) memo[k] = char('a' + (i * 7 + int32_t(k)) % 26);
  return memo;
}

TFieldDefs MemoFields() {
  TFieldDefs fields;
  fields.Add("Number", ftInteger);
  fields.Add("Note", ftMemo);
  return fields;
}

// Filling the table is left out of the time; the clock starts just before the table is opened
// again for the scan. Both openings pass the 512-byte block size.
void KvdMemoScan(benchmark::State& state) {
  for (auto _ : state) {
    {
      TKvdTable table(true, MemoFields(), 0, "", 512);
      const TRecordLayout& layout = table.Table->Layout();
      std::vector<uint8_t> record(size_t(layout.RecordSize));
      TMemoryStream stream;
      for (int32_t i = 0; i < kMemos; ++i) {
        table.Table->kwAddBLOBRecord();
        layout.InitRecord(record.data(), i + 1);
        table.Table->AppendRecord(record.data(), -1);
        const std::string memo = Memo(i);
        // The stream is reused for all memos, so it is emptied first and nothing of the previous
        // memo stays in it.
        stream.SetSize(0);
        stream.WriteBuffer(memo.data(), int64_t(memo.size()));
        table.Table->kwWriteBLOBValue(&stream, 1, i);
      }
    }
    const auto start = std::chrono::steady_clock::now();
    size_t matching = 0;
    {
      TKvdTable table(false, MemoFields(), 0, "", 512);
      TMemoryStream stream;
      std::string memo(kMemoSize, ' ');
      for (int32_t i = 0; i < kMemos; ++i) {
        table.Table->kwReadBLOBValue(&stream, 1, i);
        // A memo of another length is passed over uncounted, which leaves matching below kMemos
        // and brings up the error after the loop.
        if (stream.Size() != int64_t(kMemoSize)) continue;
        stream.ReadBuffer(memo.data(), int64_t(kMemoSize));
        // The comparison adds 0 or 1. Building the expected memo is part of the timed loop here
        // and in SqliteMemoScan alike.
        matching += memo == Memo(i);
      }
    }
    const double read = Seconds(start);
    if (matching != size_t(kMemos)) state.SkipWithError("memos came back wrong");
    state.SetIterationTime(read);
    state.counters["read_memos/s"] = kMemos / read;
    gSeconds["kvd memo scan"] = read;
  }
}

void SqliteMemoScan(benchmark::State& state) {
  for (auto _ : state) {
    const std::string path = BenchFile("memo.sqlite");
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, note TEXT); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &insert, nullptr);
    for (int32_t i = 0; i < kMemos; ++i) {
      const std::string memo = Memo(i);
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_text(insert, 2, memo.data(), int(memo.size()), SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const auto start = std::chrono::steady_clock::now();
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* select = nullptr;
    // An INTEGER PRIMARY KEY is SQLite's own row key, so this order follows the table itself
    // without a sort, as the other side follows record numbers.
    sqlite3_prepare_v2(db, "SELECT id, note FROM t ORDER BY id", -1, &select, nullptr);
    size_t matching = 0;
    std::string memo;
    while (sqlite3_step(select) == SQLITE_ROW) {
      // The text is asked for before its length, and both are used before the next step, which
      // ends the pointer's life.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
      memo.assign(text, size_t(sqlite3_column_bytes(select, 1)));
      matching += memo == Memo(sqlite3_column_int(select, 0));
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    const double read = Seconds(start);
    if (matching != size_t(kMemos)) state.SkipWithError("memos came back wrong");
    state.SetIterationTime(read);
    state.counters["read_memos/s"] = kMemos / read;
    gSeconds["sqlite memo scan"] = read;
    std::filesystem::remove(path);
  }
}

// A table time of 3 seconds against 2 for SQLite prints as 1.50. A pair prints only when both
// sides have run, so a filtered run shows fewer lines; count is asked first because operator[]
// would add a missing name with 0 seconds.
void PrintRatios() {
  std::printf("\nratios (time of ours / time of the peer; below 1 is faster):\n");
  for (const char* kind : {"text", "random"})
    for (const char* step : {"write", "read"})
      for (const char* mode : {"0", "1"}) {
        const std::string ours = std::string("kvd ") + kind + " mode " + mode + " " + step;
        const std::string peer = std::string("sqlite ") + kind + " " + step;
        if (gSeconds.count(ours) && gSeconds.count(peer))
          std::printf("  BLOB %-6s %-5s mode %s vs SQLite: %.2f\n", kind, step, mode,
                      gSeconds[ours] / gSeconds[peer]);
      }
  for (const char* step : {"write", "read"}) {
    const std::string encrypted = std::string("records encrypted ") + step;
    const std::string clear = std::string("records clear ") + step;
    if (gSeconds.count(encrypted) && gSeconds.count(clear))
      std::printf("  records %-5s encrypted vs clear: %.2f\n", step, gSeconds[encrypted] / gSeconds[clear]);
  }
  if (gSeconds.count("kvd memo scan") && gSeconds.count("sqlite memo scan"))
    std::printf("  memo scan vs SQLite: %.2f\n", gSeconds["kvd memo scan"] / gSeconds["sqlite memo scan"]);
}

}  // namespace

// The first argument picks text or random, the second the compression mode. UseManualTime is what
// makes SetIterationTime count, and Iterations(1) stops the library from repeating the whole set
// of values to reach its minimum time.
BENCHMARK(KvdBlobWriteRead)->Args({1, 0})->Args({1, 1})->Args({0, 0})->Args({0, 1})
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteBlobWriteRead)->Arg(1)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(KvdRecordsWriteRead)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(KvdMemoScan)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteMemoScan)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  PrintRatios();
  // The folder name has to match the one in BenchFile above. It goes last because the containers
  // stay in it between benchmarks.
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / "ferrox-blob-bench");
  benchmark::Shutdown();
  return 0;
}
