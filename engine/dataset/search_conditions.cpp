// Search conditions: constants written into record buffers by column type, the test of
// one record (the one-column ascending key order with NULL first), the answer for all
// records from an index or a pass, and LIKE matching over ANSI and wide characters.
#include "engine/dataset/search_conditions.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "engine/tables/index_comparer.h"
#include "engine/tables/index_value_order.h"
#include "engine/tables/korv_data_manager.h"
#include "engine/tables/korv_indexes.h"
#include "platform/locale/ansi_collation.h"
#include "platform/locale/wide_collation.h"
#include "platform/system/date_time.h"
#include "platform/system/exception.h"
#include "platform/system/format_settings.h"
#include "platform/system/little_endian.h"
#include "platform/system/string_list.h"
#include "platform/system/text_encoding.h"

namespace ferrox {

const char* const kSearchOperatorTexts[kSearchOperatorCount] = {
    "=", "<>", "<=", ">=", "<", ">", "like", "not like", "is null", "is not null"};

namespace {

bool IsStringType(TFieldType type) { return type == ftString || type == ftWideString; }

void InitValueRecord(TKorvDataManager& table, std::vector<uint8_t>& value) {
  const TRecordLayout& layout = table.Layout();
  std::fill(value.begin(), value.end(), uint8_t(0));
  std::memset(value.data() + layout.NullBitmapOffset, 0xFF, size_t(layout.NullBitmapSize));
}

void WriteConstant(TKorvDataManager& table, int32_t column, uint8_t* value,
                   const std::string& text) {
  const TFieldType type = table.FieldType(column);
  const int32_t size = table.FieldSize(column);
  switch (type) {
    case ftString: {
      std::string ansi = Utf8ToAnsi(text);
      if (int32_t(ansi.size()) > size - 1) ansi.resize(size_t(std::max(size - 1, 0)));
      std::memcpy(value, ansi.data(), ansi.size());
      value[ansi.size()] = 0;
      break;
    }
    case ftSmallint: PutI16LE(value, int16_t(StrToInt(text))); break;
    case ftWord: PutU16LE(value, uint16_t(StrToInt(text))); break;
    case ftInteger: PutI32LE(value, StrToInt(text)); break;
    case ftBoolean: PutU16LE(value, SameText(text, "true") ? 1 : 0); break;
    case ftFloat:
    case ftCurrency: PutDoubleLE(value, StrToFloat(text)); break;
    case ftDate:
    case ftTime:
    case ftDateTime: {
      const TTimeStamp stamp = DateTimeToTimeStamp(StrToDateTime(text));
      if (type == ftDate) PutI32LE(value, stamp.Date);
      else if (type == ftTime) PutI32LE(value, stamp.Time);
      else PutDoubleLE(value, TimeStampToMSecs(stamp));
      break;
    }
    case ftWideString: {
      std::u16string wide = Utf8ToUtf16(text);
      const size_t units = size_t(std::max(size - 2, 0)) / 2;
      if (wide.size() > units) wide.resize(units);
      for (size_t i = 0; i < wide.size(); ++i) PutU16LE(value + 2 * i, uint16_t(wide[i]));
      PutU16LE(value + 2 * wide.size(), 0);
      break;
    }
    case ftLargeint: PutI64LE(value, StrToInt64(text)); break;
    default: throw Exception("Error in TKorvDataSet.PrepareValueBuffer - unsupported field type!");
  }
}

void ReadWideValue(const uint8_t* value, int32_t size, std::u16string& text) {
  const int32_t length = WideValueLength(value, size);
  text.resize(size_t(length));
  for (int32_t i = 0; i < length; ++i) text[size_t(i)] = char16_t(GetU16LE(value + 2 * i));
}

std::u16string WideValue(const uint8_t* value, int32_t size) {
  std::u16string text;
  ReadWideValue(value, size, text);
  return text;
}

bool OperatorAccepts(TSearchOperator op, int order) {
  switch (op) {
    case soEqual: return order == 0;
    case soNotEqual: return order != 0;
    case soLessOrEqual: return order <= 0;
    case soGreaterOrEqual: return order >= 0;
    case soLess: return order < 0;
    case soGreater: return order > 0;
    default:
      throw Exception(
          "TKorvDataSet.IsRecordMatches - Unsupported search operation in TKorvDataSet.IsRecordMatches");
  }
}

// A LIKE pattern made ready for many texts: the runs of characters between its "%" signs,
// each character matching one text character ("_" any one). The rules make a "%" that is
// not the pattern's last character match only where some text is left; that differs from
// the usual wildcard match only for a pattern ending in several "%", which therefore needs
// at least one text character after its front: such an ending is held as "_%". The usual
// match then places the runs one after another, each as early as it fits.
template <class TChar>
class TLikePattern {
public:
  explicit TLikePattern(std::basic_string_view<TChar> pattern) : FPattern(pattern) {
    size_t percents = 0;
    while (percents < FPattern.size() && FPattern[FPattern.size() - 1 - percents] == TChar('%'))
      ++percents;
    if (percents >= 2) {
      FPattern.resize(FPattern.size() - percents);
      FPattern += TChar('_');
      FPattern += TChar('%');
    }
    size_t begin = 0;
    for (size_t i = 0; i <= FPattern.size(); ++i) {
      if (i < FPattern.size() && FPattern[i] != TChar('%')) continue;
      FRuns.push_back({begin, i - begin});
      begin = i + 1;
    }
  }

