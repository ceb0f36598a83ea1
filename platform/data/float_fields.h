// Floating-point fields: TFloatField and TCurrencyField (IEEE doubles natively) and
// TBCDField (the packed-decimal native form of bcd.h, read and written as a double; Size
// is the number of decimals kept).
#pragma once

#include "platform/data/field.h"

namespace ferrox {

class TFloatField : public TField {
public:
  TFloatField() : TFloatField(ftFloat) {}
  int DataSize() const override { return 8; }

  std::string AsString() override;  // FloatToStr in the user's format, "" for NULL
  void SetAsString(const std::string& value) override;  // "" writes NULL
  int32_t AsInteger() override;  // rounded; outside 32 bits raises
  void SetAsInteger(int32_t value) override { SetAsFloat(value); }
  int64_t AsLargeInt() override;
  void SetAsLargeInt(int64_t value) override { SetAsFloat(double(value)); }
  double AsFloat() override;
  void SetAsFloat(double value) override;
  TVariant AsVariant() override;

protected:
  explicit TFloatField(TFieldType dataType) : TField(dataType) {}
  void SetVarValue(const TVariant& value) override { SetAsFloat(value.AsDouble()); }
};

class TCurrencyField : public TFloatField {
public:
  TCurrencyField() : TFloatField(ftCurrency) {}
};

class TBCDField : public TFloatField {
public:
  TBCDField();
  int DataSize() const override;
  double AsFloat() override;
  void SetAsFloat(double value) override;
};

}  // namespace ferrox
