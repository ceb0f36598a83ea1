// Field definitions: the name, type, size and required flag of each column of a dataset,
// as a table is created from them or describes itself through them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/data/field_type.h"

namespace ferrox {

struct TFieldDef {
  std::string Name;              // UTF-8
  TFieldType DataType = ftUnknown;
  int Size = 0;                  // characters for strings, bytes for ftBytes, else 0
  bool Required = false;
  int FieldNo = 0;               // 1-based position given by Add
};

// An ordered list of definitions; names are found ignoring case. References returned by
// Add and Items stay valid until the next Add or Clear.
class TFieldDefs {
public:
  // Any size is taken, so that a table built from the definitions can refuse a bad one
  // with its own message; a field refuses a negative one when it is made (TField::SetSize).
  TFieldDef& Add(const std::string& name, TFieldType dataType, int size = 0,
                 bool required = false);
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  TFieldDef& Items(int index);  // throws Exception when index is out of range
  const TFieldDef& Items(int index) const;
  TFieldDef& operator[](int index) { return Items(index); }
  const TFieldDef& operator[](int index) const { return Items(index); }

  // Position of the first definition named name ignoring case, -1 when there is none.
  int IndexOf(const std::string& name) const;
  // That definition, or nullptr.
  TFieldDef* Find(const std::string& name);
  const TFieldDef* Find(const std::string& name) const;

  std::vector<TFieldDef>::const_iterator begin() const { return FItems.begin(); }
  std::vector<TFieldDef>::const_iterator end() const { return FItems.end(); }

private:
  std::vector<TFieldDef> FItems;
};

}  // namespace ferrox
