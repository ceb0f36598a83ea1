// Filters and searches of the table dataset against SQLite on the same 1,000,000 rows: an
// equality filter on an indexed column, a range filter and a LIKE '%x%' filter on columns
// without an index, Locate of 100,000 random keys through an index, Lookup on a column
// whose only index is case-insensitive, and the case-insensitive Locate that index serves;
// FindKey of the Locate keys through the selected index, and a range holding the records
// of the equality filter.
// SQLite runs each query on a copy with an index on every searched column and on one
// without indexes; the ratios are printed at the end. Run by hand:
//   build/release/bench/search_bench [--benchmark_filter=REGEX]
// FERROX_SEARCH_BENCH_ROWS=N makes the table N rows (the searches a tenth of that, at most
// 100,000), small enough for callgrind; the figures are of the default 1,000,000.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/bench_support.h"
#include "engine/database/korv_engine.h"
#include "engine/dataset/korv_dataset.h"

namespace {

using namespace ferrox;

int32_t RowsFromEnvironment() {
  const char* rows = std::getenv("FERROX_SEARCH_BENCH_ROWS");
  return rows == nullptr ? 1000000 : std::max(1000, std::atoi(rows));
}
const int32_t kRecords = RowsFromEnvironment();
const int32_t kLocates = std::min(100000, kRecords / 10);
constexpr int32_t kScanningLookups = 10;  // each one reads the whole table
constexpr int32_t kGroups = 1000;         // the equality filter keeps one in kGroups

// One folder per run, so that runs side by side (another helper's, a profiler's) do not
// remove each other's tables.
const std::string kFolder = "ferrox-search-bench-" + std::to_string(getpid());
constexpr char kEqualityFilter[] = "Grp = 417";
constexpr char kRangeFilter[] = "Amount >= 500 and Amount < 510";
constexpr char kLikeFilter[] = "Name like '%xyz%'";

struct TRow {
  int32_t Key;        // a permutation of 1..kRecords, indexed
  int32_t Grp;        // 0..kGroups-1, indexed
  double Amount;      // uniform in [0, 1000), no index
  std::string Name;   // 12 random lower-case letters, no index
  std::string Word;   // 10 random letters of both cases, case-insensitive index only
};

std::string RandomLetters(std::mt19937& random, int count, bool mixedCase) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const char letter = char('a' + random() % 26);
    text += mixedCase && random() % 2 == 0 ? char(std::toupper(letter)) : letter;
  }
  return text;
}

const std::vector<TRow>& Rows() {
  static const std::vector<TRow> rows = [] {
    std::mt19937 random(15);
    std::vector<int32_t> keys(kRecords);
    for (int32_t i = 0; i < kRecords; ++i) keys[size_t(i)] = i + 1;
    std::shuffle(keys.begin(), keys.end(), random);
    std::uniform_real_distribution<double> amount(0, 1000);
    std::vector<TRow> made(kRecords);
    for (int32_t i = 0; i < kRecords; ++i)
      made[size_t(i)] = {keys[size_t(i)], int32_t(random() % kGroups), amount(random),
                         RandomLetters(random, 12, false), RandomLetters(random, 10, true)};
    return made;
  }();
  return rows;
}

// The rows whose keys the searches ask for, drawn at random (with repeats).
std::vector<const TRow*> SearchedRows(int32_t count) {
  std::mt19937 random(16);
  std::vector<const TRow*> picked;
  for (int32_t i = 0; i < count; ++i) picked.push_back(&Rows()[random() % kRecords]);
  return picked;
}

// How many rows each filter must keep, counted on the rows themselves.
int64_t ExpectedCount(const char* filter) {
  int64_t count = 0;
  for (const TRow& row : Rows()) {
    if (filter == kEqualityFilter) count += row.Grp == 417;
    else if (filter == kRangeFilter) count += row.Amount >= 500 && row.Amount < 510;
    else count += row.Name.find("xyz") != std::string::npos;
  }
  return count;
}