  // equal(textChar, patternChar): whether the two compare equal.
  template <class TEqual>
  bool Matches(std::basic_string_view<TChar> text, const TEqual& equal) const {
    const size_t n = text.size();
    if (FRuns.size() == 1) return FRuns[0].Length == n && RunMatchesAt(FRuns[0], text, 0, equal);
    // The first run starts the text and the last one ends it; the others go in between.
    const TRun& first = FRuns.front();
    const TRun& last = FRuns.back();
    if (first.Length + last.Length > n) return false;
    if (!RunMatchesAt(first, text, 0, equal)) return false;
    const size_t end = n - last.Length;
    if (!RunMatchesAt(last, text, end, equal)) return false;
    size_t at = first.Length;
    for (size_t r = 1; r + 1 < FRuns.size(); ++r) {
      const TRun& run = FRuns[r];
      for (;;) {
        if (at + run.Length > end) return false;
        if (RunMatchesAt(run, text, at, equal)) break;
        ++at;
      }
      at += run.Length;
    }
    return true;
  }

private:
  struct TRun {
    size_t Begin;   // in FPattern
    size_t Length;
  };

  template <class TEqual>
  bool RunMatchesAt(const TRun& run, std::basic_string_view<TChar> text, size_t at,
                    const TEqual& equal) const {
    for (size_t k = 0; k < run.Length; ++k) {
      const TChar p = FPattern[run.Begin + k];
      if (p != TChar('_') && !equal(text[at + k], p)) return false;
    }
    return true;
  }

