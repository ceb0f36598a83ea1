// TDataSet's life: construction, the open and close sequences, the fields made from and
// bound to the field definitions, states, and the conversions between native buffers and
// value forms that every descendant shares.
#include "platform/data/dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/data/bcd.h"
#include "platform/data/data_source.h"
#include "platform/data/database_error.h"
#include "platform/data/field_factory.h"
#include "platform/system/date_time.h"
#include "platform/system/format.h"
#include "platform/system/format_settings.h"
#include "platform/system/little_endian.h"

namespace ferrox {

using namespace data_messages;

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), FIndexDefs(this), FFields(this) {}

TDataSet::~TDataSet() {
  Destroying();
  while (!FDataSources.empty()) FDataSources.back()->SetDataSet(nullptr);
  // Lookup fields that read this dataset forget it rather than keep a dangling pointer.
  const std::vector<TField*> clients = std::move(FLookupClients);
  FLookupClients.clear();
  for (TField* field : clients) field->SetLookupDataSet(nullptr);
}

void TDataSet::HandleFailureQuietly() noexcept {
  try {
    InternalHandleException();
  } catch (...) {
    // An override that raises anyway has nobody left to raise to.
  }
}

void TDataSet::RemoveLookupClient(TField* field) {
  FLookupClients.erase(std::remove(FLookupClients.begin(), FLookupClients.end(), field),
                       FLookupClients.end());
}

void TDataSet::SetActive(bool value) {
  TOperationScope operation(*this);
  if (value == Active()) return;
  if (value) {
    OpenDataSet();
  } else {
    CloseDataSet();
  }
}

void TDataSet::OpenDataSet() {
  Fire(BeforeOpen);
  try {
    OpenCursor(false);
  } catch (...) {
    // The open failure is what the caller hears about; undo what was opened quietly.
    try {
      CloseCursor();
    } catch (...) {
    }
    throw;
  }
  SetState(dsBrowse);
  Fire(AfterOpen);
  if (!IsEmpty()) DoAfterScroll();
}

void TDataSet::CloseDataSet() {
  if (!InState(csDestroying)) Fire(BeforeClose);
  SetState(dsInactive);
  CloseCursor();
  if (!InState(csDestroying)) Fire(AfterClose);
}

void TDataSet::OpenCursor(bool infoQuery) {
  if (infoQuery) {
    InternalInitFieldDefs();
  } else {
    DoInternalOpen();
  }
}

void TDataSet::DoInternalOpen() {
  FDefaultFields = FFields.Count() == 0;
  InternalOpen();
  AllocateBuffers();
  ClearBuffers();
  InternalFirst();
  GetNextRecords();
  FBOF = true;
  FEOF = FRecordCount == 0;
}

void TDataSet::CloseCursor() {
  FreeBuffers();
  if (IsCursorOpen()) {
    InternalClose();
  } else {
    // A failed open: nothing for InternalClose to release but the fields made on the way.
    BindFields(false);
    if (FDefaultFields) DestroyFields();
  }
  FDefaultFields = false;
}

void TDataSet::CreateFields() {
  for (const TFieldDef& def : FFieldDefs) {
    std::unique_ptr<TField> field = CreateFieldForType(def.DataType);
    if (field == nullptr) continue;  // a kind no field class shows (cursor, ADT, ...)
    field->SetFieldName(def.Name);
    field->SetSize(def.Size);
    field->SetRequired(def.Required);
    FFields.Add(std::move(field));
  }
}

void TDataSet::DestroyFields() { FFields.Clear(); }

// Fixed-character and plain strings share one field class, so either definition fits.
static bool TypesFit(TFieldType fieldType, TFieldType defType) {
  auto isString = [](TFieldType t) { return t == ftString || t == ftFixedChar; };
  return fieldType == defType || (isString(fieldType) && isString(defType));
}

