// The cost of the dataset layer: 1,000,000 records of six columns (integer, two strings of
// 30, float, date, date-time) appended through TKorvTable (Append, field setters, Post) as
// an import does, without and with automatic indexes; a full scan with First/Next reading
// every field; 100,000 GotoBookmark calls at random. Each beside the same work done on the
// table's engine object directly, in the same run, with the ratios printed at the end. The
// engine side turns values into the same C++ values the fields hand over: text through the
// engine's code page both ways, dates and times decoded, NULL bits read and written.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/bench_support.h"
#include "engine/database/korv_engine.h"
#include "engine/dataset/korv_dataset.h"
#include "engine/tables/korv_data_manager.h"
#include "engine/tables/korv_table_dataset.h"
#include "engine/tables/plain_table_file_store.h"
#include "platform/system/date_time.h"
#include "platform/system/little_endian.h"
#include "platform/system/text_encoding.h"
#include "storage/files/pfs_manager.h"

namespace {

using namespace ferrox;

// DATASET_BENCH_RECORDS sets a smaller table for runs under a profiler (callgrind runs the
// million records some fifty times slower); the figures of record are taken at the default.
const int32_t kRecords = [] {
  const char* records = std::getenv("DATASET_BENCH_RECORDS");
  return records != nullptr && std::atoi(records) >= 1000 ? std::atoi(records) : 1000000;
}();
constexpr int32_t kBookmarkJumps = 100000;

std::filesystem::path BenchFolder() {
  static const std::filesystem::path folder = [] {
    // One folder per run, so that runs side by side (a profiler's and a timed one) do not
    // remove each other's tables.
    auto path = std::filesystem::temp_directory_path() /
                ("ferrox-dataset-bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

std::string Text(int32_t i, int salt) {
  std::string text = "name ";
  text += std::to_string(int64_t(i) * 7919 + salt);
  text += " of record";
  return text;
}

const TDateTime kFirstDay = EncodeDate(2000, 1, 1);

void AddFieldDefs(TFieldDefs& fields) {
  fields.Add("Number", ftInteger);
  fields.Add("First", ftString, 30);
  fields.Add("Second", ftString, 30);
  fields.Add("Amount", ftFloat);
  fields.Add("Day", ftDate);
  fields.Add("Moment", ftDateTime);
}

// ---- through the dataset ------------------------------------------------------------------

std::unique_ptr<TKorvTable> BenchTable(const std::string& file) {
  auto table = std::make_unique<TKorvTable>(nullptr);
  table->SetDatabaseFileName((BenchFolder() / file).string());
  table->SetTableName("bench");
  return table;
}

void DatasetAppend(benchmark::State& state) {
  TKorvEngine engine;
  for (auto _ : state) {
    const std::string file = "dataset" + std::to_string(state.range(0)) + ".kvd";
    auto table = BenchTable(file);
    AddFieldDefs(table->FieldDefs());
    table->SetAutoIndexes(state.range(0) != 0);
    table->CreateTable();
    table->Open();
    TField& number = table->FieldByName("Number");
    TField& first = table->FieldByName("First");
    TField& second = table->FieldByName("Second");
    TField& amount = table->FieldByName("Amount");
    TField& day = table->FieldByName("Day");
    TField& moment = table->FieldByName("Moment");
    for (int32_t i = 0; i < kRecords; ++i) {
      table->Append();
      number.SetAsInteger(i);
      first.SetAsString(Text(i, 1));
      second.SetAsString(Text(i, 2));
      amount.SetAsFloat(i * 0.25);
      day.SetAsDateTime(kFirstDay + i % 3000);
      moment.SetAsDateTime(kFirstDay + i / 86400.0);
      table->Post();
    }
    table->Close();
  }
}

void DatasetScan(benchmark::State& state) {
  TKorvEngine engine;
  for (auto _ : state) {
    auto table = BenchTable("dataset0.kvd");
    table->Open();
    double sum = 0;
    size_t characters = 0;
    std::vector<TField*> fields;
    for (int i = 0; i < table->FieldCount(); ++i) fields.push_back(table->Fields()[i]);
    for (table->First(); !table->Eof(); table->Next()) {
      sum += fields[0]->AsInteger() + fields[3]->AsFloat() + fields[4]->AsDateTime() +
             fields[5]->AsDateTime();
      characters += fields[1]->AsString().size() + fields[2]->AsString().size();
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(characters);
  }
}

void DatasetGotoBookmark(benchmark::State& state) {
  TKorvEngine engine;
  auto table = BenchTable("dataset0.kvd");
  table->Open();
  std::vector<TBookmark> marks;
  for (table->First(); !table->Eof(); table->MoveBy(kRecords / 1000)) marks.push_back(table->GetBookmark());
  std::mt19937 random(3);
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t jump = 0; jump < kBookmarkJumps; ++jump) {
      table->GotoBookmark(marks[random() % marks.size()]);
      sum += table->FieldByName("Number").AsInteger();
    }
    benchmark::DoNotOptimize(sum);
  }
}

// ---- on the engine object directly --------------------------------------------------------

struct TEngineTable {
  TPFSManager PFS;
  std::unique_ptr<TPlainTableFileStore> Store;
  std::unique_ptr<TKorvDataManager> Table;
  bench::TBenchDataset Dataset;

  TEngineTable(const std::string& file, bool create, bool indexes) {
    const std::string path = (BenchFolder() / file).string();
    Dataset.FRecordsPerPage = 1000;
    if (create && !PFS.CreateContainer(path, "", dfmNormal, false)) throw Exception("no container");
    bool readOnly = false;
    TAbstractPlainFileSystem* files = PFS.GetPFSHandle(path, "", dfmNormal, false, readOnly, fsmContainer);
    if (files == nullptr) throw Exception("cannot open the container");
    Store = std::make_unique<TPlainTableFileStore>(*files);
    if (create) {
      TFieldDefs fields;
      AddFieldDefs(fields);
      TKorvDataManager("bench", Store.get(), nullptr).CreateTable(fields, TIndexDefs(), 1000, indexes);
    }
    Table = std::make_unique<TKorvDataManager>("bench", Store.get(), nullptr);
    if (Table->ConnectDataset(&Dataset) != orOpened) throw Exception(Table->LastOpenError());
  }
  ~TEngineTable() {
    if (Table) Table->DisconnectDataset(&Dataset);
    Table.release();  // the last dataset's disconnect freed it
  }
};

// Text between UTF-8 and the engine's code page as a string field converts it: ASCII
// passes as its own bytes where the code page holds it so (the bench's text is ASCII).
bool CodePageKeepsAscii() {
  static const bool keeps = [] {
    for (int c = 0; c < 0x80; ++c)
      if (AnsiCharToUtf16(uint8_t(c), EngineCodePage()) != char16_t(c)) return false;
    return true;
  }();
  return keeps;
}
// Eight bytes at a time, as the string fields test it.
bool IsAscii(std::string_view text) {
  size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    if ((word & 0x8080808080808080u) != 0) return false;
  }
  return std::all_of(text.begin() + long(at), text.end(), [](char c) { return uint8_t(c) < 0x80; });
}
// Into a string column of 30 characters.
void PutStoredText(uint8_t* slot, const std::string& text) {
  const bool asItIs = IsAscii(text) && CodePageKeepsAscii();
  const std::string converted = asItIs ? std::string() : Utf8ToAnsi(text);
  const std::string& ansi = asItIs ? text : converted;
  std::memcpy(slot, ansi.data(), std::min<size_t>(ansi.size(), 30));
}
std::string FromStoredText(std::string_view ansi) {
  return IsAscii(ansi) && CodePageKeepsAscii() ? std::string(ansi) : AnsiToUtf8(ansi);
}

// The record bytes the dataset writes for record i: the same values in the stored forms.
void FillRecord(const TRecordLayout& layout, int32_t i, uint8_t* record, int32_t id) {
  layout.InitRecord(record, id);
  const std::vector<int32_t>& at = layout.FieldOffsets;
  PutI32LE(record + at[0], i);
  PutStoredText(record + at[1], Text(i, 1));
  PutStoredText(record + at[2], Text(i, 2));
  PutDoubleLE(record + at[3], i * 0.25);
  PutI32LE(record + at[4], DateTimeToTimeStamp(kFirstDay + i % 3000).Date);
  PutDoubleLE(record + at[5], TimeStampToMSecs(DateTimeToTimeStamp(kFirstDay + i / 86400.0)));
  for (int32_t f = 0; f < 6; ++f) layout.SetNull(record, f, false);
}

// A stored string column as the UTF-8 text a string field hands over.
std::string StoredText(const TRecordLayout& layout, const uint8_t* record, int32_t column) {
  if (layout.IsNull(record, column)) return std::string();
  const char* text = reinterpret_cast<const char*>(record + layout.FieldOffsets[size_t(column)]);
  return FromStoredText(std::string_view(text, strnlen(text, 30)));
}

void EngineAppend(benchmark::State& state) {
  TKorvEngine engine;
  for (auto _ : state) {
    TEngineTable table("engine" + std::to_string(state.range(0)) + ".kvd", true, state.range(0) != 0);
    const TRecordLayout& layout = table.Table->Layout();
    std::vector<uint8_t> record(size_t(layout.RecordSize));
    for (int32_t i = 0; i < kRecords; ++i) {
      FillRecord(layout, i, record.data(), table.Table->TableHeader().LastAutoInc + 1);
      table.Table->AppendRecord(record.data(), 0);
    }
  }
}

void EngineScan(benchmark::State& state) {
  TKorvEngine engine;
  for (auto _ : state) {
    TEngineTable table("engine0.kvd", false, false);
    const TRecordLayout& layout = table.Table->Layout();
    const std::vector<int32_t>& at = layout.FieldOffsets;
    double sum = 0;
    size_t characters = 0;
    for (int32_t recNo = 0; recNo < table.Table->RecordCount(); ++recNo) {
      const uint8_t* record = table.Table->GetRecordPtr(recNo);
      const int32_t number = layout.IsNull(record, 0) ? 0 : GetI32LE(record + at[0]);
      const std::string first = StoredText(layout, record, 1);
      const std::string second = StoredText(layout, record, 2);
      const double amount = layout.IsNull(record, 3) ? 0 : GetDoubleLE(record + at[3]);
      const TDateTime day =
          layout.IsNull(record, 4) ? 0 : TimeStampToDateTime(TTimeStamp{0, GetI32LE(record + at[4])});
      const TDateTime moment =
          layout.IsNull(record, 5) ? 0 : TimeStampToDateTime(MSecsToTimeStamp(GetDoubleLE(record + at[5])));
      sum += number + amount + day + moment;
      characters += first.size() + second.size();
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(characters);
  }
}

void EngineRandomRead(benchmark::State& state) {
  TKorvEngine engine;
  TEngineTable table("engine0.kvd", false, false);
  std::mt19937 random(3);
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t jump = 0; jump < kBookmarkJumps; ++jump) {
      const int32_t recNo = int32_t(random() % 1000) * (kRecords / 1000);
      sum += GetI32LE(table.Table->GetRecordPtr(recNo) + table.Table->Layout().FieldOffsets[0]);
    }
    benchmark::DoNotOptimize(sum);
  }
}

}  // namespace

// Each pair runs back to back, so that the machine's load changes little between them.
BENCHMARK(DatasetAppend)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EngineAppend)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DatasetAppend)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EngineAppend)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DatasetScan)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EngineScan)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DatasetGotoBookmark)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EngineRandomRead)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::TSecondsReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios({{"DatasetAppend/0", "EngineAppend/0"}, {"DatasetAppend/1", "EngineAppend/1"},
                        {"DatasetScan", "EngineScan"}, {"DatasetGotoBookmark", "EngineRandomRead"}},
                       "the engine object");
  std::filesystem::remove_all(BenchFolder());
  benchmark::Shutdown();
  return 0;
}
