// Extracting the compact sort keys of an index rebuild and comparing them. Every encoding
// here mirrors a rule of CompareRecordsByIndex; the sort-key tests hold the two together.
#include "engine/tables/index_sort_keys.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "engine/tables/index_comparer.h"
#include "engine/tables/index_quicksort.h"
#include "engine/tables/index_value_order.h"
#include "platform/locale/ansi_collation.h"
#include "platform/locale/wide_collation.h"
#include "platform/system/little_endian.h"

namespace ferrox {
namespace {

constexpr size_t kScanBytes = 1 << 20;  // records read per run while extracting
constexpr uint32_t kWideInline = 8;     // sort key bytes of a wide value kept in its row

void PutBigEndian(uint8_t* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = uint8_t(value >> (8 * (bytes - 1 - i)));
}

// Signed values order as unsigned ones once their sign bit is flipped.
void PutSignedBigEndian(uint8_t* out, int64_t value, int bytes) {
  const uint64_t signBit = uint64_t(1) << (8 * bytes - 1);
  PutBigEndian(out, uint64_t(value) ^ signBit, bytes);
}

// memcmp's order over the row bytes, eight at a time: the rows are big-endian, so each
// word compares as a number. Short keys make a library call cost more than the compare.
int CompareBytes(const uint8_t* a, const uint8_t* b, uint32_t size) {
  for (; size >= 8; size -= 8, a += 8, b += 8) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
  }
  for (; size > 0; --size, ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
  }
  return 0;
}

std::u16string WideText(const uint8_t* value, int32_t size) {
  const int32_t length = WideValueLength(value, size);
  std::u16string text(static_cast<size_t>(length), u'\0');
  for (int32_t i = 0; i < length; ++i) text[size_t(i)] = char16_t(GetU16LE(value + 2 * i));
  return text;
}

}  // namespace

TIndexSortKeys::TIndexSortKeys(const TIndexHeader& index, TIndexRecordSource& table)
    : FNullBitmapOffset(table.NullBitmapOffset()) {
  const TAnsiCollation& collation = EngineCollation();
  FUseRanks = collation.RanksArePermutation();
  if (FUseRanks) {
    // Ranks move to 1..255 around the terminator's rank, so that a shorter string,
    // padded with zero bytes, still sorts before every longer one it begins.
    const int terminatorRank = collation.Rank(0);
    auto key = [terminatorRank](int rank) { return uint8_t(rank < terminatorRank ? rank + 1 : rank); };
    for (int c = 1; c < 256; ++c) {
      const uint8_t upper = collation.UpperCase(uint8_t(c));
      if (upper == 0) FUseRanks = false;
      FRankKey[c] = key(collation.Rank(uint8_t(c)));
      FUpperRankKey[c] = key(collation.Rank(upper));
    }
  }
  PlanParts(index, table);
  ExtractAll(table);
  if (FSawNaN) {
    // A value that is not a number equals every value, which no byte order can say:
    // floats compare as doubles after all.
    FDoublesAsBytes = false;
    FParts.clear();
    FSegments.clear();
    FWideKeys.clear();
    FRowSize = 0;
    PlanParts(index, table);
    ExtractAll(table);
  }
}

