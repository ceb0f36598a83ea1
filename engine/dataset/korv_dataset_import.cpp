// TKorvDataset::ImportTable: a whole foreign table into a new stored table. The field
// types are mapped to the storable ones, fields and indexes the engine cannot hold are
// left out with a log entry, and every record is copied field by field: as native bytes
// where both sides share their form, through the fields' accessors otherwise.
#include <memory>
#include <string>
#include <vector>

#include "engine/database/kw_get_data_manager.h"
#include "engine/dataset/field_value_copy.h"
#include "engine/dataset/korv_dataset.h"
#include "engine/tables/korv_data_manager.h"
#include "platform/data/blob_field.h"
#include "platform/data/data_source.h"
#include "platform/system/exception.h"
#include "platform/system/stream.h"
#include "platform/system/text_encoding.h"

namespace ferrox {
namespace {

constexpr size_t kMaxFieldNameLength = 253;

bool IsBlobKind(TFieldType type) {
  return type == ftBlob || type == ftMemo || type == ftGraphic || type == ftFmtMemo;
}

// The BLOB kinds of a foreign table, OLE objects and typed binary included.
bool IsAnyBlobKind(TFieldType type) {
  return IsBlobKind(type) || type == ftParadoxOle || type == ftDBaseOle || type == ftTypedBinary;
}

// The engine type a foreign type is imported as, and whether the foreign size is kept;
// false when the engine cannot store the type.
bool MapForeignType(TFieldType foreign, TFieldType& engine, bool& keepSize) {
  keepSize = false;
  switch (foreign) {
    case ftString:
    case ftFixedChar:
      engine = ftString;
      keepSize = true;
      return true;
    case ftWideString:
      engine = ftWideString;
      keepSize = true;
      return true;
    case ftSmallint: case ftInteger: case ftWord: case ftBoolean: case ftLargeint:
    case ftDate: case ftTime: case ftDateTime: case ftAutoInc:
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo:
      engine = foreign;
      return true;
    case ftBCD:
      engine = ftFloat;
      return true;
    case ftParadoxOle: case ftDBaseOle: case ftTypedBinary:
      engine = ftBlob;
      return true;
    case ftFloat: case ftCurrency: case ftBytes:
      engine = foreign;
      keepSize = true;
      return true;
    default:
      return false;
  }
}

std::string Lower(const std::string& text) { return Utf8LowerCase(text); }

size_t Utf8Length(const std::string& text) {
  size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

// The first count characters of UTF-8 text.
std::string Utf8Prefix(const std::string& text, size_t count) {
  size_t at = 0;
  for (size_t seen = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && seen++ == count) break;
  }
  return text.substr(0, at);
}

}  // namespace

bool IsStreamGraphic(TStream& stream) {
  stream.SetPosition(0);
  if (stream.Size() < 10) return false;
  uint8_t bytes[10] = {};
  const int64_t read = stream.Read(bytes, 10);
  stream.SetPosition(0);
  return read == 10 && bytes[0] == 0x01 && bytes[1] == 0x00 && bytes[2] == 0x00 &&
         bytes[3] == 0x01 && bytes[8] == 'B' && bytes[9] == 'M';
}

bool TKorvDataset::ImportTable(TDataSource* dataSource, TIndexDefs* indexDefs, std::string& log) {
  TOperationScope operation(*this);
  if (Active()) throw Exception("Error in TKorvDataset.InternalImportTable - table is opened.");
  bool result = true;
  WithConnection(3, [&] {
    TKorvDataManager* manager = kwGetDataManager(FTableName, FDatabaseManager);
    const bool busy = manager->DatasetCount() > 0;
    if (!busy) delete manager;  // an idle engine object is made again on open
    if (busy) throw Exception("TKorvDataSet.InternalImportTable - Table is busy, table " + FTableName);
    log.clear();
    if (dataSource == nullptr)
      throw Exception("Error in TKorvDataset.ImportTable - dataSource 0 pointer.");
    if (dataSource->DataSet() == nullptr)
      throw Exception("Error in TKorvDataset.ImportTable - dataSet 0 pointer.");
    TDataSet& foreign = *dataSource->DataSet();
    FieldDefs().Clear();
    IndexDefs().Clear();

    // The engine name of each foreign field definition, empty for one left out; the copy
    // finds its target through this list, so a name cut to the limit still gets its values.
    std::vector<std::string> engineNames;
    std::vector<std::string> skipped;
    for (const TFieldDef& def : foreign.FieldDefs()) {
      std::string name = def.Name;
      if (Utf8Length(name) > kMaxFieldNameLength) {
        result = false;
        name = Utf8Prefix(name, kMaxFieldNameLength);
        log += "Field name longer than 253 chars is not supported! FieldName = " + name +
               " is truncated.\r\n";
      }
      TFieldType type = ftUnknown;
      bool keepSize = false;
      if (!MapForeignType(def.DataType, type, keepSize)) {
        result = false;
        skipped.push_back(name);
        engineNames.emplace_back();
        log += "Field type not supported! FieldName = " + name + ". Field skipped.\r\n";
        continue;
      }
      FieldDefs().Add(name, type, keepSize ? def.Size : 0, def.Required);
      engineNames.push_back(name);
    }
    if (int(skipped.size()) == foreign.FieldDefs().Count()) {
      log += "All fields in table were skipped, so table is also skipped.\r\n";
      throw Exception("Cannot create table without fields");
    }

    if (indexDefs != nullptr) {
      for (const TIndexDef& index : *indexDefs) {
        const TIndexOptions options =
            index.Options & (ixPrimary | ixUnique | ixDescending | ixCaseInsensitive);
        if (index.Name.empty()) continue;
        bool usesSkipped = false;
        for (const std::string& name : skipped)
          if (Lower(index.Fields).find(Lower(name)) != std::string::npos) usesSkipped = true;
        if (usesSkipped) {
          result = false;
          log += "Index contains skipped field! IndexName = " + index.Name + ". Index skipped.\r\n";
          continue;
        }
        TIndexDef& added = IndexDefs().Add(index.Name, index.Fields, options);
        added.DescFields = index.DescFields;
        added.CaseInsFields = index.CaseInsFields;
        added.Options = options;
      }
    }

    // A BLOB whose first value holds a wrapped bitmap is a graphic field. The types are
    // settled before the table is made, which leaves the same table as changing them after.
    if (!foreign.IsEmpty()) {
      foreign.First();
      for (int i = 0; i < foreign.FieldCount(); ++i) {
        TField* field = foreign.Fields()[i];
        if (!IsAnyBlobKind(field->DataType())) continue;
        std::unique_ptr<TStream> stream = foreign.CreateBlobStream(field, bmRead);
        if (stream == nullptr || !IsStreamGraphic(*stream)) continue;
        if (TFieldDef* def = FieldDefs().Find(field->FieldName())) def->DataType = ftGraphic;
      }
    }

    try {
      InternalCreateTable();
    } catch (const std::exception&) {
      result = false;
      log += "\r\nTable cannot be created!";
      return;
    }
    try {
      Open();
    } catch (const std::exception&) {
      result = false;
      log += "\r\nTable cannot be opened!";
      return;
    }
    if (!ImportRecords(foreign, engineNames, log)) result = false;
  });
  return result;
}

void TKorvDataset::StartProgress(TkwProgressProcess process, int recordCount) {
  FProgressProcess = process;
  FPercentDone = 0;
  FPercentTotal = recordCount > 0 ? double(recordCount) : 1e-6;
}

void TKorvDataset::ReportProgress(double percentDone) {
  if (OnProgress) OnProgress(this, percentDone, FProgressProcess);
}

bool TKorvDataset::ImportRecords(TDataSet& foreign, const std::vector<std::string>& engineNames,
                                 std::string& log) {
  bool result = true;
  // Each foreign field with the engine field its values go to, found once for all records.
  const std::vector<std::pair<TField*, TField*>> pairs = ImportFieldPairs(foreign, engineNames);
  const int recordCount = foreign.RecordCount();
  StartProgress(kwppImport, recordCount);
  // The BLOB index makes room for every record at once instead of doubling its room.
  if (recordCount > 0) FDataManager->ReserveBLOBRecords(recordCount);
  for (foreign.First(); !foreign.Eof(); foreign.Next()) {
    try {
      ReportProgress(FPercentDone);
      Append();
      for (const auto& [source, target] : pairs) {
        if (CopyNativeFieldValue(*source, *target)) continue;
        if (!source->IsNull()) CopyForeignValue(*source, *target);
      }
      Post();
      FPercentDone += 100 / FPercentTotal;
    } catch (const std::exception&) {
      result = false;
      log += "Insert records error, record number = !" + std::to_string(foreign.RecNo()) + "\r\n";
      try {
        Post();
      } catch (const std::exception&) {
        Cancel();
      }
    }
  }
  ReportProgress(100);
  return result;
}

std::vector<std::pair<TField*, TField*>> TKorvDataset::ImportFieldPairs(
    TDataSet& foreign, const std::vector<std::string>& engineNames) {
  std::vector<std::pair<TField*, TField*>> pairs;
  for (int i = 0; i < foreign.FieldCount(); ++i) {
    TField* source = foreign.Fields()[i];
    const int defNo = foreign.FieldDefs().IndexOf(source->FieldName());
    if (defNo < 0 || size_t(defNo) >= engineNames.size() || engineNames[size_t(defNo)].empty())
      continue;
    if (TField* target = FindField(engineNames[size_t(defNo)])) pairs.emplace_back(source, target);
  }
  return pairs;
}

void TKorvDataset::CopyForeignValue(TField& source, TField& target) {
  if (CopyScalarFieldValue(source, target)) return;
  switch (target.DataType()) {
    case ftBytes:
      target.SetAsVariant(source.AsVariant());
      break;
    case ftAutoInc:
      FAllowRecordIdWrite = true;
      try {
        target.SetAsInteger(source.AsInteger());
      } catch (...) {
        FAllowRecordIdWrite = false;
        throw;
      }
      FAllowRecordIdWrite = false;
      break;
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: {
      // OLE and typed-binary values stay empty: their bytes mean nothing without their server.
      if (!IsBlobKind(source.DataType())) break;
      std::unique_ptr<TStream> stream = source.DataSet()->CreateBlobStream(&source, bmRead);
      if (stream != nullptr) ImportBlobValue(static_cast<TBlobField&>(target), *stream);
      break;
    }
    default:
      break;
  }
}

// What TBlobField::LoadFromStream does, with the value read straight into the field's cache
// entry for the new record instead of through the writes of a blob stream made for it.
void TKorvDataset::ImportBlobValue(TBlobField& target, TStream& value) {
  if (target.ReadOnly() || FReadOnly) {
    target.LoadFromStream(value);  // which raises the read-only error
    return;
  }
  if (TMemoryStream* cache = CachedBlob(&target, bmWrite)) {
    value.SetPosition(0);
    const int64_t size = value.Size();
    cache->SetSize(size);
    if (size > 0) value.ReadBuffer(cache->Memory(), size);
    cache->SetPosition(size);
  }
  CloseBlob(&target);
}

}  // namespace ferrox