  std::basic_string<TChar> FPattern;  // the pattern with a final run of "%" as above
  std::vector<TRun> FRuns;            // the runs between "%" signs, empty ones included
};

// Which pairs of ANSI characters the engine's collation calls equal, asked of it once per
// collation and case mode instead of at every character of every record.
const std::vector<uint8_t>& AnsiCharEquality(bool ignoreCase) {
  struct TTable {
    const TAnsiCollation* Collation = nullptr;
    int CodePage = 0;
    std::vector<uint8_t> Same;  // [pattern * 256 + text]: 1 when the two compare equal
  };
  static TTable tables[2];
  const TAnsiCollation& collation = EngineCollation();
  TTable& table = tables[ignoreCase ? 1 : 0];
  if (table.Collation != &collation || table.CodePage != collation.CodePage() || table.Same.empty()) {
    table.Same.assign(256 * 256, 0);
    for (int p = 0; p < 256; ++p)
      for (int t = 0; t < 256; ++t)
        table.Same[size_t(p * 256 + t)] = collation.CompareChars(uint8_t(t), uint8_t(p), ignoreCase) == 0;
    table.Collation = &collation;
    table.CodePage = collation.CodePage();
  }
  return table.Same;
}

// The ANSI and wide character tests of LIKE.
struct TAnsiEqual {
  const uint8_t* Same;
  bool operator()(char text, char pattern) const {
    return Same[size_t(uint8_t(pattern)) * 256 + uint8_t(text)] != 0;
  }
};
struct TWideEqual {
  const TWideCollation& Collation;
  bool IgnoreCase;
  bool operator()(char16_t text, char16_t pattern) const {
    return Collation.CompareChars(text, pattern, IgnoreCase) == 0;
  }
};

// The one-column ascending order of a column (the record id for -1), made once per column
// and thread: a single-record test would otherwise build one for every record it tests.
// Each order stays where it is while others are added.
const TIndexHeader& ColumnOrder(int32_t column) {
  static thread_local std::vector<std::unique_ptr<TIndexHeader>> orders;
  const size_t slot = size_t(column + 1);
  if (slot >= orders.size()) orders.resize(slot + 1);
  if (!orders[slot]) orders[slot] = std::make_unique<TIndexHeader>(TIndexHeader::Make("", {column}, 0));
  return *orders[slot];
}

// The test of one condition against record bytes, with what does not depend on the record
// (the LIKE pattern and its character test) made once for a whole pass.
class TConditionTest {
public:
  TConditionTest(TKorvDataManager& table, const TSearchOperation& condition, TFilterOptions options)
      : FTable(table),
        FCondition(condition),
        FIgnoreCase((options & foCaseInsensitive) != 0),
        FLike(condition.Operator == soLike || condition.Operator == soNotLike),
        FOrder(ColumnOrder(condition.Column)) {
    if (!FLike) {
      PrepareFixedOrder();
      return;
    }
    FOffset = table.FieldOffset(condition.Column);
    FSize = table.FieldSize(condition.Column);
    FWide = table.FieldType(condition.Column) == ftWideString;
    const uint8_t* pattern = condition.Value.data() + FOffset;
    if (FWide) {
      FWidePattern.emplace(WideValue(pattern, FSize));
      FWideCollation = &UserWideCollation();
    } else {
      FAnsiPattern.emplace(AnsiValue(pattern, FSize));
      FAnsiSame = AnsiCharEquality(FIgnoreCase).data();
    }
  }

  bool Matches(const uint8_t* record) const {
    if (FLike) {
      if (IsFieldNull(FTable, record, FCondition.Column)) return false;
      bool matches = false;
      if (FWide) {
        ReadWideValue(record + FOffset, FSize, FWideText);
        matches = FWidePattern->Matches(FWideText, TWideEqual{*FWideCollation, FIgnoreCase});
      } else {
        matches = FAnsiPattern->Matches(AnsiValue(record + FOffset, FSize), TAnsiEqual{FAnsiSame});
      }
      return FCondition.Operator == soLike ? matches : !matches;
    }
    const int comparison = FFixed ? CompareFixed(record)
                                  : CompareRecordsByIndex(FOrder, FTable, record, FCondition.Value.data(),
                                                          FCondition.Partial, FIgnoreCase);
    return OperatorAccepts(FCondition.Operator, comparison);
  }

private:
  // Columns of fixed-width values (numbers, dates and times, Booleans, the record id) are
  // compared here with the constant decoded once, in the index's own value order
  // (index_value_order.h), instead of through the general part-by-part comparison.
  void PrepareFixedOrder() {
    const int32_t column = FCondition.Column;
    const uint8_t* value = FCondition.Value.data();
    if (column == kRecordIdColumn) {
      FFixed = true;
      FFixedOffset = FTable.Layout().RecordIdOffset;
      FFixedType = ftUnknown;  // the record id: unsigned 32 bits
      FConstantInteger = GetU32LE(value + FFixedOffset);
      return;
    }
    FFixedType = FTable.FieldType(column);
    switch (FFixedType) {
      case ftSmallint:
      case ftInteger:
      case ftLargeint:
      case ftWord:
      case ftBoolean:
      case ftDate:
      case ftTime:
      case ftFloat:
      case ftCurrency:
      case ftDateTime: break;
      default: return;
    }
    FFixed = true;
    FFixedOffset = FTable.FieldOffset(column);
    FNullByte = FTable.Layout().NullBitmapOffset + column / 8;
    FNullMask = uint8_t(1u << (column % 8));
    FConstantNull = (value[FNullByte] & FNullMask) != 0;
    if (!FConstantNull) ReadFixed(value, FConstantInteger, FConstantDouble);
  }

