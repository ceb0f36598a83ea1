// TField: one column of a dataset as the application sees it, with its definition, its
// kind, its events and the As... accessors. Every value travels through the field's native
// buffer (DataSize bytes, the form the dataset's GetFieldData and SetFieldData carry); the
// classes of the single data types override the accessors and convert to and from it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/data/dataset_types.h"
#include "platform/data/field_type.h"
#include "platform/system/date_time.h"
#include "platform/system/variant.h"

namespace ferrox {

class TDataSet;
class TField;

using TFieldNotifyEvent = std::function<void(TField& Sender)>;

// A field belongs to at most one dataset, whose TFields owns it; the dataset must outlive
// every use of the field. Definition properties (name, kind, size) change only while the
// dataset is closed. Main thread only.
class TField {
public:
  explicit TField(TFieldType dataType);
  // Leaves the lookup dataset's list of fields that look up into it.
  virtual ~TField();
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  // Definition.
  TDataSet* DataSet() const { return FDataSet; }
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(const std::string& name);
  const std::string& DisplayName() const { return FFieldName; }
  TFieldType DataType() const { return FDataType; }
  TFieldKind FieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind kind);
  // Computed by OnCalcFields into the calculated-field area (fkCalculated, fkInternalCalc).
  bool Calculated() const { return FFieldKind == fkCalculated || FFieldKind == fkInternalCalc; }
  bool Lookup() const { return FFieldKind == fkLookup; }
  // 1-based column number bound at open, 0 while unbound, -1 for calculated, internal
  // calculated and lookup fields, which have no column.
  int FieldNo() const { return FFieldNo; }
  // Declared size: characters of a string, bytes of a wide string or byte field, decimals
  // of a BCD field, 0 for other types.
  int Size() const { return FSize; }
  // Only while closed; a negative size raises EDatabaseError.
  virtual void SetSize(int size);
  // Bytes of the native buffer.
  virtual int DataSize() const { return 0; }
  // Offset of the field's flag byte in the calculated-field area (calculated and lookup).
  int Offset() const { return FOffset; }
  bool Required() const { return FRequired; }
  void SetRequired(bool required) { FRequired = required; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
  virtual bool IsBlob() const { return false; }
  // Whether the field is a key field of the order its dataset shows.
  bool IsIndexField();
  // Whether a value can be written now: the field and its dataset allow it.
  bool CanModify() const;

  // Lookup fields: the value of LookupResultField in the record of LookupDataSet whose
  // LookupKeyFields equal this dataset's KeyFields (lists separated by ";" or ","). The
  // lookup dataset is not owned; when it is destroyed first, the field forgets it and
  // shows NULL.
  TDataSet* LookupDataSet() const { return FLookupDataSet; }
  void SetLookupDataSet(TDataSet* dataSet);
  const std::string& KeyFields() const { return FKeyFields; }
  void SetKeyFields(const std::string& names) { FKeyFields = names; }
  const std::string& LookupKeyFields() const { return FLookupKeyFields; }
  void SetLookupKeyFields(const std::string& names) { FLookupKeyFields = names; }
  const std::string& LookupResultField() const { return FLookupResultField; }
  void SetLookupResultField(const std::string& name) { FLookupResultField = name; }

  // Value state.
  bool IsNull();
  // Writes NULL (a BLOB field writes an empty value).
  virtual void Clear() { SetData(nullptr); }
  bool Modified() const { return FModified; }
  void SetModified(bool modified) { FModified = modified; }
  // Whether the last text written replaced characters the engine's code page lacks.
  bool TextReplaced() const { return FTextReplaced; }
  // Whether the last text written was cut to the field's size.
  bool TextTruncated() const { return FTextTruncated; }

  // Reads the native value into buffer (nullptr only asks); false when the field is NULL.
  // With nativeFormat false the buffer holds the field's value form (see DataConvert).
  bool GetData(void* buffer, bool nativeFormat = true);
  // Writes the native value (nullptr writes NULL) through the dataset.
  void SetData(const void* buffer, bool nativeFormat = true);
  // Runs OnValidate with the value about to be written; the handler reads it as the
  // field's value and raises to refuse it.
  void Validate(const void* buffer) {
    if (FOnValidate) RunValidate(buffer);
  }

  // Accessors; a type that cannot hold the value raises EDatabaseError.
  virtual std::string AsString();
  virtual void SetAsString(const std::string& value);
  virtual int32_t AsInteger();
  virtual void SetAsInteger(int32_t value);
  virtual int64_t AsLargeInt();
  virtual void SetAsLargeInt(int64_t value);
  virtual bool AsBoolean();
  virtual void SetAsBoolean(bool value);
  virtual double AsFloat();
  virtual void SetAsFloat(double value);
  virtual double AsCurrency() { return AsFloat(); }
  virtual void SetAsCurrency(double value) { SetAsFloat(value); }
  virtual TDateTime AsDateTime();
  virtual void SetAsDateTime(TDateTime value);
  // Null for a NULL field; writing Null or Empty clears the field.
  virtual TVariant AsVariant();
  void SetAsVariant(const TVariant& value);
  TVariant Value() { return AsVariant(); }
  void SetValue(const TVariant& value) { SetAsVariant(value); }
  // Copies the value (or NULL) of another field.
  virtual void Assign(TField& source);

  // Events.
  void SetOnValidate(TFieldNotifyEvent handler) { FOnValidate = std::move(handler); }
  void SetOnChange(TFieldNotifyEvent handler) { FOnChange = std::move(handler); }
  // Runs OnChange; the dataset calls it for the field-change data event.
  void Change() {
    if (FOnChange) FOnChange(*this);
  }

  // Binding, done by the dataset at open and close.
  void Bind(TDataSet* dataSet, int fieldNo, int offset);
  void AttachTo(TDataSet* dataSet) { FDataSet = dataSet; }

protected:
  // A non-NULL, non-Empty variant into the field; the default goes through AsString.
  virtual void SetVarValue(const TVariant& value);
  // Raises the conversion error naming the field and the type asked for.
  [[noreturn]] void AccessError(const char* typeName) const;
  // Raises the range error for value outside min..max.
  [[noreturn]] void RangeError(const std::string& value, const std::string& min,
                               const std::string& max) const;
  void SetTextReplaced(bool replaced) { FTextReplaced = replaced; }
  void SetTextTruncated(bool truncated) { FTextTruncated = truncated; }
  // Raises unless the field may be written now.
  void CheckCanWrite() const;
  // A read without a copy where the dataset keeps the native value in place (see
  // TDataSet::GetFieldDataInPlace): true with value at it, nullptr for NULL; false when
  // the value must be read with GetData.
  bool GetDataInPlace(const uint8_t*& value);
  // The native value of a field of at most 8 bytes: in place, else copied into scratch;
  // nullptr for NULL.
  const uint8_t* ReadSmallNative(uint8_t (&scratch)[8]);
  void RunValidate(const void* buffer);

private:
  TDataSet* FDataSet = nullptr;
  std::string FFieldName;
  TFieldType FDataType;
  TFieldKind FFieldKind = fkData;
  int FFieldNo = 0;
  int FSize = 0;
  int FOffset = 0;
  bool FRequired = false;
  bool FReadOnly = false;
  bool FModified = false;
  bool FTextReplaced = false;
  bool FTextTruncated = false;
  const void* FValidateBuffer = nullptr;  // the value under validation, read by GetData
  bool FValidating = false;
  TDataSet* FLookupDataSet = nullptr;
  std::string FKeyFields;
  std::string FLookupKeyFields;
  std::string FLookupResultField;
  TFieldNotifyEvent FOnValidate;
  TFieldNotifyEvent FOnChange;
};

}  // namespace ferrox