// ---- the KVD side: one table in a container, open for the whole run -------------------

struct TKvdSide {
  TKorvEngine Engine;
  std::unique_ptr<TKorvTable> Table;
};
std::unique_ptr<TKvdSide> gKvd;

TKorvTable& KvdTable() {
  if (gKvd) return *gKvd->Table;
  gKvd = std::make_unique<TKvdSide>();
  const std::string file = bench::BenchFile(kFolder, "search.kvd");
  std::filesystem::remove(file);
  auto table = std::make_unique<TKorvTable>(nullptr);
  table->SetDatabaseFileName(file);
  table->SetTableName("t");
  table->FieldDefs().Add("Key", ftInteger);
  table->FieldDefs().Add("Grp", ftInteger);
  table->FieldDefs().Add("Amount", ftFloat);
  table->FieldDefs().Add("Name", ftString, 16);
  table->FieldDefs().Add("Word", ftString, 16);
  // Not unique: during a run of appends the unique-key check of every Post sorts a unique
  // index other than the selected one whole, which makes this load quadratic.
  table->IndexDefs().Add("ByKey", "Key", 0);
  table->IndexDefs().Add("ByGrp", "Grp", 0);
  table->IndexDefs().Add("ByWordCI", "Word", ixCaseInsensitive);
  table->CreateTable();
  table->Open();
  TField& key = table->FieldByName("Key");
  TField& grp = table->FieldByName("Grp");
  TField& amount = table->FieldByName("Amount");
  TField& name = table->FieldByName("Name");
  TField& word = table->FieldByName("Word");
  for (const TRow& row : Rows()) {
    table->Append();
    key.SetAsInteger(row.Key);
    grp.SetAsInteger(row.Grp);
    amount.SetAsFloat(row.Amount);
    name.SetAsString(row.Name);
    word.SetAsString(row.Word);
    table->Post();
  }
  gKvd->Table = std::move(table);
  return *gKvd->Table;
}

// Walks the records the table shows, reading each one's key as a caller would.
int64_t CountShownRecords(TKorvTable& table, TField& key) {
  int64_t count = 0, sum = 0;
  for (table.First(); !table.Eof(); table.Next()) {
    sum += key.AsInteger();
    ++count;
  }
  benchmark::DoNotOptimize(sum);
  return count;
}

void KvdFilter(benchmark::State& state, const char* filter) {
  TKorvTable& table = KvdTable();
  const int64_t expected = ExpectedCount(filter);
  TField& key = table.FieldByName("Key");
  for (auto _ : state) {
    table.SetFilter(filter);
    table.SetFiltered(true);
    const int64_t count = CountShownRecords(table, key);
    state.PauseTiming();
    table.SetFiltered(false);
    state.ResumeTiming();
    if (count != expected) state.SkipWithError("the filter kept a wrong number of records");
    state.counters["records"] = double(count);
  }
}

void KvdEqualityFilter(benchmark::State& state) { KvdFilter(state, kEqualityFilter); }
void KvdRangeFilter(benchmark::State& state) { KvdFilter(state, kRangeFilter); }
void KvdLikeFilter(benchmark::State& state) { KvdFilter(state, kLikeFilter); }

// A run of appends leaves the indexes other than the current one to be built on their
// first use; SQLite built its indexes in CREATE INDEX. One search before the timing builds
// the index a case searches through.
void BuildIndexBeforeTiming(TKorvTable& table, const char* field, const TVariant& value,
                            TLocateOptions options) {
  if (!table.Locate(field, value, options)) std::fprintf(stderr, "search_bench: %s not found\n", field);
}

void KvdLocate(benchmark::State& state) {
  TKorvTable& table = KvdTable();
  const std::vector<const TRow*> searched = SearchedRows(kLocates);
  TField& amount = table.FieldByName("Amount");
  BuildIndexBeforeTiming(table, "Key", TVariant(searched[0]->Key), 0);
  for (auto _ : state) {
    double sum = 0;
    for (const TRow* row : searched) {
      if (!table.Locate("Key", TVariant(row->Key), 0)) state.SkipWithError("a key was not found");
      sum += amount.AsFloat();
    }
    benchmark::DoNotOptimize(sum);
  }
}

