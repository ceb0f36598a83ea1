// TKorvDataset::ExportTable: a whole stored table into a foreign table that the caller
// creates from the definitions filled here. A shown record id comes first in the foreign
// table; automatic indexes stay behind; every record is copied through the accessors.
#include <string>
#include <utility>
#include <vector>

#include "engine/dataset/field_value_copy.h"
#include "engine/dataset/korv_dataset.h"
#include "platform/data/blob_field.h"
#include "platform/data/data_source.h"
#include "platform/system/exception.h"

namespace ferrox {
namespace {

bool IsBlobKind(TFieldType type) {
  return type == ftBlob || type == ftMemo || type == ftGraphic || type == ftFmtMemo;
}

// The field definitions of the foreign table. A shown record id is the table's last
// field; it comes first, as the table's key. A table without one keeps its own order: its
// last field is an ordinary column (a memo, say) that has no business leading the table.
void FillForeignFieldDefs(const TFieldDefs& own, TFieldDefs& foreign) {
  if (own.Count() == 0) return;
  const TFieldDef& last = own[own.Count() - 1];
  const bool recordIdLast = last.DataType == ftAutoInc;
  if (recordIdLast) foreign.Add(last.Name, last.DataType, last.Size, last.Required);
  for (int i = 0; i < own.Count() - (recordIdLast ? 1 : 0); ++i)
    foreign.Add(own[i].Name, own[i].DataType, own[i].Size, own[i].Required);
}

void FillForeignIndexDefs(const TIndexDefs& own, TIndexDefs& foreign, bool defaultTableType) {
  foreign.Clear();
  for (const TIndexDef& index : own) {
    if (index.Name.rfind('@', 0) == 0) continue;  // the engine's automatic indexes
    std::string name = index.Name;
    const bool oneField = index.Fields.find_first_of(",;") == std::string::npos;
    if (defaultTableType && !index.HasOption(ixCaseInsensitive) && oneField) name = index.Fields;
    if (defaultTableType && index.HasOption(ixPrimary)) name.clear();
    TIndexDef& added = foreign.Add(name, index.Fields, index.Options);
    added.DescFields = index.DescFields;
    added.CaseInsFields = index.CaseInsFields;
    added.Options = index.Options;
  }
}

void CopyEngineValue(TField& source, TField& target) {
  if (CopyScalarFieldValue(source, target)) return;
  switch (target.DataType()) {
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: {
      std::unique_ptr<TStream> stream = source.DataSet()->CreateBlobStream(&source, bmRead);
      if (stream != nullptr) dynamic_cast<TBlobField&>(target).LoadFromStream(*stream);
      break;
    }
    default:  // the foreign table numbers its own auto-increment fields
      break;
  }
}

// Each engine data field with the foreign field its values go to, found once for all
// records: matching by name folds case, which is too dear to do for every value.
std::vector<std::pair<TField*, TField*>> ExportFieldPairs(TDataSet& own, TDataSet& foreign) {
  std::vector<std::pair<TField*, TField*>> pairs;
  for (int i = 0; i < own.FieldCount(); ++i) {
    TField* source = own.Fields()[i];
    if (source->FieldKind() != fkData) continue;
    TField* target = foreign.FindField(source->FieldName());
    if (target == nullptr || foreign.FieldDefs().Find(source->FieldName()) == nullptr) continue;
    if (IsBlobKind(target->DataType()) && !target->IsBlob()) continue;
    pairs.emplace_back(source, target);
  }
  return pairs;
}

}  // namespace

bool TKorvDataset::ExportTable(TDataSource* dataSource, TIndexDefs* indexDefs,
                               const std::function<void()>& createProc, std::string& log,
                               bool defaultTableType) {
  TOperationScope operation(*this);
  const bool wasActive = Active();
  if (!wasActive) Open();
  bool result = true;
  try {
    log.clear();
    if (dataSource == nullptr)
      throw Exception("Error in TKorvDataset.ExportTable - dataSource 0 pointer.");
    if (dataSource->DataSet() == nullptr)
      throw Exception("Error in TKorvDataset.ExportTable - dataSet 0 pointer.");
    TDataSet& foreign = *dataSource->DataSet();
    foreign.Close();
    foreign.FieldDefs().Clear();
    FillForeignFieldDefs(FieldDefs(), foreign.FieldDefs());
    if (indexDefs != nullptr) FillForeignIndexDefs(IndexDefs(), *indexDefs, defaultTableType);
    bool ready = true;
    try {
      if (createProc) createProc();
    } catch (const std::exception&) {
      log += "\r\nTable cannot be created!";
      ready = false;
    }
    if (ready) {
      try {
        foreign.Open();
      } catch (const std::exception&) {
        log += "\r\nTable cannot be opened!";
        ready = false;
      }
    }
    result = ready && ExportRecords(foreign, log);
  } catch (...) {
    if (!wasActive) Close();
    throw;
  }
  if (!wasActive) Close();
  ReportProgress(100);
  return result;
}

bool TKorvDataset::ExportRecords(TDataSet& foreign, std::string& log) {
  bool result = true;
  const std::vector<std::pair<TField*, TField*>> pairs = ExportFieldPairs(*this, foreign);
  First();
  StartProgress(kwppExport, RecordCount());
  for (; !Eof(); Next()) {
    try {
      ReportProgress(FPercentDone);
      foreign.Append();
      for (const auto& [source, target] : pairs)
        if (!source->IsNull()) CopyEngineValue(*source, *target);
      foreign.Post();
      FPercentDone += 100 / FPercentTotal;
    } catch (const std::exception&) {
      result = false;
      log += "Insert records error, record number = !" + std::to_string(foreign.RecNo()) + "\r\n";
      // The failed record is dropped, so that the next Append does not post it again.
      try {
        foreign.Cancel();
      } catch (const std::exception&) {
      }
    }
  }
  return result;
}

}  // namespace ferrox
