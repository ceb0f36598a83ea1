// The field list of a dataset: ownership, look-ups by name ignoring case and by number.
#include "platform/data/fields.h"

#include "platform/data/database_error.h"
#include "platform/data/dataset.h"
#include "platform/system/format.h"
#include "platform/system/string_list.h"

namespace ferrox {

using namespace data_messages;

// Keeps a dataset's fields in order and finds them by position, name or number. Add and Remove
// call CheckInactive on the dataset before they touch the list; the look-ups are linear scans that
// return the first match. FindField serves both FieldByName, which raises on a miss, and the
// duplicate check in Add.
TField* TFields::Fields(int index) const {
  if (index < 0 || index >= Count()) DatabaseError(Format(kListIndex, index), FDataSet);
  return FItems[size_t(index)].get();
}

TField& TFields::Add(std::unique_ptr<TField> field) {
  FDataSet->CheckInactive();
  // Checked before AttachTo, so a refused field leaves the list as it was.
  if (FindField(field->FieldName()) != nullptr) {
    DatabaseError(Format(kDuplicateFieldName, field->FieldName()), FDataSet);
  }
  field->AttachTo(FDataSet);
  FItems.push_back(std::move(field));
  return *FItems.back();
}

std::unique_ptr<TField> TFields::Remove(TField* field) {
  FDataSet->CheckInactive();
  int index = IndexOf(field);
  if (index < 0) return nullptr;
  // Ownership moves out first, because erase would otherwise destroy the field about to be
  // returned.
  std::unique_ptr<TField> removed = std::move(FItems[size_t(index)]);
  FItems.erase(FItems.begin() + index);
  removed->Bind(nullptr, 0, 0);
  return removed;
}

int TFields::IndexOf(const TField* field) const {
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (FItems[i].get() == field) return int(i);
  }
  return -1;
}

TField* TFields::FindField(const std::string& name) const {
  for (const auto& field : FItems) {
    if (Utf8SameText(field->FieldName(), name)) return field.get();
  }
  return nullptr;
}

TField& TFields::FieldByName(const std::string& name) const {
  TField* field = FindField(name);
  if (field == nullptr) DatabaseError(Format(kFieldNotFound, name), FDataSet);
  return *field;
}

TField* TFields::FieldByNumber(int fieldNo) const {
  for (const auto& field : FItems) {
    // A field of another kind is passed over even when its number matches.
    if (field->FieldNo() == fieldNo && field->FieldKind() == fkData) return field.get();
  }
  return nullptr;
}

}  // namespace ferrox