// Lookup compares whole and case-sensitive values, which the case-insensitive index cannot
// answer: each call walks the record list.
void KvdLookup(benchmark::State& state) {
  TKorvTable& table = KvdTable();
  const std::vector<const TRow*> searched = SearchedRows(kScanningLookups);
  for (auto _ : state) {
    for (const TRow* row : searched)
      if (table.Lookup("Word", TVariant(row->Word), "Key").AsInteger() == 0)
        state.SkipWithError("a word was not found");
  }
}

std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void KvdLocateCaseInsensitive(benchmark::State& state) {
  TKorvTable& table = KvdTable();
  const std::vector<const TRow*> searched = SearchedRows(kLocates);
  std::vector<std::string> words;
  for (const TRow* row : searched) words.push_back(Lower(row->Word));
  TField& key = table.FieldByName("Key");
  BuildIndexBeforeTiming(table, "Word", TVariant(words[0]), loCaseInsensitive);
  for (auto _ : state) {
    int64_t sum = 0;
    for (const std::string& word : words) {
      if (!table.Locate("Word", TVariant(word), loCaseInsensitive)) state.SkipWithError("a word was not found");
      sum += key.AsInteger();
    }
    benchmark::DoNotOptimize(sum);
  }
}

void KvdFindKey(benchmark::State& state) {
  TKorvTable& table = KvdTable();
  const std::vector<const TRow*> searched = SearchedRows(kLocates);
  TField& amount = table.FieldByName("Amount");
  table.SetIndexName("ByKey");
  // Run alone, the first FindKey would build the index inside the timing.
  if (!table.FindKey({TVariant(searched[0]->Key)})) std::fprintf(stderr, "search_bench: Key not found\n");
  for (auto _ : state) {
    double sum = 0;
    for (const TRow* row : searched) {
      if (!table.FindKey({TVariant(row->Key)})) state.SkipWithError("a key was not found");
      sum += amount.AsFloat();
    }
    benchmark::DoNotOptimize(sum);
  }
  table.SetIndexName("");
}

// The range is cut out of the group index's order: the same records as the equality filter.
void KvdRange(benchmark::State& state) {
  TKorvTable& table = KvdTable();
  const int64_t expected = ExpectedCount(kEqualityFilter);
  TField& key = table.FieldByName("Key");
  table.SetIndexName("ByGrp");
  for (auto _ : state) {
    table.SetRange({TVariant(int32_t(417))}, {TVariant(int32_t(417))});
    const int64_t count = CountShownRecords(table, key);
    state.PauseTiming();
    table.CancelRange();
    state.ResumeTiming();
    if (count != expected) state.SkipWithError("the range kept a wrong number of records");
    state.counters["records"] = double(count);
  }
  table.SetIndexName("");
}

// ---- the SQLite side: the same rows with and without indexes --------------------------

struct TSqliteSide {
  sqlite3* Indexed = nullptr;
  sqlite3* Plain = nullptr;
  ~TSqliteSide() {
    sqlite3_close(Indexed);
    sqlite3_close(Plain);
  }
};
std::unique_ptr<TSqliteSide> gSqlite;

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s: %s\n", sql, error);
    std::exit(1);
  }
}