// Whether dataSet is target or reaches it through lookup fields. A lookup runs while a
// record is being fetched, so a lookup leading back into the fetching dataset would walk
// its records in the middle of the fetch, without end.
static bool LooksUpInto(TDataSet* dataSet, const TDataSet* target,
                        std::vector<TDataSet*>& seen) {
  if (dataSet == nullptr) return false;
  if (dataSet == target) return true;
  if (std::find(seen.begin(), seen.end(), dataSet) != seen.end()) return false;
  seen.push_back(dataSet);
  for (const auto& field : dataSet->Fields()) {
    if (field->FieldKind() == fkLookup && LooksUpInto(field->LookupDataSet(), target, seen)) {
      return true;
    }
  }
  return false;
}

static bool LooksUpInto(TDataSet* dataSet, const TDataSet* target) {
  std::vector<TDataSet*> seen;
  return LooksUpInto(dataSet, target, seen);
}

void TDataSet::BindFields(bool binding) {
  FCalcFieldsSize = 0;
  for (const auto& field : FFields) {
    if (!binding) {
      field->Bind(this, 0, 0);
      continue;
    }
    if (field->FieldKind() == fkData) {
      const TFieldDef* def = FFieldDefs.Find(field->FieldName());
      if (def == nullptr) DatabaseError(Format(kFieldNotFound, field->FieldName()), this);
      if (!TypesFit(field->DataType(), def->DataType)) {
        DatabaseError(Format(kFieldTypeMismatch, field->FieldName(),
                             FieldTypeName(field->DataType()), FieldTypeName(def->DataType)),
                      this);
      }
      // The dataset copies a whole column into the field's native buffer, so the field
      // takes the column's size whatever it was given.
      if (field->Size() != def->Size) field->SetSize(def->Size);
      field->Bind(this, def->FieldNo, 0);
    } else {
      if (field->FieldKind() == fkLookup && LooksUpInto(field->LookupDataSet(), this)) {
        DatabaseError(kCircularLink, this);
      }
      field->Bind(this, -1, FCalcFieldsSize);
      FCalcFieldsSize += 1 + field->DataSize();
    }
  }
}

void TDataSet::GetFieldList(std::vector<TField*>& list, const std::string& fieldNames) const {
  for (const std::string& name : SplitFieldNames(fieldNames)) list.push_back(&FieldByName(name));
}

TVariant TDataSet::FieldValues(const std::string& fieldNames) {
  std::vector<TField*> fields;
  GetFieldList(fields, fieldNames);
  if (fields.size() == 1) return fields[0]->AsVariant();
  TVariant values = VarArrayCreate(0, int32_t(fields.size()) - 1, varVariant);
  for (size_t i = 0; i < fields.size(); ++i) values.SetElement(int32_t(i), fields[i]->AsVariant());
  return values;
}

void TDataSet::SetState(TDataSetState value) {
  if (FState == value) return;
  FState = value;
  FModified = false;
  DataEvent(deUpdateState, 0);
}

TDataSetState TDataSet::SetTempState(TDataSetState value) {
  TDataSetState old = FState;
  FState = value;
  return old;
}

void TDataSet::RestoreState(TDataSetState value) { FState = value; }

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError(kDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError(kDataSetOpen, this);
}

void TDataSet::CheckCanModify() {
  if (!CanModify()) DatabaseError(kDataSetReadOnly, this);
}

uint8_t* TDataSet::GetActiveRecordBuffer() {
  switch (FState) {
    case dsBrowse:
      return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
      return ActiveBuffer();
    case dsCalcFields:
    case dsInternalCalc:
      return FCalcBuffer;
    case dsFilter:
      return FFilterBuffer;
    default:
      return nullptr;
  }
}

bool TDataSet::RecordFilterAccepts(uint8_t* buffer) {
  if (!FFiltered || !OnFilterRecord) return true;
  uint8_t* previousBuffer = FFilterBuffer;
  TDataSetState previousState = SetTempState(dsFilter);
  FFilterBuffer = buffer;
  bool accept = true;
  try {
    OnFilterRecord(*this, accept);
  } catch (...) {
    FFilterBuffer = previousBuffer;
    RestoreState(previousState);
    throw;
  }
  FFilterBuffer = previousBuffer;
  RestoreState(previousState);
  return accept;
}

