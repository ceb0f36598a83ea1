// TFields: the ordered list of a dataset's field objects, which it owns, with the look-ups
// by name (without regard to case) and by column number.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/data/field.h"

namespace ferrox {

class TDataSet;

// Owned by its dataset; fields join while the dataset is closed. Pointers handed out stay
// valid until the field is removed or the list cleared.
class TFields {
public:
  explicit TFields(TDataSet* dataSet) : FDataSet(dataSet) {}
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;

  int Count() const { return int(FItems.size()); }
  TField* operator[](int index) const { return Fields(index); }
  TField* Fields(int index) const;  // raises EDatabaseError outside the list

  // Takes the field over and attaches it to the dataset; a second field of the same name
  // is refused.
  TField& Add(std::unique_ptr<TField> field);
  // Gives the field back to the caller, detached.
  std::unique_ptr<TField> Remove(TField* field);
  void Clear() { FItems.clear(); }

  int IndexOf(const TField* field) const;
  // The first field named name, ignoring case, or nullptr.
  TField* FindField(const std::string& name) const;
  // The same, raising "Field 'NAME' not found" with the dataset's name.
  TField& FieldByName(const std::string& name) const;
  // The data field bound to the 1-based column number, or nullptr.
  TField* FieldByNumber(int fieldNo) const;

  std::vector<std::unique_ptr<TField>>::const_iterator begin() const { return FItems.begin(); }
  std::vector<std::unique_ptr<TField>>::const_iterator end() const { return FItems.end(); }

private:
  TDataSet* FDataSet;
  std::vector<std::unique_ptr<TField>> FItems;
};

}  // namespace ferrox
