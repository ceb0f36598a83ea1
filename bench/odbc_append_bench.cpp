// Appending the rows of a CSV file (the six columns of the table engine's benchmark:
// integer, two strings of 30, float, date, date-time) to a new table of an ODBC alias
// through the foreign table, as an export does: Append, the field setters, Post. The
// alias and the file come from FERROX_BENCH_ALIAS and FERROX_BENCH_CSV; odbc_compare.sh
// sets them and runs the peers (sqlite3 .import, PostgreSQL's COPY) on the same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "foreign/foreign_table.h"
#include "foreign/odbc/odbc_driver.h"
#include "platform/system/date_time.h"

namespace {

using namespace ferrox;

// The cells of one line of the generated file (no quoting: its text holds no commas).
std::vector<std::string> SplitLine(const std::string& line) {
  std::vector<std::string> cells;
  size_t start = 0;
  for (;;) {
    size_t comma = line.find(',', start);
    cells.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return cells;
    start = comma + 1;
  }
}

TDateTime ParseStamp(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%d", &year, &month, &day, &hour, &minute, &second,
              &msec);
  return EncodeDateTime(year, month, day, hour, minute, second, msec);
}

void BM_AppendCsvThroughTheForeignTable(benchmark::State& state) {
  const char* alias = std::getenv("FERROX_BENCH_ALIAS");
  const char* csv = std::getenv("FERROX_BENCH_CSV");
  if (alias == nullptr || csv == nullptr) {
    state.SkipWithError("set FERROX_BENCH_ALIAS and FERROX_BENCH_CSV (see odbc_compare.sh)");
    return;
  }
  int64_t rows = 0;
  for (auto _ : state) {
    TForeignSession session;
    session.AddDriver(std::make_unique<TOdbcDriver>());
    TForeignTable table(nullptr, &session);
    table.SetDatabaseName(alias);
    table.SetTableName("bench_ferrox");
    if (table.Exists()) table.DeleteTable();
    table.FieldDefs().Add("id", ftInteger);
    table.FieldDefs().Add("name", ftString, 30);
    table.FieldDefs().Add("city", ftString, 30);
    table.FieldDefs().Add("amount", ftFloat);
    table.FieldDefs().Add("day", ftDate);
    table.FieldDefs().Add("stamp", ftDateTime);
    table.CreateTable();
    table.Open();
    TField& id = table.FieldByName("id");
    TField& name = table.FieldByName("name");
    TField& city = table.FieldByName("city");
    TField& amount = table.FieldByName("amount");
    TField& day = table.FieldByName("day");
    TField& stamp = table.FieldByName("stamp");
    std::ifstream file(csv);
    std::string line;
    rows = 0;
    while (std::getline(file, line)) {
      std::vector<std::string> cells = SplitLine(line);
      if (cells.size() != 6) continue;
      table.Append();
      id.SetAsInteger(std::stoi(cells[0]));
      name.SetAsString(cells[1]);
      city.SetAsString(cells[2]);
      amount.SetAsFloat(std::stod(cells[3]));
      day.SetAsDateTime(ParseStamp(cells[4] + " 00:00:00.0"));
      stamp.SetAsDateTime(ParseStamp(cells[5]));
      table.Post();
      ++rows;
    }
    table.Close();  // sends the last array and commits
  }
  state.counters["rows"] = double(rows);
  state.counters["rows_per_s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_AppendCsvThroughTheForeignTable)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