void TIndexSortKeys::PlanParts(const TIndexHeader& index, const TIndexRecordSource& table) {
  for (int32_t k = 0; k < index.KeyCount(); ++k) {
    TPartExtractor part;
    part.FieldNo = index.KeyFields[size_t(k)];
    part.RowOffset = FRowSize;
    if (part.FieldNo == kRecordIdColumn) {
      part.RecordOffset = table.RecordIdOffset();
      part.RowSize = 4;
      AddSegment(TSegmentKind::Bytes, part.RowSize, false, false);
      FParts.push_back(part);
      continue;
    }
    part.Type = table.FieldType(part.FieldNo);
    part.RecordOffset = table.FieldOffset(part.FieldNo);
    part.FieldSize = table.FieldSize(part.FieldNo);
    part.Descending = index.PartDescending(k);
    part.IgnoreCase = index.PartIgnoresCase(k, false);
    TSegmentKind kind = TSegmentKind::Bytes;
    uint32_t valueSize = 0;
    switch (part.Type) {
      case ftString:
        kind = FUseRanks ? TSegmentKind::Bytes : TSegmentKind::AnsiLocale;
        valueSize = uint32_t(part.FieldSize);
        break;
      case ftWideString:
        kind = TSegmentKind::Wide;
        valueSize = kWideInline + 8;  // the key's first bytes, its offset and length
        break;
      case ftFloat:
      case ftCurrency:
      case ftDateTime:
        kind = FDoublesAsBytes ? TSegmentKind::Bytes : TSegmentKind::Double;
        valueSize = 8;
        break;
      case ftSmallint:
      case ftWord: valueSize = 2; break;
      case ftInteger:
      case ftDate:
      case ftTime: valueSize = 4; break;
      case ftLargeint: valueSize = 8; break;
      case ftBoolean: valueSize = 1; break;
      default: valueSize = 0; break;  // ftBCD: only its NULL bit orders
    }
    part.Typed = kind != TSegmentKind::Bytes;
    part.RowSize = 1 + valueSize;
    AddSegment(kind, part.RowSize, part.Descending, part.IgnoreCase);
    FParts.push_back(part);
  }
  // An ascending wide key leads with its NULL byte and first key bytes, which order as
  // memcmp does, so the sort entries can carry them too.
  FPrefixBytes = 0;
  if (!FSegments.empty() && FSegments.front().Kind == TSegmentKind::Bytes) {
    FPrefixBytes = std::min<uint32_t>(16, FSegments.front().Size);
  } else if (!FSegments.empty() && FSegments.front().Kind == TSegmentKind::Wide &&
             !FSegments.front().Descending) {
    FPrefixBytes = 8;
  }
  PlanTailFiller();
}

// A row of byte segments only is equal to another exactly when its bytes are. What a
// short string, a NULL or a key that ends within the prefix leaves after it is the
// zero-filled row's zero, inverted in a descending part: when both rows hold only that
// after their equal prefixes, the keys are equal without reading the rows.
void TIndexSortKeys::PlanTailFiller() {
  FCanBeWhole = std::all_of(FSegments.begin(), FSegments.end(),
                            [](const TSegment& s) { return s.Kind == TSegmentKind::Bytes; });
  FTailFiller.clear();
  if (!FCanBeWhole) return;
  FTailFiller.assign(FRowSize - std::min(FRowSize, FPrefixBytes), 0);
  for (const TPartExtractor& part : FParts) {
    if (!part.Descending) continue;
    for (uint32_t i = part.RowOffset; i < part.RowOffset + part.RowSize; ++i) {
      if (i >= FPrefixBytes) FTailFiller[i - FPrefixBytes] = 0xFF;
    }
  }
}

// Neighbouring byte segments merge into one memcmp.
void TIndexSortKeys::AddSegment(TSegmentKind kind, uint32_t size, bool descending,
                                bool ignoreCase) {
  if (kind == TSegmentKind::Bytes && !FSegments.empty() &&
      FSegments.back().Kind == TSegmentKind::Bytes) {
    FSegments.back().Size += size;
  } else {
    FSegments.push_back(TSegment{kind, FRowSize, size, descending, ignoreCase});
  }
  FRowSize += size;
}

void TIndexSortKeys::ExtractAll(TIndexRecordSource& table) {
  const int32_t count = table.RecordCount();
  const size_t recordSize = size_t(table.RecordSize());
  FRows.assign(size_t(count) * FRowSize, 0);
  const int32_t run = int32_t(std::max<size_t>(1, kScanBytes / std::max<size_t>(1, recordSize)));
  std::vector<uint8_t> records(size_t(std::min(run, std::max(count, 1))) * recordSize);
  for (int32_t first = 0; first < count; first += run) {
    const int32_t n = std::min(run, count - first);
    table.ReadRecords(first, n, records.data());
    for (int32_t i = 0; i < n; ++i) {
      ExtractRow(records.data() + size_t(i) * recordSize,
                 FRows.data() + size_t(first + i) * FRowSize);
    }
  }
}

