// Fuzz target of the condition language: the input is a filter text, parsed against a
// small stored table with a string, number, Boolean, float, wide string and date column
// (two of them indexed). A text that parses is evaluated over the table and record by
// record; the two answers must agree. Bad text must end in an Exception, never a crash.
// fuzz/filter.dict holds the language's words for a run: filter_fuzzer -dict=fuzz/filter.dict.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/database/korv_engine.h"
#include "engine/dataset/korv_dataset.h"
#include "engine/dataset/search_parser.h"
#include "engine/tables/korv_data_manager.h"
#include "platform/system/exception.h"

namespace {

using namespace ferrox;

// The engine, a temporary folder and the open table, made on the first input.
struct TFilterFuzzTable {
  TFilterFuzzTable() {
    char folder[] = "/tmp/ferrox_filter_fuzz_XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    FFolder = folder;
    FTable = std::make_unique<TKorvTable>(nullptr);
    FTable->SetDatabaseFileName(FFolder + "/fuzz.kvd");
    FTable->SetTableName("T");
    FTable->FieldDefs().Add("Name", ftString, 12);
    FTable->FieldDefs().Add("Age", ftInteger);
    FTable->FieldDefs().Add("Flag", ftBoolean);
    FTable->FieldDefs().Add("Price", ftFloat);
    FTable->FieldDefs().Add("Wide", ftWideString, 12);
    FTable->FieldDefs().Add("Day", ftDate);
    FTable->FieldDefs().Add("Id", ftAutoInc);
    FTable->IndexDefs().Add("ByName", "Name", 0);
    FTable->IndexDefs().Add("ByAge", "Age", 0);
    FTable->CreateTable();
    FTable->Open();
    const char* names[] = {"Ab", "abc", "", "x%y", "A_c", "Abcdef"};
    for (int i = 0; i < 6; ++i) {
      FTable->Append();
      FTable->FieldByName("Name").SetAsString(names[i]);
      if (i != 2) FTable->FieldByName("Age").SetAsInteger(i * 10 - 5);
      FTable->FieldByName("Flag").SetAsBoolean(i % 2 == 0);
      FTable->FieldByName("Price").SetAsFloat(i * 1.5);
      FTable->FieldByName("Wide").SetAsString(names[5 - i]);
      if (i != 4) FTable->FieldByName("Day").SetAsDateTime(40000 + i);
      FTable->Post();
    }
  }
  ~TFilterFuzzTable() {
    FTable.reset();
    std::error_code error;
    std::filesystem::remove_all(FFolder, error);
  }

  TKorvEngine FEngine;
  std::string FFolder;
  std::unique_ptr<TKorvTable> FTable;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TFilterFuzzTable fixture;
  TKorvDataManager& table = *fixture.FTable->DataManager();
  TSearchParser parser;
  parser.SetTable(&table);
  parser.SetOptions(size > 0 ? TFilterOptions(data[0] & 3) : 0);
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    parser.SetExpression(text);
    if (parser.Count() == 0) return 0;
    const TBitsArray marks = parser.Parse();
    for (int32_t recNo = 0; recNo < table.RecordCount(); ++recNo)
      if ((marks[size_t(recNo)] != 0) != parser.MatchRecord(table.GetRecordPtr(recNo))) std::abort();
  } catch (const Exception&) {
  }
  return 0;
}