// Native date forms: the time stamp's day number, its milliseconds, or the milliseconds
// since the start of day 0 as a double, each in an 8-byte slot. A day before day 0 could
// not be read back as a date, so it is refused (day 0 itself is the empty date).
static void DateTimeToNative(TDataSet* dataSet, TField* field, TDateTime value, uint8_t* dest) {
  TFieldType type = field->DataType();
  TTimeStamp stamp = DateTimeToTimeStamp(value);
  if (stamp.Date < 0 && type != ftTime) {
    DatabaseError(Format(kFieldValue, FloatToStr(value), field->FieldName()), dataSet);
  }
  std::memset(dest, 0, 8);
  switch (type) {
    case ftDate:
      PutI32LE(dest, stamp.Date);
      break;
    case ftTime:
      PutI32LE(dest, stamp.Time);
      break;
    default:
      PutDoubleLE(dest, TimeStampToMSecs(stamp));
      break;
  }
}

static TDateTime NativeToDateTime(TFieldType type, const uint8_t* source) {
  switch (type) {
    case ftDate:
      return TimeStampToDateTime(TTimeStamp{0, GetI32LE(source)});
    case ftTime:
      return TimeStampToDateTime(TTimeStamp{GetI32LE(source), kDateDelta});
    default:
      return TimeStampToDateTime(MSecsToTimeStamp(GetDoubleLE(source)));
  }
}

// Wide strings: UTF-16LE units, zero-terminated, at most Size bytes of characters.
static void WideToNative(const TField& field, const std::u16string& value, uint8_t* dest) {
  size_t units = std::min(value.size(), size_t(std::max(field.Size(), 0)) / 2);
  for (size_t i = 0; i < units; ++i) PutU16LE(dest + 2 * i, uint16_t(value[i]));
  PutU16LE(dest + 2 * units, 0);
}

static std::u16string NativeToWide(const TField& field, const uint8_t* source) {
  std::u16string value;
  size_t maxUnits = size_t(std::max(field.DataSize(), 0)) / 2;
  for (size_t i = 0; i < maxUnits; ++i) {
    char16_t unit = char16_t(GetU16LE(source + 2 * i));
    if (unit == 0) break;
    value.push_back(unit);
  }
  return value;
}

void TDataSet::DataConvert(TField* field, const void* source, void* dest, bool toNative) {
  TFieldType type = field->DataType();
  switch (type) {
    case ftDate:
    case ftTime:
    case ftDateTime:
      if (toNative) {
        DateTimeToNative(this, field, *static_cast<const TDateTime*>(source),
                         static_cast<uint8_t*>(dest));
      } else {
        *static_cast<TDateTime*>(dest) = NativeToDateTime(type, static_cast<const uint8_t*>(source));
      }
      break;
    case ftWideString:
      if (toNative) {
        WideToNative(*field, *static_cast<const std::u16string*>(source), static_cast<uint8_t*>(dest));
      } else {
        *static_cast<std::u16string*>(dest) = NativeToWide(*field, static_cast<const uint8_t*>(source));
      }
      break;
    case ftBCD:
      if (toNative) {
        DoubleToBcd(*static_cast<const double*>(source), field->Size(), static_cast<uint8_t*>(dest));
      } else {
        *static_cast<double*>(dest) = BcdToDouble(static_cast<const uint8_t*>(source));
      }
      break;
    default:
      std::memcpy(dest, source, size_t(field->DataSize()));
      break;
  }
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode) {
  DatabaseError(Format(kNoBlobStream, field->FieldName()), this);
}

void TDataSet::CloseBlob(TField*) {}

bool TDataSet::IsLinkedTo(TDataSource* dataSource) {
  while (dataSource != nullptr) {
    TDataSet* dataSet = dataSource->DataSet();
    if (dataSet == nullptr) return false;
    if (dataSet == this) return true;
    dataSource = dataSet->GetMasterSource();
  }
  return false;
}

}  // namespace ferrox