  void ReadFixed(const uint8_t* record, int64_t& integer, double& real) const {
    const uint8_t* at = record + FFixedOffset;
    switch (FFixedType) {
      case ftSmallint: integer = GetI16LE(at); break;
      case ftInteger:
      case ftDate:
      case ftTime: integer = GetI32LE(at); break;
      case ftLargeint: integer = GetI64LE(at); break;
      case ftWord: integer = GetU16LE(at); break;
      case ftBoolean: integer = at[0] != 0; break;
      case ftFloat:
      case ftCurrency: real = GetDoubleLE(at); break;
      case ftDateTime: real = RoundedDateTime(GetDoubleLE(at)); break;
      default: integer = GetU32LE(at); break;  // the record id
    }
  }

  int CompareFixed(const uint8_t* record) const {
    if (FFixedType != ftUnknown) {
      const bool recordNull = (record[FNullByte] & FNullMask) != 0;
      if (recordNull || FConstantNull) return CompareValues(!recordNull, !FConstantNull);
    }
    int64_t integer = 0;
    double real = 0;
    ReadFixed(record, integer, real);
    const bool isReal = FFixedType == ftFloat || FFixedType == ftCurrency || FFixedType == ftDateTime;
    return isReal ? CompareDoubles(real, FConstantDouble) : CompareValues(integer, FConstantInteger);
  }

