// The Boolean field's native value and its text forms.
#include "platform/data/boolean_field.h"

#include "platform/data/database_error.h"
#include "platform/data/dataset.h"
#include "platform/system/format.h"
#include "platform/system/little_endian.h"
#include "platform/system/text_encoding.h"

namespace ferrox {

// Turns Boolean text into a value and moves that value in and out of the field's two native bytes.
// Text is matched against fixed word lists, and value stays untouched when no word fits. The
// string and variant readers test for NULL before they call AsBoolean, which cannot tell NULL from
// False.
bool TextToBoolean(const std::string& text, bool& value) {
  for (const char* word : {"true", "t", "yes", "y", "1"}) {
    if (SameText(text, word)) {
      value = true;
      return true;
    }
  }
  for (const char* word : {"false", "f", "no", "n", "0"}) {
    if (SameText(text, word)) {
      value = false;
      return true;
    }
  }
  return false;
}

bool TBooleanField::AsBoolean() {
  uint8_t scratch[8];
  const uint8_t* native = ReadSmallNative(scratch);
  return native != nullptr && native[0] != 0;
}

void TBooleanField::SetAsBoolean(bool value) {
  uint8_t native[2];
  // Little-endian order puts the 1 into the first byte, the one AsBoolean tests.
  PutU16LE(native, value ? 1 : 0);
  SetData(native);
}

std::string TBooleanField::AsString() {
  if (IsNull()) return "";
  return AsBoolean() ? "True" : "False";
}

void TBooleanField::SetAsString(const std::string& value) {
  // Empty text clears the field instead of failing as an unknown word.
  if (value.empty()) {
    Clear();
    return;
  }
  bool parsed = false;
  if (!TextToBoolean(value, parsed)) {
    DatabaseError(Format(data_messages::kFieldValue, value, FieldName()), DataSet());
  }
  SetAsBoolean(parsed);
}

TVariant TBooleanField::AsVariant() {
  if (IsNull()) return TVariant::Null();
  return TVariant(AsBoolean());
}

}  // namespace ferrox
