// Text fields: TStringField (ANSI text in the engine's code page, zero-terminated, Size
// characters), TFixedCharField (the same for fixed-length columns) and TWideStringField
// (UTF-16LE, Size bytes of characters). Values are UTF-8 at the interface.
#pragma once

#include "platform/data/field.h"

namespace ferrox {

class TStringField : public TField {
public:
  TStringField() : TStringField(ftString) {}
  int DataSize() const override { return Size() + 1; }

  // A character the code page lacks becomes "?" and TextReplaced() tells; a longer value
  // is cut to Size characters and TextTruncated() tells.
  std::string AsString() override;
  void SetAsString(const std::string& value) override;
  int32_t AsInteger() override;
  void SetAsInteger(int32_t value) override;
  int64_t AsLargeInt() override;
  void SetAsLargeInt(int64_t value) override;
  bool AsBoolean() override;
  void SetAsBoolean(bool value) override;
  double AsFloat() override;
  void SetAsFloat(double value) override;
  TDateTime AsDateTime() override;
  void SetAsDateTime(TDateTime value) override;
  TVariant AsVariant() override;

protected:
  explicit TStringField(TFieldType dataType);
};

class TFixedCharField : public TStringField {
public:
  TFixedCharField() : TStringField(ftFixedChar) {}
};

class TWideStringField : public TStringField {
public:
  TWideStringField() : TStringField(ftWideString) {}
  int DataSize() const override { return Size() + 2; }
  // A longer value is cut to Size bytes of UTF-16 (never inside a surrogate pair), and
  // TextTruncated() tells.
  std::string AsString() override;
  void SetAsString(const std::string& value) override;
};

}  // namespace ferrox