  TKorvDataManager& FTable;
  const TSearchOperation& FCondition;
  bool FIgnoreCase;
  bool FLike;
  const TIndexHeader& FOrder;   // the column alone, ascending
  int32_t FOffset = 0;          // LIKE: the column in the record
  int32_t FSize = 0;
  bool FWide = false;
  std::optional<TLikePattern<char>> FAnsiPattern;      // LIKE on an ftString column
  std::optional<TLikePattern<char16_t>> FWidePattern;  // LIKE on an ftWideString column
  const uint8_t* FAnsiSame = nullptr;                  // its character test (AnsiCharEquality)
  const TWideCollation* FWideCollation = nullptr;
  mutable std::u16string FWideText;                    // the wide value being matched
  bool FFixed = false;                // compared by CompareFixed
  TFieldType FFixedType = ftUnknown;  // the column's type, ftUnknown for the record id
  int32_t FFixedOffset = 0;           // the value in the record
  int32_t FNullByte = 0;              // the column's NULL bit in the record
  uint8_t FNullMask = 0;
  bool FConstantNull = false;         // the constant (IS NULL, IS NOT NULL)
  int64_t FConstantInteger = 0;       // the constant, integer types and the record id
  double FConstantDouble = 0;         // the constant, floats and date-times (rounded)
};

constexpr int32_t kScanBlockBytes = 1 << 20;

// Calls visit(recNo, record) for the physical records in order until it answers false. A
// table the record cache does not hold whole is read a block at a time through the engine
// (write log and decryption included): through single-record cache pages a pass would pay
// a cache page load for every record.
template <class TVisit>
void ScanRecords(TKorvDataManager& table, TVisit visit) {
  const int32_t records = table.RecordCount();
  if (table.Cache()->LargeMode()) {
    for (int32_t recNo = 0; recNo < records; ++recNo)
      if (!visit(recNo, table.GetRecordPtr(recNo))) return;
    return;
  }
  const int32_t size = table.Layout().RecordSize;
  const int32_t block = std::max<int32_t>(1, kScanBlockBytes / size);
  std::vector<uint8_t> buffer(size_t(std::min(block, records)) * size_t(size));
  for (int32_t first = 0; first < records; first += block) {
    const int32_t count = std::min(block, records - first);
    table.ReadRecords(first, count, buffer.data());
    for (int32_t k = 0; k < count; ++k)
      if (!visit(first + k, buffer.data() + size_t(k) * size_t(size))) return;
  }
}

// The descending columns of an index as a ";" list, for comparing with a DescFields text.
std::string DescendingFieldsOf(TKorvDataManager& table, const TIndexHeader& index) {
  std::string text;
  for (int32_t part = 0; part < index.KeyCount(); ++part) {
    if (!index.PartDescending(part)) continue;
    if (!text.empty()) text += ';';
    const int32_t column = index.KeyFields[size_t(part)];
    text += column == kRecordIdColumn ? table.RecordIdName() : table.FieldName(column);
  }
  return text;
}

// Field names equal ignoring case. Names of ASCII characters alone, the usual ones, fold by
// ASCII; any other character takes the full comparison.
bool SameName(std::string_view a, std::string_view b) {
  auto isAscii = [](std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; });
  };
  if (!isAscii(a) || !isAscii(b)) return SameText(a, b);
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

bool SameFieldLists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!SameName(a[i], b[i])) return false;
  return true;
}

// The run [first, last) of index entries whose key equals the condition's constant.
void FindEqualRun(TKorvDataManager& table, const std::vector<int32_t>& entries,
                  const TIndexHeader& order, const uint8_t* value, bool partial, bool ignoreCase,
                  size_t& first, size_t& last) {
  // Probes counted from the first, so that the engine keeps the records every search
  // over this index meets on its first levels.
  int32_t depth = 0;
  auto compare = [&](int32_t recNo) {
    return CompareRecordsByIndex(order, table, table.GetSearchRecordPtr(recNo, depth++), value,
                                 partial, ignoreCase);
  };
  const size_t count = entries.size();
  size_t low = 0, high = count;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (compare(entries[middle]) < 0) low = middle + 1;
    else high = middle;
  }
  first = low;
  last = first;
  if (first == count) return;
  // Nothing at first is before the value. The entry after it is looked at before first
  // itself: a search goes on to read the run's first record, which the record cache then
  // holds last.
  if (first + 1 == count || compare(entries[first + 1]) > 0) {
    if (compare(entries[first]) == 0) last = first + 1;
    return;
  }
  // A run of two or more: its end by steps that double from its start, so that a short run
  // costs a few record reads instead of a second search over the whole array.
  size_t inside = first + 1;  // the last position known to be in the run
  size_t outside = count;     // the first position known to be past it
  for (size_t step = 2; first + step < count; step *= 2) {
    if (compare(entries[first + step]) > 0) {
      outside = first + step;
      break;
    }
    inside = first + step;
  }
  low = inside + 1;
  high = outside;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (compare(entries[middle]) <= 0) low = middle + 1;
    else high = middle;
  }
  last = low;
}

// Keeps a run of entries as the mode asks: all of them, only their count, the first.
void TakeRun(const std::vector<int32_t>& entries, size_t first, size_t last, TMatchMode mode,
             std::vector<int32_t>& result, int32_t& count) {
  if (first >= last) return;
  count += int32_t(last - first);
  if (mode == mmCountOnly) return;
  if (mode == mmFirstOnly) {
    if (result.empty()) result.push_back(entries[first]);
    return;
  }
  result.insert(result.end(), entries.begin() + std::ptrdiff_t(first),
                entries.begin() + std::ptrdiff_t(last));
}

}  // namespace

