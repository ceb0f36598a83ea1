// The type-independent part of TField: definition changes, the native-buffer round trip
// through the dataset, validation, and the conversion errors of the accessors.
#include "platform/data/field.h"

#include <cstring>

#include "platform/data/database_error.h"
#include "platform/data/dataset.h"
#include "platform/data/native_buffer.h"
#include "platform/system/format.h"

namespace ferrox {

using namespace data_messages;

TField::TField(TFieldType dataType) : FDataType(dataType) {}

TField::~TField() {
  if (FLookupDataSet != nullptr) FLookupDataSet->RemoveLookupClient(this);
}

// The lookup dataset keeps a list of the fields that look up into it, so that it can
// clear their pointers when it is destroyed first.
void TField::SetLookupDataSet(TDataSet* dataSet) {
  if (dataSet == FLookupDataSet) return;
  if (FLookupDataSet != nullptr) FLookupDataSet->RemoveLookupClient(this);
  FLookupDataSet = dataSet;
  if (FLookupDataSet != nullptr) FLookupDataSet->AddLookupClient(this);
}

void TField::SetFieldName(const std::string& name) {
  if (FDataSet != nullptr) FDataSet->CheckInactive();
  FFieldName = name;
}

void TField::SetFieldKind(TFieldKind kind) {
  if (FDataSet != nullptr) FDataSet->CheckInactive();
  FFieldKind = kind;
}

// A negative size (a foreign driver that cannot tell a column's length) would size the
// native buffer from a huge unsigned count, so it is refused here, where it enters.
void TField::SetSize(int size) {
  if (FDataSet != nullptr) FDataSet->CheckInactive();
  if (size < 0) DatabaseError(Format(kFieldSize, size, FFieldName), FDataSet);
  FSize = size;
}

bool TField::CanModify() const {
  return !FReadOnly && FDataSet != nullptr && FDataSet->CanModify();
}

bool TField::IsIndexField() {
  return FDataSet != nullptr && FFieldNo > 0 && FDataSet->IsIndexField(this);
}

bool TField::IsNull() { return !GetData(nullptr); }

bool TField::GetData(void* buffer, bool nativeFormat) {
  if (FDataSet == nullptr) DatabaseError(Format(kFieldNoDataSet, FFieldName));
  if (FValidating) {
    // OnValidate reads the value about to be written, not the stored one.
    if (FValidateBuffer == nullptr) return false;
    if (buffer != nullptr) {
      if (nativeFormat) {
        std::memcpy(buffer, FValidateBuffer, size_t(DataSize()));
      } else {
        FDataSet->DataConvert(this, FValidateBuffer, buffer, false);
      }
    }
    return true;
  }
  if (nativeFormat || buffer == nullptr) return FDataSet->GetFieldData(this, buffer);
  TNativeBuffer native(size_t(DataSize()) + 2);
  if (!FDataSet->GetFieldData(this, native.Data())) return false;
  FDataSet->DataConvert(this, native.Data(), buffer, false);
  return true;
}

bool TField::GetDataInPlace(const uint8_t*& value) {
  if (FDataSet == nullptr) DatabaseError(Format(kFieldNoDataSet, FFieldName));
  // OnValidate reads the value about to be written, which GetData hands over.
  if (FValidating) return false;
  return FDataSet->GetFieldDataInPlace(this, value);
}

const uint8_t* TField::ReadSmallNative(uint8_t (&scratch)[8]) {
  const uint8_t* value = nullptr;
  if (GetDataInPlace(value)) return value;
  std::memset(scratch, 0, sizeof scratch);
  return GetData(scratch) ? scratch : nullptr;
}

void TField::SetData(const void* buffer, bool nativeFormat) {
  if (FDataSet == nullptr) DatabaseError(Format(kFieldNoDataSet, FFieldName));
  // Only a read-only field can be refused (the check asks the dataset's state).
  if (FReadOnly) CheckCanWrite();
  if (nativeFormat || buffer == nullptr) {
    FDataSet->SetFieldData(this, buffer);
    return;
  }
  TNativeBuffer native(size_t(DataSize()) + 2);
  FDataSet->DataConvert(this, buffer, native.Data(), true);
  FDataSet->SetFieldData(this, native.Data());
}

void TField::RunValidate(const void* buffer) {
  FValidateBuffer = buffer;
  FValidating = true;
  try {
    FOnValidate(*this);
  } catch (...) {
    FValidating = false;
    FValidateBuffer = nullptr;
    throw;
  }
  FValidating = false;
  FValidateBuffer = nullptr;
}

void TField::Bind(TDataSet* dataSet, int fieldNo, int offset) {
  FDataSet = dataSet;
  FFieldNo = fieldNo;
  FOffset = offset;
}

void TField::CheckCanWrite() const {
  // A read-only field refuses the user's writes; the dataset's own computations
  // (calculated fields, filters, keys) still write it.
  TDataSetState state = FDataSet->State();
  if (FReadOnly && (state == dsEdit || state == dsInsert)) {
    DatabaseError(Format(kFieldReadOnly, FFieldName), FDataSet);
  }
}

void TField::AccessError(const char* typeName) const {
  DatabaseError(Format(kFieldAccess, FFieldName, typeName), FDataSet);
}

void TField::RangeError(const std::string& value, const std::string& min,
                        const std::string& max) const {
  DatabaseError(Format(kFieldRange, value, FFieldName, min, max), FDataSet);
}

std::string TField::AsString() { AccessError("String"); }
void TField::SetAsString(const std::string&) { AccessError("String"); }
int32_t TField::AsInteger() { AccessError("Integer"); }
void TField::SetAsInteger(int32_t) { AccessError("Integer"); }
int64_t TField::AsLargeInt() { AccessError("Largeint"); }
void TField::SetAsLargeInt(int64_t) { AccessError("Largeint"); }
bool TField::AsBoolean() { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
double TField::AsFloat() { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
TDateTime TField::AsDateTime() { AccessError("DateTime"); }
void TField::SetAsDateTime(TDateTime) { AccessError("DateTime"); }
TVariant TField::AsVariant() { AccessError("Variant"); }

void TField::SetAsVariant(const TVariant& value) {
  if (value.IsNull() || value.IsEmpty()) {
    Clear();
  } else {
    SetVarValue(value);
  }
}

void TField::SetVarValue(const TVariant& value) { SetAsString(value.AsString()); }

void TField::Assign(TField& source) {
  if (source.IsNull()) {
    Clear();
  } else {
    SetAsVariant(source.AsVariant());
  }
}

}  // namespace ferrox
