// Byte fields: the fixed and the length-prefixed native forms.
#include "platform/data/bytes_fields.h"

#include <algorithm>
#include <vector>

#include "platform/system/little_endian.h"

namespace ferrox {

// Converts between byte arrays and the field's native form, where variable-length fields carry a
// two-byte length in front. Strings and variants go through AsBytes and SetAsBytes, so cutting and
// padding happen there.
TBytes TBytesField::AsBytes() {
  std::vector<uint8_t> native(size_t(DataSize()) + 2, 0);
  if (!GetData(native.data())) return {};
  if (DataType() == ftVarBytes) {
    // The stored length is capped at Size: with Size 16, a prefix of 500 yields 16 bytes, from
    // offsets 2 to 17.
    size_t length = std::min<size_t>(GetU16LE(native.data()), size_t(Size()));
    return TBytes(native.begin() + 2, native.begin() + 2 + long(length));
  }
  return TBytes(native.begin(), native.begin() + Size());
}

void TBytesField::SetAsBytes(const TBytes& value) {
  // The zero fill is the padding: with Size 4, the bytes 7, 9 are stored as 7, 9, 0, 0.
  std::vector<uint8_t> native(size_t(DataSize()), 0);
  size_t length = std::min(value.size(), size_t(Size()));
  if (DataType() == ftVarBytes) {
    PutU16LE(native.data(), uint16_t(length));
    std::copy_n(value.begin(), length, native.begin() + 2);
  } else {
    std::copy_n(value.begin(), length, native.begin());
  }
  SetData(native.data());
}

std::string TBytesField::AsString() {
  TBytes bytes = AsBytes();
  return std::string(bytes.begin(), bytes.end());
}

void TBytesField::SetAsString(const std::string& value) {
  SetAsBytes(TBytes(value.begin(), value.end()));
}

TVariant TBytesField::AsVariant() {
  if (IsNull()) return TVariant::Null();
  TBytes bytes = AsBytes();
  TVariant array = VarArrayCreate(0, int32_t(bytes.size()) - 1, varByte);
  for (size_t i = 0; i < bytes.size(); ++i) array.SetElement(int32_t(i), TVariant(bytes[i]));
  return array;
}

void TBytesField::SetVarValue(const TVariant& value) {
  if (!value.IsArray()) {
    SetAsString(value.AsString());
    return;
  }
  TBytes bytes;
  // The array's own bounds are used, so it need not start at 0; each element keeps its low eight
  // bits.
  for (int32_t i = value.LowBound(); i <= value.HighBound(); ++i) {
    bytes.push_back(uint8_t(value.GetElement(i).AsInteger()));
  }
  SetAsBytes(bytes);
}

}  // namespace ferrox