void TIndexSortKeys::ExtractRow(const uint8_t* record, uint8_t* row) {
  for (const TPartExtractor& part : FParts) ExtractPart(part, record, row + part.RowOffset);
}

void TIndexSortKeys::ExtractPart(const TPartExtractor& part, const uint8_t* record,
                                 uint8_t* out) {
  if (part.FieldNo == kRecordIdColumn) {
    PutBigEndian(out, GetU32LE(record + part.RecordOffset), 4);
    return;
  }
  const bool isNull = (record[FNullBitmapOffset + part.FieldNo / 8] >> (part.FieldNo % 8)) & 1;
  if (!isNull) ExtractValue(part, record + part.RecordOffset, out);
  // A NULL part keeps the zero-filled row's NULL byte 0 and no value.
  if (part.Descending && !part.Typed) {
    for (uint32_t i = 0; i < part.RowSize; ++i) out[i] = uint8_t(~out[i]);
  }
}

void TIndexSortKeys::ExtractValue(const TPartExtractor& part, const uint8_t* field,
                                  uint8_t* out) {
  out[0] = 1;
  uint8_t* value = out + 1;
  switch (part.Type) {
    case ftString:
      if (part.Typed) {
        std::memcpy(value, field, size_t(part.FieldSize));
      } else {
        const std::string_view text = AnsiValue(field, part.FieldSize);
        const uint8_t* keys = part.IgnoreCase ? FUpperRankKey : FRankKey;
        for (size_t i = 0; i < text.size(); ++i) value[i] = keys[uint8_t(text[i])];
      }
      break;
    case ftWideString: {
      const std::string key =
          UserWideCollation().SortKey(WideText(field, part.FieldSize), part.IgnoreCase);
      std::memcpy(value, key.data(), std::min<size_t>(kWideInline, key.size()));
      PutU32LE(value + kWideInline, uint32_t(FWideKeys.size()));
      PutU32LE(value + kWideInline + 4, uint32_t(key.size()));
      FWideKeys += key;
      break;
    }
    case ftFloat:
    case ftCurrency: PutDouble(part, GetDoubleLE(field), value); break;
    case ftDateTime: PutDouble(part, RoundedDateTime(GetDoubleLE(field)), value); break;
    case ftSmallint: PutSignedBigEndian(value, GetI16LE(field), 2); break;
    case ftWord: PutBigEndian(value, GetU16LE(field), 2); break;
    case ftInteger:
    case ftDate:
    case ftTime: PutSignedBigEndian(value, GetI32LE(field), 4); break;
    case ftLargeint: PutSignedBigEndian(value, GetI64LE(field), 8); break;
    case ftBoolean: value[0] = field[0] != 0 ? 1 : 0; break;
    default: break;
  }
}

// Typed: the double itself. As bytes (no NaN in the table): the IEEE bits made to order
// as unsigned numbers, the two zeros made one.
void TIndexSortKeys::PutDouble(const TPartExtractor& part, double number, uint8_t* value) {
  if (part.Typed) {
    std::memcpy(value, &number, 8);
    return;
  }
  if (std::isnan(number)) {
    FSawNaN = true;
    return;
  }
  if (number == 0) number = 0;
  const uint64_t bits = std::bit_cast<uint64_t>(number);
  const uint64_t signBit = uint64_t(1) << 63;
  PutBigEndian(value, (bits & signBit) != 0 ? ~bits : bits | signBit, 8);
}

int TIndexSortKeys::Compare(int32_t recordA, int32_t recordB) const {
  const uint8_t* a = FRows.data() + size_t(recordA) * FRowSize;
  const uint8_t* b = FRows.data() + size_t(recordB) * FRowSize;
  for (const TSegment& segment : FSegments) {
    int result;
    if (segment.Kind == TSegmentKind::Bytes) {
      result = CompareBytes(a + segment.Offset, b + segment.Offset, segment.Size);
    } else {
      result = CompareTyped(segment, a + segment.Offset, b + segment.Offset);
    }
    if (result != 0) return result;
  }
  return 0;
}

