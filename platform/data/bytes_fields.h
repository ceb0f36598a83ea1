// Byte fields: TBytesField (Size raw bytes natively) and TVarBytesField (a 2-byte
// little-endian length, then up to Size bytes). The variant form is an array of bytes.
#pragma once

#include "platform/data/field.h"
#include "platform/system/byte_buffer.h"

namespace ferrox {

class TBytesField : public TField {
public:
  TBytesField() : TBytesField(ftBytes) {}
  int DataSize() const override { return Size(); }

  // The bytes themselves; a longer value is cut to Size bytes, a shorter one padded
  // with zeros (fixed length).
  TBytes AsBytes();
  void SetAsBytes(const TBytes& value);
  // The bytes as a string of bytes (no text conversion).
  std::string AsString() override;
  void SetAsString(const std::string& value) override;
  TVariant AsVariant() override;  // an array of varByte elements, Null for NULL

protected:
  explicit TBytesField(TFieldType dataType) : TField(dataType) { SetSize(16); }
  // A byte array, or a string taken as bytes.
  void SetVarValue(const TVariant& value) override;
};

class TVarBytesField : public TBytesField {
public:
  TVarBytesField() : TBytesField(ftVarBytes) {}
  int DataSize() const override { return Size() + 2; }
};

}  // namespace ferrox