std::vector<std::string> SplitFieldList(const std::string& fields) {
  std::vector<std::string> names;
  const std::string_view text(fields);
  constexpr std::string_view kBlanks = " \t\r\n";
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(",;", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(start, end - start);
    const size_t begin = part.find_first_not_of(kBlanks);
    if (begin != std::string_view::npos)
      names.emplace_back(part.substr(begin, part.find_last_not_of(kBlanks) - begin + 1));
    start = end + 1;
  }
  return names;
}

void PrepareValueBuffer(TKorvDataManager& table, int32_t column, TSearchOperator& op,
                        std::vector<uint8_t>& value, const std::string& text, bool hasText) {
  hasText = hasText && !text.empty();
  if (value.empty()) value.assign(size_t(table.Layout().RecordSize), 0);
  const TRecordLayout& layout = table.Layout();
  // The record id has no text to match: refused even with an empty pattern, which would
  // otherwise reach LIKE with no column to read.
  if ((op == soLike || op == soNotLike) && column == kRecordIdColumn)
    throw Exception(
        "Error in TKorvDataSet.PrepareValueBuffer - 'like / not like' operation call with not string field!");
  if (column == kRecordIdColumn && hasText) {
    InitValueRecord(table, value);
    layout.SetRecordId(value.data(), StrToInt(text));
  } else if (hasText) {
    if ((op == soLike || op == soNotLike) && !IsStringType(table.FieldType(column)))
      throw Exception(
          "Error in TKorvDataSet.PrepareValueBuffer - 'like / not like' operation call with not string field!");
    InitValueRecord(table, value);
  }
  uint8_t* bitmap = value.data() + layout.NullBitmapOffset;
  if (op == soIsNull || (op == soEqual && !hasText)) {
    op = soEqual;
    std::memset(bitmap, 0xFF, size_t(layout.NullBitmapSize));
  } else if (op == soIsNotNull || (op == soNotEqual && !hasText)) {
    op = soNotEqual;
    std::memset(bitmap, 0xFF, size_t(layout.NullBitmapSize));
  } else {
    std::memset(bitmap, 0, size_t(layout.NullBitmapSize));
  }
  if (column != kRecordIdColumn && hasText)
    WriteConstant(table, column, value.data() + layout.FieldOffsets[size_t(column)], text);
}

bool IsRecordMatches(TKorvDataManager& table, const TSearchOperation& condition,
                     TFilterOptions options, const uint8_t* record) {
  return TConditionTest(table, condition, options).Matches(record);
}

std::vector<int32_t> GetMatchedRecordsArray(TKorvDataManager& table,
                                            const TSearchOperation& condition,
                                            TFilterOptions options, int32_t& count,
                                            TMatchMode mode) {
  const int32_t indexNo = FindIndexForFields(table, condition.FieldName, "",
                                             (options & foCaseInsensitive) == 0);
  return GetMatchedRecordsFrom(table, indexNo, condition, options, count, mode);
}