std::vector<int32_t> TIndexSortKeys::SortedRecords() const {
  return FPrefixBytes <= 8 ? SortEntries<1>() : SortEntries<2>();
}

template <int Words>
std::vector<int32_t> TIndexSortKeys::SortEntries() const {
  using TEntry = TSortEntry<Words>;
  const int32_t count = FRowSize == 0 ? 0 : int32_t(FRows.size() / FRowSize);
  // Every entry is written before it is read, so the array is left uninitialised.
  std::unique_ptr<TEntry[]> entries(new TEntry[size_t(count)]);
  for (int32_t record = 0; record < count; ++record) entries[size_t(record)] = MakeEntry<Words>(record);
  if (count > 1) {
    kwQuickSort(entries.get(), 0, count - 1,
                [this](const TEntry& a, const TEntry& b) { return CompareEntries(a, b); });
  }
  std::vector<int32_t> records;
  records.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) records.push_back(entries[size_t(i)].Record);
  return records;
}

template <int Words>
TIndexSortKeys::TSortEntry<Words> TIndexSortKeys::MakeEntry(int32_t record) const {
  const uint8_t* row = FRows.data() + size_t(record) * FRowSize;
  TSortEntry<Words> entry{};
  if (FRowSize >= 8 * Words) {
    // Whole words, with the bytes past the prefix masked off.
    for (int w = 0; w < Words; ++w) {
      uint64_t word;
      std::memcpy(&word, row + 8 * w, 8);
      const uint32_t kept = std::min<uint32_t>(8, FPrefixBytes - std::min<uint32_t>(FPrefixBytes, 8 * w));
      entry.Prefix[w] = kept == 0 ? 0 : __builtin_bswap64(word) & (~uint64_t(0) << (64 - 8 * kept));
    }
  } else {
    for (uint32_t i = 0; i < FPrefixBytes; ++i) {
      entry.Prefix[i / 8] |= uint64_t(row[i]) << (56 - 8 * (i % 8));
    }
  }
  entry.Record = record;
  entry.Whole = FCanBeWhole && std::equal(FTailFiller.begin(), FTailFiller.end(), row + FPrefixBytes);
  return entry;
}

// Prefixes that differ decide as the first byte segment's memcmp would.
template <int Words>
int TIndexSortKeys::CompareEntries(const TSortEntry<Words>& a, const TSortEntry<Words>& b) const {
  for (int w = 0; w < Words; ++w) {
    if (a.Prefix[w] != b.Prefix[w]) return a.Prefix[w] < b.Prefix[w] ? -1 : 1;
  }
  if ((a.Whole & b.Whole) != 0) return 0;
  return Compare(a.Record, b.Record);
}

int TIndexSortKeys::CompareTyped(const TSegment& segment, const uint8_t* a,
                                 const uint8_t* b) const {
  int result;
  if (a[0] == 0 || b[0] == 0) {
    result = CompareValues(a[0], b[0]);
  } else {
    const uint8_t* left = a + 1;
    const uint8_t* right = b + 1;
    const int32_t size = int32_t(segment.Size - 1);
    switch (segment.Kind) {
      case TSegmentKind::Double: {
        double x, y;
        std::memcpy(&x, left, 8);
        std::memcpy(&y, right, 8);
        result = CompareDoubles(x, y);
        break;
      }
      case TSegmentKind::AnsiLocale:
        result = EngineCollation().Compare(AnsiValue(left, size), AnsiValue(right, size),
                                           segment.IgnoreCase);
        break;
      default: {
        // Sort keys hold no zero byte, so the zero-padded first bytes decide whenever
        // they differ; only keys that begin alike are read from the store of keys.
        result = CompareBytes(left, right, kWideInline);
        if (result == 0) {
          const std::string_view keys(FWideKeys);
          result = keys.substr(GetU32LE(left + kWideInline), GetU32LE(left + kWideInline + 4))
                       .compare(keys.substr(GetU32LE(right + kWideInline),
                                            GetU32LE(right + kWideInline + 4)));
        }
        break;
      }
    }
  }
  return segment.Descending ? -result : result;
}

}  // namespace ferrox
