// Date and time fields: TDateTimeField and its kin TDateField and TTimeField. The value
// form is a TDateTime; the native forms are the time stamp's day number (dates), its
// milliseconds since midnight (times) and its milliseconds since day 0 as a double
// (date-times), each in an 8-byte slot.
#pragma once

#include "platform/data/field.h"

namespace ferrox {

class TDateTimeField : public TField {
public:
  TDateTimeField() : TDateTimeField(ftDateTime) {}
  int DataSize() const override { return 8; }

  // Text in the user's short date and time formats; "" for NULL and writes NULL.
  std::string AsString() override;
  void SetAsString(const std::string& value) override;
  TDateTime AsDateTime() override;
  void SetAsDateTime(TDateTime value) override;
  double AsFloat() override { return AsDateTime(); }
  void SetAsFloat(double value) override { SetAsDateTime(value); }
  TVariant AsVariant() override;

protected:
  explicit TDateTimeField(TFieldType dataType) : TField(dataType) {}
  void SetVarValue(const TVariant& value) override { SetAsDateTime(value.AsDateTime()); }

private:
  // The value form through the dataset's DataConvert, read in place where it can be;
  // false for NULL.
  bool GetDateTime(TDateTime& value);
};

class TDateField : public TDateTimeField {
public:
  TDateField() : TDateTimeField(ftDate) {}
};

class TTimeField : public TDateTimeField {
public:
  TTimeField() : TDateTimeField(ftTime) {}
};

}  // namespace ferrox
