// TKorvDataset's master/detail link: the master fields' current values become a condition
// on the first key fields of the selected index, which restricts the record list while the
// index is the one IndexName names; the detail follows the master's moves and a new detail
// record starts with the master's key values.
#include "engine/dataset/korv_dataset.h"
#include "engine/tables/korv_data_manager.h"
#include "platform/data/data_source.h"
#include "platform/system/exception.h"
#include "engine/tables/korv_indexes.h"
#include "platform/system/text_encoding.h"

namespace ferrox {
namespace {

bool IsStringType(TFieldType type) { return type == ftString || type == ftWideString; }

// Text in single quotes, with any single quote inside doubled.
std::string SingleQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

}  // namespace

void TKorvDataset::SetMasterFields(const std::string& value) {
  TOperationScope operation(*this);
  FMasterLink.SetFieldNames(value);
}

bool TKorvDataset::IsMasterDetailActive() {
  const std::vector<TField*>& masterFields = FMasterLink.Fields();
  if (!FMasterLink.Active() || masterFields.empty()) return false;
  if (GetIndexFieldCount() < int32_t(masterFields.size())) return false;
  for (size_t i = 0; i < masterFields.size(); ++i)
    if (masterFields[i]->DataType() != GetIndexField(int32_t(i))->DataType()) return false;
  return true;
}

// A detail follows its master through IndexName, not through IndexFieldNames.
bool TKorvDataset::MasterRestrictsList() {
  return FDataManager != nullptr && IsMasterDetailActive() &&
         SameText(FDataManager->Indexes()->Header(FIndexNo).Name, FIndexName);
}

void TKorvDataset::BuildMasterFilter() {
  if (FDataManager == nullptr || GetIndexFieldCount() == 0) return;
  std::string text;
  const std::vector<TField*>& masterFields = FMasterLink.Fields();
  for (size_t i = 0; i < masterFields.size(); ++i) {
    TField* detailField = GetIndexField(int32_t(i));
    TField* masterField = masterFields[i];
    std::string value = masterField->AsString();
    // A date or time shows with separators that the condition grammar reads as operators
    // ("03/05/2024" as a division): it is quoted as strings are, and read by the field's type.
    const TFieldType type = detailField->DataType();
    if (IsStringType(type) || type == ftDate || type == ftTime || type == ftDateTime)
      value = SingleQuoted(value);
    const std::string name = "[" + detailField->FieldName() + "]";
    if (i > 0) text += " and ";
    if (!masterField->IsNull() && !value.empty() && value != "''") text += "(" + name + " = " + value + ")";
    else text += i == 0 ? "(" + name + " IS NULL )" : "(" + name + " IS NULL)";
  }
  FMasterParser.SetTable(FDataManager);
  FMasterParser.SetOptions(0);
  FMasterParser.SetExpression(text);
}

void TKorvDataset::MasterChanged() {
  TOperationScope operation(*this);
  BuildMasterFilter();
  if (FDataManager != nullptr && Active()) {
    RereadCurrentRecord();
    Refresh();
  }
}

void TKorvDataset::MasterDisabled() {
  TOperationScope operation(*this);
  if (FDataManager == nullptr) return;
  BuildRecordList();
  if (Active()) {
    RereadCurrentRecord();
    Refresh();
  }
}

void TKorvDataset::RefreshMaster() {
  if (!FMasterLink.Active() || FMasterLink.Fields().empty()) return;
  FMasterLink.DataSet()->Refresh();
  BuildMasterFilter();
  BuildRecordList();
  if (Active()) {
    RereadCurrentRecord();
    Refresh();
  }
}

void TKorvTable::SetMasterSource(TDataSource* value) {
  TOperationScope operation(*this);
  if (IsLinkedTo(value)) throw Exception("TKorvDataSet.SetDataSource - Invalid DataSource");
  MasterLink().SetDataSource(value);
}

void TKorvTable::DoOnNewRecord() {
  // Only a usable link: master fields that do not match the index's key fields in type
  // would fail every insert.
  if (IsMasterDetailActive()) {
    const std::vector<TField*>& masterFields = MasterLink().Fields();
    for (size_t i = 0; i < masterFields.size(); ++i) SetIndexField(int32_t(i), masterFields[i]);
  }
  TKorvDataset::DoOnNewRecord();
}

}  // namespace ferrox