sqlite3* MakeSqlite(const std::string& name, bool indexed) {
  const std::string file = bench::BenchFile(kFolder, name);
  std::filesystem::remove(file);
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  Exec(db, "CREATE TABLE t(Key INTEGER, Grp INTEGER, Amount REAL, Name TEXT, Word TEXT)");
  Exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?)", -1, &insert, nullptr);
  for (const TRow& row : Rows()) {
    sqlite3_bind_int(insert, 1, row.Key);
    sqlite3_bind_int(insert, 2, row.Grp);
    sqlite3_bind_double(insert, 3, row.Amount);
    sqlite3_bind_text(insert, 4, row.Name.c_str(), int(row.Name.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 5, row.Word.c_str(), int(row.Word.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
  if (indexed) {
    Exec(db, "CREATE INDEX ByKey ON t(Key)");
    Exec(db, "CREATE INDEX ByGrp ON t(Grp)");
    Exec(db, "CREATE INDEX ByAmount ON t(Amount)");
    Exec(db, "CREATE INDEX ByName ON t(Name)");
    Exec(db, "CREATE INDEX ByWordCI ON t(Word COLLATE NOCASE)");
  }
  // LIKE as the dataset's: case-sensitive.
  Exec(db, "PRAGMA case_sensitive_like = ON");
  Exec(db, "ANALYZE");
  return db;
}

sqlite3* Sqlite(bool indexed) {
  if (!gSqlite) {
    gSqlite = std::make_unique<TSqliteSide>();
    gSqlite->Indexed = MakeSqlite("indexed.sqlite", true);
    gSqlite->Plain = MakeSqlite("plain.sqlite", false);
  }
  return indexed ? gSqlite->Indexed : gSqlite->Plain;
}

std::string SqlCondition(const char* filter) {
  if (filter == kEqualityFilter) return "Grp = 417";
  if (filter == kRangeFilter) return "Amount >= 500 AND Amount < 510";
  return "Name LIKE '%xyz%'";
}

void SqliteFilter(benchmark::State& state, const char* filter, bool indexed) {
  sqlite3* db = Sqlite(indexed);
  const int64_t expected = ExpectedCount(filter);
  const std::string sql = "SELECT Key FROM t WHERE " + SqlCondition(filter);
  for (auto _ : state) {
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr);
    int64_t count = 0, sum = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      sum += sqlite3_column_int(select, 0);
      ++count;
    }
    sqlite3_finalize(select);
    benchmark::DoNotOptimize(sum);
    if (count != expected) state.SkipWithError("the query kept a wrong number of rows");
    state.counters["records"] = double(count);
  }
}

void SqliteIndexedEqualityFilter(benchmark::State& state) { SqliteFilter(state, kEqualityFilter, true); }
void SqlitePlainEqualityFilter(benchmark::State& state) { SqliteFilter(state, kEqualityFilter, false); }
void SqliteIndexedRangeFilter(benchmark::State& state) { SqliteFilter(state, kRangeFilter, true); }
void SqlitePlainRangeFilter(benchmark::State& state) { SqliteFilter(state, kRangeFilter, false); }
void SqliteIndexedLikeFilter(benchmark::State& state) { SqliteFilter(state, kLikeFilter, true); }
void SqlitePlainLikeFilter(benchmark::State& state) { SqliteFilter(state, kLikeFilter, false); }

enum class TSearchKey { Key, Word, LowerWord };

// Each search reads the found row's columns, as Locate fills the dataset's record buffer.
void SqliteSearch(benchmark::State& state, bool indexed, const char* sql, int32_t count,
                  TSearchKey searchKey) {
  sqlite3* db = Sqlite(indexed);
  const std::vector<const TRow*> searched = SearchedRows(count);
  std::vector<std::string> words;
  for (const TRow* row : searched) words.push_back(searchKey == TSearchKey::LowerWord ? Lower(row->Word) : row->Word);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &select, nullptr);
  for (auto _ : state) {
    double sum = 0;
    for (size_t i = 0; i < searched.size(); ++i) {
      if (searchKey == TSearchKey::Key) sqlite3_bind_int(select, 1, searched[i]->Key);
      else sqlite3_bind_text(select, 1, words[i].c_str(), int(words[i].size()), SQLITE_STATIC);
      if (sqlite3_step(select) != SQLITE_ROW) state.SkipWithError("a key was not found");
      for (int column = 0; column < 5; ++column) benchmark::DoNotOptimize(sqlite3_column_text(select, column));
      sum += sqlite3_column_double(select, 2);
      sqlite3_reset(select);
    }
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(select);
}

constexpr char kSelectByKey[] = "SELECT Key, Grp, Amount, Name, Word FROM t WHERE Key = ?";
constexpr char kSelectByWord[] = "SELECT Key, Grp, Amount, Name, Word FROM t WHERE Word = ?";
constexpr char kSelectByWordNoCase[] =
    "SELECT Key, Grp, Amount, Name, Word FROM t WHERE Word = ? COLLATE NOCASE";

void SqliteIndexedLocate(benchmark::State& state) {
  SqliteSearch(state, true, kSelectByKey, kLocates, TSearchKey::Key);
}
void SqliteIndexedLookup(benchmark::State& state) {
  SqliteSearch(state, true, kSelectByWord, kScanningLookups, TSearchKey::Word);
}
void SqlitePlainLookup(benchmark::State& state) {
  SqliteSearch(state, false, kSelectByWord, kScanningLookups, TSearchKey::Word);
}
void SqliteIndexedLocateCaseInsensitive(benchmark::State& state) {
  SqliteSearch(state, true, kSelectByWordNoCase, kLocates, TSearchKey::LowerWord);
}

}  // namespace

