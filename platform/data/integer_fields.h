// Integer fields: TIntegerField (signed 32-bit) and its narrower and wider kin
// TSmallintField (signed 16-bit), TWordField (unsigned 16-bit), TAutoIncField (the
// automatic 32-bit number) and TLargeintField (signed 64-bit), little-endian natively.
#pragma once

#include "platform/data/field.h"

namespace ferrox {

class TIntegerField : public TField {
public:
  TIntegerField() : TIntegerField(ftInteger) {}
  int DataSize() const override { return FDataSize; }

  // A value outside the type's range raises EDatabaseError; floats round to the nearest.
  std::string AsString() override;  // decimal, "" for NULL
  void SetAsString(const std::string& value) override;  // "" writes NULL
  int32_t AsInteger() override;
  void SetAsInteger(int32_t value) override { SetValue(value); }
  int64_t AsLargeInt() override;
  void SetAsLargeInt(int64_t value) override { SetValue(value); }
  bool AsBoolean() override { return AsLargeInt() != 0; }
  void SetAsBoolean(bool value) override { SetValue(value ? 1 : 0); }
  double AsFloat() override { return double(AsLargeInt()); }
  void SetAsFloat(double value) override;
  TVariant AsVariant() override;

  int64_t MinValue() const { return FMinValue; }
  int64_t MaxValue() const { return FMaxValue; }

protected:
  explicit TIntegerField(TFieldType dataType);
  void SetVarValue(const TVariant& value) override { SetValue(value.AsInt64()); }

private:
  bool GetValue(int64_t& value);
  void SetValue(int64_t value);

  // Fixed by the type at construction, so that a write asks nothing of it.
  int FDataSize;       // 2, 4 or 8 bytes
  int64_t FMinValue;   // the type's range
  int64_t FMaxValue;
};

class TSmallintField : public TIntegerField {
public:
  TSmallintField() : TIntegerField(ftSmallint) {}
};

class TWordField : public TIntegerField {
public:
  TWordField() : TIntegerField(ftWord) {}
};

class TAutoIncField : public TIntegerField {
public:
  TAutoIncField() : TIntegerField(ftAutoInc) {}
};

class TLargeintField : public TIntegerField {
public:
  TLargeintField() : TIntegerField(ftLargeint) {}
};

}  // namespace ferrox
