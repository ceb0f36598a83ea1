// TBooleanField: a Boolean in its 2-byte native form (1 for True, 0 for False; any
// non-zero first byte reads as True), and the reading of Boolean text.
#pragma once

#include <string>

#include "platform/data/field.h"

namespace ferrox {

// "True", "T", "Yes", "Y", "1" and "False", "F", "No", "N", "0", without regard to case;
// false for any other text.
bool TextToBoolean(const std::string& text, bool& value);

class TBooleanField : public TField {
public:
  TBooleanField() : TField(ftBoolean) {}
  int DataSize() const override { return 2; }

  std::string AsString() override;  // "True", "False", "" for NULL
  void SetAsString(const std::string& value) override;
  bool AsBoolean() override;
  void SetAsBoolean(bool value) override;
  int32_t AsInteger() override { return AsBoolean() ? 1 : 0; }
  void SetAsInteger(int32_t value) override { SetAsBoolean(value != 0); }
  TVariant AsVariant() override;

protected:
  void SetVarValue(const TVariant& value) override { SetAsBoolean(value.AsBoolean()); }
};

}  // namespace ferrox