#define SEARCH_BENCHMARK(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()
SEARCH_BENCHMARK(KvdEqualityFilter);
SEARCH_BENCHMARK(SqliteIndexedEqualityFilter);
SEARCH_BENCHMARK(SqlitePlainEqualityFilter);
SEARCH_BENCHMARK(KvdRangeFilter);
SEARCH_BENCHMARK(SqliteIndexedRangeFilter);
SEARCH_BENCHMARK(SqlitePlainRangeFilter);
SEARCH_BENCHMARK(KvdLikeFilter);
SEARCH_BENCHMARK(SqliteIndexedLikeFilter);
SEARCH_BENCHMARK(SqlitePlainLikeFilter);
SEARCH_BENCHMARK(KvdLocate)->Iterations(2);
SEARCH_BENCHMARK(SqliteIndexedLocate)->Iterations(2);
SEARCH_BENCHMARK(KvdLookup)->Iterations(2);
SEARCH_BENCHMARK(SqliteIndexedLookup)->Iterations(2);
SEARCH_BENCHMARK(SqlitePlainLookup)->Iterations(2);
SEARCH_BENCHMARK(KvdLocateCaseInsensitive)->Iterations(2);
SEARCH_BENCHMARK(KvdFindKey)->Iterations(2);
SEARCH_BENCHMARK(KvdRange);
SEARCH_BENCHMARK(SqliteIndexedLocateCaseInsensitive)->Iterations(2);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::TSecondsReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios({{"KvdEqualityFilter", "SqliteIndexedEqualityFilter"},
                        {"KvdRangeFilter", "SqliteIndexedRangeFilter"},
                        {"KvdLikeFilter", "SqliteIndexedLikeFilter"},
                        {"KvdLocate", "SqliteIndexedLocate"},
                        {"KvdLookup", "SqliteIndexedLookup"},
                        {"KvdLocateCaseInsensitive", "SqliteIndexedLocateCaseInsensitive"},
                        {"KvdFindKey", "SqliteIndexedLocate"},
                        {"KvdRange", "SqliteIndexedEqualityFilter"}},
                       "SQLite with indexes");
  reporter.PrintRatios({{"KvdEqualityFilter", "SqlitePlainEqualityFilter"},
                        {"KvdRangeFilter", "SqlitePlainRangeFilter"},
                        {"KvdLikeFilter", "SqlitePlainLikeFilter"},
                        {"KvdLookup", "SqlitePlainLookup"}},
                       "SQLite without indexes");
  gKvd.reset();
  gSqlite.reset();
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / kFolder);
  benchmark::Shutdown();
  return 0;
}