std::vector<int32_t> GetMatchedRecordsFrom(TKorvDataManager& table, int32_t indexNo,
                                           const TSearchOperation& condition,
                                           TFilterOptions options, int32_t& count,
                                           TMatchMode mode) {
  std::vector<int32_t> result;
  count = 0;
  if (indexNo < 0) {
    const TConditionTest test(table, condition, options);
    ScanRecords(table, [&](int32_t recNo, const uint8_t* record) {
      if (!test.Matches(record)) return true;
      ++count;
      if (mode != mmCountOnly) result.push_back(recNo);
      return mode != mmFirstOnly;
    });
    return result;
  }
  if (condition.Operator == soLike || condition.Operator == soNotLike)
    throw Exception(
        "TKorvDataSet.GetMatchedRecordsArray - Like operator is not supported in GetMatchedRecordsArray procedure.");
  const std::vector<int32_t>& entries = table.Indexes()->Entries(indexNo);
  size_t first = 0, last = 0;
  FindEqualRun(table, entries, ColumnOrder(condition.Column), condition.Value.data(), (options & foNoPartialCompare) == 0,
               (options & foCaseInsensitive) != 0, first, last);
  switch (condition.Operator) {
    case soEqual: TakeRun(entries, first, last, mode, result, count); break;
    case soLess: TakeRun(entries, 0, first, mode, result, count); break;
    case soLessOrEqual: TakeRun(entries, 0, last, mode, result, count); break;
    case soGreater: TakeRun(entries, last, entries.size(), mode, result, count); break;
    case soGreaterOrEqual: TakeRun(entries, first, entries.size(), mode, result, count); break;
    case soNotEqual:
      TakeRun(entries, 0, first, mode, result, count);
      TakeRun(entries, last, entries.size(), mode, result, count);
      break;
    default: OperatorAccepts(condition.Operator, 0);  // raises the unsupported-operation error
  }
  return result;
}

void EvaluateCondition(TKorvDataManager& table, const TSearchOperation& condition,
                       TFilterOptions options, TBitsArray& marks) {
  const int32_t records = table.RecordCount();
  if (records == 0) return;
  if (condition.Operator == soLike || condition.Operator == soNotLike) {
    const TConditionTest test(table, condition, options);
    ScanRecords(table, [&](int32_t recNo, const uint8_t* record) {
      if (test.Matches(record)) marks[size_t(recNo)] = 1;
      return true;
    });
    return;
  }
  int32_t count = 0;
  for (int32_t recNo : GetMatchedRecordsArray(table, condition, options, count, mmAll))
    marks[size_t(recNo)] = 1;
}

int32_t FindIndexForFields(TKorvDataManager& table, const std::string& fieldNames,
                           const std::string& descFields, bool caseSensitive) {
  const std::vector<std::string> names = SplitFieldList(fieldNames);
  const size_t c = names.size();
  if (c == 0) return -1;
  const bool anyDescending = descFields == "*";
  const std::vector<std::string> descNames = anyDescending ? std::vector<std::string>{} : SplitFieldList(descFields);
  TKorvIndexes& indexes = *table.Indexes();
  for (int32_t indexNo = 0; indexNo < indexes.Count(); ++indexNo) {
    const TIndexHeader& index = indexes.Header(indexNo);
    if (size_t(index.KeyCount()) < c) continue;
    bool namesMatch = true;
    bool allStrings = true;
    bool allIgnoreCase = true;
    for (size_t part = 0; part < c && namesMatch; ++part) {
      const int32_t column = index.KeyFields[part];
      const std::string& name = column == kRecordIdColumn ? table.RecordIdName() : table.FieldName(column);
      namesMatch = SameName(name, names[part]);
      const bool isString = column != kRecordIdColumn && IsStringType(table.FieldType(column));
      allStrings = allStrings && isString;
      if (isString) allIgnoreCase = allIgnoreCase && index.PartIgnoresCase(int32_t(part), false);
    }
    if (!namesMatch) continue;
    if (allStrings && allIgnoreCase == caseSensitive) continue;
    if (!anyDescending && !SameFieldLists(descNames, SplitFieldList(DescendingFieldsOf(table, index))))
      continue;
    return indexNo;
  }
  return -1;
}

bool LikeMatchAnsi(std::string_view text, std::string_view pattern, bool ignoreCase) {
  return TLikePattern<char>(pattern).Matches(text, TAnsiEqual{AnsiCharEquality(ignoreCase).data()});
}

bool LikeMatchWide(std::u16string_view text, std::u16string_view pattern, bool ignoreCase) {
  return TLikePattern<char16_t>(pattern).Matches(text, TWideEqual{UserWideCollation(), ignoreCase});
}

}  // namespace ferrox
