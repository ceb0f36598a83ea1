// Search conditions of the dataset layer: one column compared with one constant. How a
// constant becomes a comparable record buffer, how a condition is tested against one
// record or answered for the whole table (from an index when one fits), and LIKE matching.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/data/dataset_types.h"

namespace ferrox {

class TKorvDataManager;

// One mark per physical record number: 1 accepted, 0 rejected.
using TBitsArray = std::vector<uint8_t>;

// The operators in the order the parser tries them (a longer one sharing a prefix with a
// shorter one comes first).
enum TSearchOperator : uint8_t {
  soEqual = 0,
  soNotEqual = 1,
  soLessOrEqual = 2,
  soGreaterOrEqual = 3,
  soLess = 4,
  soGreater = 5,
  soLike = 6,
  soNotLike = 7,
  soIsNull = 8,     // stored as soEqual with a NULL constant
  soIsNotNull = 9,  // stored as soNotEqual with a NULL constant
};
inline constexpr int kSearchOperatorCount = 10;
// The operators' texts as the parser matches them, indexed by TSearchOperator.
extern const char* const kSearchOperatorTexts[kSearchOperatorCount];

enum TSearchOperationKind : uint8_t {
  skCondition = 0,
  skNot = 1,
  skAnd = 2,
  skOr = 3,
  skOpenBracket = 4,
  skCloseBracket = 5,
};

// One element of a parsed expression. Value is a record buffer (record size R) with the
// constant in Column and the constant's NULL state in its null bitmap; empty until set.
struct TSearchOperation {
  TSearchOperationKind Kind = skCondition;
  int32_t Column = 0;          // -1 for the record id
  std::string FieldName;       // as written
  TSearchOperator Operator = soEqual;
  bool Partial = false;        // strings compare as prefixes of the stored value
  std::vector<uint8_t> Value;
};

// Every function here reads the table through its engine object, which must be open; the
// caller holds the session lock. Text arguments are UTF-8.

// Fills value (allocated to the record size when empty) with the constant text of column
// (no text: hasText false, or an empty text) and sets op to its stored form.
void PrepareValueBuffer(TKorvDataManager& table, int32_t column, TSearchOperator& op,
                        std::vector<uint8_t>& value, const std::string& text, bool hasText);

// Whether the record bytes satisfy condition.
bool IsRecordMatches(TKorvDataManager& table, const TSearchOperation& condition,
                     TFilterOptions options, const uint8_t* record);

// The physical numbers of the records that satisfy condition (not like or not like):
// from the first index that begins with the column (in index order), else by a pass over
// the records (in physical order). Mode: all matches, only their count, the first only.
enum TMatchMode : uint8_t { mmAll = 0, mmCountOnly = 1, mmFirstOnly = 2 };
std::vector<int32_t> GetMatchedRecordsArray(TKorvDataManager& table,
                                            const TSearchOperation& condition,
                                            TFilterOptions options, int32_t& count,
                                            TMatchMode mode);
// The same with the index already looked for: indexNo is FindIndexForFields's answer for
// the condition's field and options (-1: a pass over the records).
std::vector<int32_t> GetMatchedRecordsFrom(TKorvDataManager& table, int32_t indexNo,
                                           const TSearchOperation& condition,
                                           TFilterOptions options, int32_t& count,
                                           TMatchMode mode);

// Sets the mark of every record that satisfies condition (marks sized to the record count).
void EvaluateCondition(TKorvDataManager& table, const TSearchOperation& condition,
                       TFilterOptions options, TBitsArray& marks);

// The number of the first index whose first key columns are fieldNames (split at "," and
// ";"), with descFields ("*" for any) as its descending columns and, when all of them are
// strings, the case sensitivity asked for; -1 when none.
int32_t FindIndexForFields(TKorvDataManager& table, const std::string& fieldNames,
                           const std::string& descFields, bool caseSensitive);

// Field lists split at "," and ";" (a run of separators counts as one), names trimmed.
std::vector<std::string> SplitFieldList(const std::string& fields);

// LIKE with "%" (any run, tried at each remaining position) and "_" (any one character).
bool LikeMatchAnsi(std::string_view text, std::string_view pattern, bool ignoreCase);
bool LikeMatchWide(std::u16string_view text, std::u16string_view pattern, bool ignoreCase);

}  // namespace ferrox
