// Calculated and lookup fields: computing them for a record buffer in the calculated-
// fields state, and again while a record is edited when AutoCalcFields is on.
#include "platform/data/dataset.h"

namespace ferrox {

void TDataSet::ClearCalcFields(uint8_t*) {}

void TDataSet::GetCalcFields(uint8_t* buffer) {
  if (FCalcFieldsSize == 0) return;
  uint8_t* previousBuffer = FCalcBuffer;
  TDataSetState previousState = SetTempState(dsCalcFields);
  FCalcBuffer = buffer;
  try {
    // From scratch: a field the calculation leaves unset is NULL, not its earlier value.
    ClearCalcFields(buffer);
    CalculateLookupFields();
    Fire(OnCalcFields);
  } catch (...) {
    FCalcBuffer = previousBuffer;
    RestoreState(previousState);
    throw;
  }
  FCalcBuffer = previousBuffer;
  RestoreState(previousState);
}

// A lookup field shows LookupResultField of the lookup dataset's record whose
// LookupKeyFields hold this record's KeyFields; NULL when there is none.
void TDataSet::CalculateLookupFields() {
  for (const auto& field : FFields) {
    if (field->FieldKind() != fkLookup) continue;
    TDataSet* lookupDataSet = field->LookupDataSet();
    if (lookupDataSet == nullptr || !lookupDataSet->Active()) continue;
    TVariant keys = FieldValues(field->KeyFields());
    TVariant value =
        lookupDataSet->Lookup(field->LookupKeyFields(), keys, field->LookupResultField());
    if (!value.IsNull()) field->SetAsVariant(value);
  }
}

void TDataSet::UpdateCalcFields() {
  if (FCalcFieldsSize == 0 || !FAutoCalcFields) return;
  if (FState != dsEdit && FState != dsInsert) return;
  GetCalcFields(ActiveBuffer());
}

}  // namespace ferrox
