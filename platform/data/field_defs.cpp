// The field definition list: appending, positional access and look-up by name.
#include "platform/data/field_defs.h"

#include "platform/system/exception.h"
#include "platform/system/text_encoding.h"

namespace ferrox {

// Appends column definitions to a vector and hands them back by position or by name. Names are
// looked up by a linear scan that ignores case, so of two equal names the earlier one is found;
// Add does not refuse the second.
TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType dataType, int size,
                           bool required) {
  TFieldDef& item = FItems.emplace_back();
  item.Name = name;
  item.DataType = dataType;
  item.Size = size;
  item.Required = required;
  // The count already includes the new item, so the first definition gets 1.
  item.FieldNo = Count();
  return item;
}

TFieldDef& TFieldDefs::Items(int index) {
  if (index < 0 || index >= Count()) {
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  }
  return FItems[static_cast<std::size_t>(index)];
}

const TFieldDef& TFieldDefs::Items(int index) const {
  // The non-const overload changes nothing, so the const one can share its range check.
  return const_cast<TFieldDefs*>(this)->Items(index);
}

int TFieldDefs::IndexOf(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    if (SameText(FItems[static_cast<std::size_t>(i)].Name, name)) return i;
  }
  return -1;
}

TFieldDef* TFieldDefs::Find(const std::string& name) {
  int index = IndexOf(name);
  // Points into the vector, so an Add that reallocates leaves it dangling.
  return index < 0 ? nullptr : &FItems[static_cast<std::size_t>(index)];
}

const TFieldDef* TFieldDefs::Find(const std::string& name) const {
  return const_cast<TFieldDefs*>(this)->Find(name);
}

}  // namespace ferrox
