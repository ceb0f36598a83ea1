// Index definitions: name, key fields, options and the per-field direction and case
// lists of each index of a dataset, and the look-ups that choose an index for fields.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrox {

// The index options as a bit set; the bit numbers are stored in index files.
enum TIndexOption : uint8_t {
  ixPrimary = 1 << 0,
  ixUnique = 1 << 1,
  ixDescending = 1 << 2,
  ixCaseInsensitive = 1 << 3,
  ixExpression = 1 << 4,
  ixNonMaintained = 1 << 5,
};
using TIndexOptions = uint8_t;  // a set of TIndexOption bits

// Splits a field list at "," and ";" (a run of separators counts as one) and trims each
// name: " A ;; B,C" gives A, B, C.
std::vector<std::string> SplitFieldNames(std::string_view fieldNames);

struct TIndexDef {
  std::string Name;           // UTF-8
  std::string Fields;         // key field names separated by ";"
  TIndexOptions Options = 0;
  std::string DescFields;     // key fields sorted descending, separated by ";"
  std::string CaseInsFields;  // key fields compared ignoring case, separated by ";"
  std::string Source;         // the source text of an expression index

  bool HasOption(TIndexOption option) const { return (Options & option) != 0; }
};

class TDataSet;

// An ordered list of definitions; the position is the index number. References returned
// by Add and Items stay valid until the next Add or Clear. The list of a dataset knows
// the dataset (not owned; the dataset owns the list) so that Update reaches it.
class TIndexDefs {
public:
  TIndexDefs() = default;
  explicit TIndexDefs(TDataSet* dataSet) : FDataSet(dataSet) {}
  // Copies take the definitions only: a copy belongs to no dataset, and an assigned list
  // stays its own dataset's.
  TIndexDefs(const TIndexDefs& other) : FDataSet(nullptr), FItems(other.FItems) {}
  TIndexDefs& operator=(const TIndexDefs& other) {
    FItems = other.FItems;
    return *this;
  }

  // Has the dataset read its definitions again (its UpdateIndexDefs); nothing for a list
  // of no dataset.
  void Update();
  TIndexDef& Add(const std::string& name, const std::string& fields, TIndexOptions options);
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  TIndexDef& Items(int index);  // throws Exception when index is out of range
  const TIndexDef& Items(int index) const;
  TIndexDef& operator[](int index) { return Items(index); }
  const TIndexDef& operator[](int index) const { return Items(index); }

  // Position of the first definition named name ignoring case, -1 when there is none.
  int IndexOf(const std::string& name) const;
  // That definition, or nullptr.
  TIndexDef* Find(const std::string& name);
  const TIndexDef* Find(const std::string& name) const;

  // The number of the first definition that can serve a search on fieldNames, -1 when
  // none can: its leading fields are those names (ignoring case); when all of those
  // fields are string fields (isStringField), it ignores case exactly when caseSensitive
  // is false; and descFields is "*" or equals its DescFields (so "" asks for an index
  // without descending fields). An empty fieldNames finds nothing.
  int FindIndexForFields(std::string_view fieldNames, std::string_view descFields,
                         bool caseSensitive,
                         const std::function<bool(const std::string&)>& isStringField) const;

  // The first definition whose leading fields are fieldNames (ignoring case) and whose
  // case-insensitive option equals caseInsensitive, or nullptr.
  const TIndexDef* GetIndexForFields(std::string_view fieldNames, bool caseInsensitive) const;

  std::vector<TIndexDef>::const_iterator begin() const { return FItems.begin(); }
  std::vector<TIndexDef>::const_iterator end() const { return FItems.end(); }

private:
  TDataSet* FDataSet = nullptr;  // the dataset whose definitions these are, or nullptr
  std::vector<TIndexDef> FItems;
};

}  // namespace ferrox
