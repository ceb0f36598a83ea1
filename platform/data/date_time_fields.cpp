// Date and time fields: the value goes through DataConvert to and from the native forms.
#include "platform/data/date_time_fields.h"

#include "platform/data/dataset.h"
#include "platform/system/format_settings.h"

namespace ferrox {

// A false from GetDataInPlace means "read it another way", not NULL: it also occurs while
// OnValidate runs, when GetData supplies the pending value instead of the stored one.
bool TDateTimeField::GetDateTime(TDateTime& value) {
  const uint8_t* native = nullptr;
  if (!GetDataInPlace(native)) return GetData(&value, false);
  // In-place access succeeded, so a null pointer here means the field is NULL and must not reach
  // DataConvert.
  if (native == nullptr) return false;
  DataSet()->DataConvert(this, native, &value, false);
  return true;
}

// NULL reads as 0, the same result as a stored 0; callers that must tell them apart need IsNull or
// AsVariant.
TDateTime TDateTimeField::AsDateTime() {
  TDateTime value = 0;
  if (!GetDateTime(value)) return 0;
  return value;
}

// Passing false makes SetData convert the TDateTime to the native form before the dataset stores
// it.
void TDateTimeField::SetAsDateTime(TDateTime value) { SetData(&value, false); }

std::string TDateTimeField::AsString() {
  TDateTime value = 0;
  if (!GetDateTime(value)) return "";
  switch (DataType()) {
    case ftDate:
      return DateToStr(value);
    case ftTime:
      return TimeToStr(value);
    default:
      return DateTimeToStr(value);
  }
}

void TDateTimeField::SetAsString(const std::string& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  switch (DataType()) {
    case ftDate:
      SetAsDateTime(StrToDate(value));
      break;
    case ftTime:
      SetAsDateTime(StrToTime(value));
      break;
    default:
      SetAsDateTime(StrToDateTime(value));
      break;
  }
}

TVariant TDateTimeField::AsVariant() {
  TDateTime value = 0;
  if (!GetDateTime(value)) return TVariant::Null();
  return TVariant::FromDate(value);
}

}  // namespace ferrox
