// TIndexSortKeys: the keys of every record of a table under one index, extracted once
// into a compact row per record, so that the rebuild's quicksort compares rows in memory
// instead of decoding records from the page cache at every comparison.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/tables/index_header.h"
#include "engine/tables/index_record_source.h"

namespace ferrox {

// Compare(a, b) has the sign of CompareRecordsByIndex over records a and b as they were
// when the keys were extracted, for every pair. Most parts become bytes that compare
// with memcmp (ranks for strings, big-endian integers, directions applied); floats and
// strings the locale must compare stay typed. Owns its rows; needs nothing kept alive.
class TIndexSortKeys {
public:
  // Reads every record of table once, in long runs.
  TIndexSortKeys(const TIndexHeader& index, TIndexRecordSource& table);

  int Compare(int32_t recordA, int32_t recordB) const;

  // The record numbers 0 .. count - 1 in index order, by the engine's quicksort. The sort
  // moves entries that carry the first sixteen key bytes beside the record number, and
  // whether those hold the whole key, so that most comparisons never reach the rows; it
  // answers exactly as Compare would.
  std::vector<int32_t> SortedRecords() const;

  int32_t RowSize() const { return FRowSize; }

private:
  enum class TSegmentKind : uint8_t {
    Bytes,       // memcmp over Size bytes
    Double,      // a NULL byte, then a double: numeric, not-a-number equals all (used
                 // only when a key is not a number; otherwise doubles are bytes too)
    AnsiLocale,  // a NULL byte, then the raw characters for the locale's comparison
    Wide,        // a NULL byte, the value's first sort key bytes (zero-padded), then
                 // where its whole sort key lies in FWideKeys
  };
  struct TSegment {
    TSegmentKind Kind;
    uint32_t Offset;          // in the row
    uint32_t Size;            // bytes in the row
    bool Descending = false;  // typed kinds: reverse the result
    bool IgnoreCase = false;  // string kinds
  };
  // How one key part is extracted from a record into its bytes of the row.
  struct TPartExtractor {
    int32_t FieldNo;          // -1 the record id
    TFieldType Type = ftUnknown;
    int32_t RecordOffset = 0;
    int32_t FieldSize = 0;
    uint32_t RowOffset = 0;
    uint32_t RowSize = 0;
    bool Descending = false;
    bool IgnoreCase = false;
    bool Typed = false;        // belongs to a typed segment
  };

  // One prefix word when the prefix has at most eight bytes (numbers, dates, ids), so
  // that those entries move sixteen bytes each instead of twenty-four.
  template <int Words>
  struct TSortEntry {
    uint64_t Prefix[Words];  // the row's first FPrefixBytes bytes, big-endian, left-aligned,
                             // bytes 0 to 7 in the first word
    int32_t Record;
    uint32_t Whole;          // 1 when the row's bytes after the prefix are FTailFiller, so
                             // that two whole entries with equal prefixes have equal keys
  };

  template <int Words>
  std::vector<int32_t> SortEntries() const;
  template <int Words>
  int CompareEntries(const TSortEntry<Words>& a, const TSortEntry<Words>& b) const;
  template <int Words>
  TSortEntry<Words> MakeEntry(int32_t record) const;
  void PlanTailFiller();
  void PlanParts(const TIndexHeader& index, const TIndexRecordSource& table);
  void AddSegment(TSegmentKind kind, uint32_t size, bool descending, bool ignoreCase);
  void ExtractAll(TIndexRecordSource& table);
  void ExtractRow(const uint8_t* record, uint8_t* row);
  void ExtractPart(const TPartExtractor& part, const uint8_t* record, uint8_t* out);
  void ExtractValue(const TPartExtractor& part, const uint8_t* field, uint8_t* out);
  void PutDouble(const TPartExtractor& part, double number, uint8_t* value);
  int CompareTyped(const TSegment& segment, const uint8_t* a, const uint8_t* b) const;

  std::vector<TPartExtractor> FParts;
  std::vector<TSegment> FSegments;
  uint32_t FRowSize = 0;
  uint32_t FPrefixBytes = 0;              // leading row bytes that compare with memcmp, at most 16
  bool FCanBeWhole = false;               // every segment compares with memcmp
  std::vector<uint8_t> FTailFiller;       // row bytes after the prefix of a key that ends
                                          // within it: zero, or 0xFF in descending parts
  int32_t FNullBitmapOffset = 0;
  bool FUseRanks = false;                 // strings compare by rank bytes
  bool FDoublesAsBytes = true;            // until a NaN turns up among the keys
  bool FSawNaN = false;
  uint8_t FRankKey[256] = {};             // character -> 1..255, or 0 for the terminator
  uint8_t FUpperRankKey[256] = {};        // the same through the upper-case form
  std::vector<uint8_t> FRows;             // record count x FRowSize
  std::string FWideKeys;                  // the locale sort keys of wide string values
};

}  // namespace ferrox
