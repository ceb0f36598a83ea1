// The index definition list: appending, look-up by name, and choosing the index that
// serves a search on given fields.
#include "platform/data/index_defs.h"

#include "platform/data/dataset.h"

#include "platform/system/exception.h"
#include "platform/system/text_encoding.h"

namespace ferrox {
namespace {

// Keeps index definitions in order and picks one for a search on given fields. Both searches split
// the wanted names and a definition's Fields with SplitFieldNames, compare the leading names
// ignoring case, and return the first definition that passes, so the order of Add decides between
// equals. Trimmed drops spaces and control characters at both ends; its cast to uint8_t keeps
// UTF-8 bytes from 0x80 up from comparing as negative and being cut off.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && static_cast<uint8_t>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<uint8_t>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// Whether the first names.size() fields of fields are those names, ignoring case.
bool BeginsWithFields(const std::vector<std::string>& fields,
                      const std::vector<std::string>& names) {
  if (fields.size() < names.size()) return false;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (!SameText(fields[k], names[k])) return false;
  }
  return true;
}

// One field that is not a string makes this false, which switches off the case rule in
// FindIndexForFields.
bool AllStringFields(const std::vector<std::string>& names,
                     const std::function<bool(const std::string&)>& isStringField) {
  for (const std::string& name : names) {
    if (!isStringField(name)) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> SplitFieldNames(std::string_view fieldNames) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // The loop ends once start passes the size: for "A;" the stops are 1 and 2, and the empty second
  // name is dropped.
  while (start <= fieldNames.size()) {
    std::size_t stop = fieldNames.find_first_of(",;", start);
    if (stop == std::string_view::npos) stop = fieldNames.size();
    std::string_view name = Trimmed(fieldNames.substr(start, stop - start));
    if (!name.empty()) names.emplace_back(name);
    start = stop + 1;
  }
  return names;
}

void TIndexDefs::Update() {
  if (FDataSet != nullptr) FDataSet->UpdateIndexDefs();
}

TIndexDef& TIndexDefs::Add(const std::string& name, const std::string& fields,
                           TIndexOptions options) {
  TIndexDef& item = FItems.emplace_back();
  item.Name = name;
  item.Fields = fields;
  item.Options = options;
  return item;
}

TIndexDef& TIndexDefs::Items(int index) {
  if (index < 0 || index >= Count()) {
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  }
  return FItems[static_cast<std::size_t>(index)];
}

const TIndexDef& TIndexDefs::Items(int index) const {
  return const_cast<TIndexDefs*>(this)->Items(index);
}

int TIndexDefs::IndexOf(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    if (SameText(FItems[static_cast<std::size_t>(i)].Name, name)) return i;
  }
  return -1;
}

TIndexDef* TIndexDefs::Find(const std::string& name) {
  int index = IndexOf(name);
  return index < 0 ? nullptr : &FItems[static_cast<std::size_t>(index)];
}

const TIndexDef* TIndexDefs::Find(const std::string& name) const {
  return const_cast<TIndexDefs*>(this)->Find(name);
}

int TIndexDefs::FindIndexForFields(
    std::string_view fieldNames, std::string_view descFields, bool caseSensitive,
    const std::function<bool(const std::string&)>& isStringField) const {
  const std::vector<std::string> names = SplitFieldNames(fieldNames);
  // An empty list begins any field list, so without this exit it could match an unrelated index.
  if (names.empty()) return -1;
  for (int i = 0; i < Count(); ++i) {
    const TIndexDef& item = FItems[static_cast<std::size_t>(i)];
    if (!BeginsWithFields(SplitFieldNames(item.Fields), names)) continue;
    // Equal flags mean a mismatch: a case-sensitive search on a string field Name skips an index
    // with ixCaseInsensitive. For "Name;Age" with an integer Age the rule does not apply.
    if (AllStringFields(names, isStringField) &&
        item.HasOption(ixCaseInsensitive) == caseSensitive) {
      continue;
    }
    // This compares the exact text, so case, order and separators in descFields count.
    if (descFields != "*" && descFields != item.DescFields) continue;
    return i;
  }
  return -1;
}

const TIndexDef* TIndexDefs::GetIndexForFields(std::string_view fieldNames,
                                               bool caseInsensitive) const {
  const std::vector<std::string> names = SplitFieldNames(fieldNames);
  if (names.empty()) return nullptr;
  for (const TIndexDef& item : FItems) {
    // The option must match for non-string fields too, unlike in FindIndexForFields; testing it
    // first spares splitting the fields of unsuitable definitions.
    if (item.HasOption(ixCaseInsensitive) == caseInsensitive &&
        BeginsWithFields(SplitFieldNames(item.Fields), names)) {
      return &item;
    }
  }
  return nullptr;
}

}  // namespace ferrox
