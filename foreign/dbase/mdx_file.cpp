// Reading the tags of a production .mdx and writing one from a table's records: the key
// forms (characters, dBASE decimals, Julian days), B-trees built bottom up from sorted
// keys, and the tag table with its name tree.
#include "foreign/dbase/mdx_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "foreign/dbase/dbase_field_codec.h"
#include "foreign/dbase/mdx_format.h"
#include "platform/os/file_system.h"
#include "platform/os/os_file.h"
#include "platform/system/exception.h"
#include "platform/system/little_endian.h"
#include "platform/system/text_encoding.h"

namespace ferrox::dbase {

using namespace mdx;

namespace {

[[noreturn]] void Damaged(const std::string& path, const std::string& what) {
  throw Exception("Index file " + path + " is damaged: " + what);
}

// Changes a to z alone, which serves for comparing column names and UPPER. The text of keys goes
// through AnsiUpperCase with the table's code page instead.
std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return text;
}

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(' ');
  return text.substr(begin, end - begin + 1);
}

// Answers an index into header.Fields, ignoring ASCII case, or -1. System columns are passed over,
// so an expression cannot name one.
int FindField(const TDBaseHeader& header, const std::string& name) {
  for (size_t i = 0; i < header.Fields.size(); ++i) {
    if (!header.Fields[i].System && UpperAscii(header.Fields[i].Name) == UpperAscii(name)) return int(i);
  }
  return -1;
}

// "A", "A+B" or "UPPER(...)" of those: the columns, or false for any other expression.
bool ResolveExpression(const std::string& expression, const TDBaseHeader& header, TMdxTag& tag) {
  std::string text = Trim(expression);
  std::string upper = UpperAscii(text);
  tag.Upper = false;
  // The prefix is tested on the upper-case copy while the name is cut from the original:
  // UPPER(Name) has 11 characters, of which 6 are skipped and the next 4 kept.
  if (upper.rfind("UPPER(", 0) == 0 && upper.back() == ')') {
    tag.Upper = true;
    text = Trim(text.substr(6, text.size() - 7));
  }
  std::vector<int> fields;
  size_t start = 0;
  for (;;) {
    size_t plus = text.find('+', start);
    int field = FindField(header, Trim(text.substr(start, plus == std::string::npos ? plus : plus - start)));
    if (field < 0) return false;
    fields.push_back(field);
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  // Set only after every column was found, so KeyFields never receives part of an expression.
  tag.KeyFields = fields;
  return true;
}

// The key type a column gives, or 0 when it cannot be a key, as with memo and logical columns.
// Type B is a number or a memo depending on the table, which IsMemoColumn decides.
char KeyTypeOfField(const TDBaseField& field, const TDBaseHeader& header) {
  switch (field.Type) {
    case 'C':
      return 'C';
    case 'N':
    case 'F':
    case 'I':
    case '+':
    case 'O':
    case 'Y':
      return 'N';
    case 'B':
      return IsMemoColumn(field, header) ? 0 : 'N';
    case 'D':
      return 'D';
    default:
      return 0;
  }
}

// The value of one column of a record, through the column codec.
struct TColumnReader {
  // Builds a layout of one column. Field and Header are kept as references, so both must outlive
  // the reader.
  TColumnReader(const TDBaseField& field, const TDBaseHeader& header) : Field(field), Header(header) {
    int size = 0;
    TFieldType type = ShownFieldType(field, header, size);
    Defs.Add("K", type, size);
    Layout = TForeignRowLayout(Defs);
    Buffer.resize(size_t(Layout.RowSize()));
  }
  // The row lies in Buffer, so it is good until the next Read. Clearing first keeps the value of
  // the former record from showing through.
  TForeignRow Read(const uint8_t* record) {
    TForeignRow row(Layout, Buffer.data());
    row.Clear();
    DecodeField(Field, Header, record, row, 0);
    return row;
  }
  const TDBaseField& Field;
  const TDBaseHeader& Header;
  TFieldDefs Defs;
  TForeignRowLayout Layout;
  std::vector<uint8_t> Buffer;
};

// Character keys sort by Key, numbers and dates by Number, because the stored bytes do not compare
// in number order: the second byte of -20.5 is 0x8D and that of 20.5 is 0x0D.
struct TKeyItem {
  std::string Key;   // KeyLength bytes
  double Number = 0;  // the value of 'N' and 'D' keys, by which they sort
  uint32_t Record = 0;  // counted from 1
};

// Puts today's local date as year, month, day. tm_year counts from 1900, so 2024 is stored as 124,
// and tm_mon counts from 0.
void PutDate(uint8_t* bytes) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  bytes[0] = uint8_t(local.tm_year % 256);
  bytes[1] = uint8_t(local.tm_mon + 1);
  bytes[2] = uint8_t(local.tm_mday);
}

// The key with 4 bytes for a record or block number, rounded up to a multiple of 4: 12 gives 16,
// 13 gives 20.
int KeyItemLength(int keyLength) { return (keyLength + 4 + 3) / 4 * 4; }
// The 4 bytes held back are for the number that follows the last item: the last child in an inner
// page, 0 in a leaf.
int KeysPerPage(int keyLength) { return (kPageSize - kPageItemsOffset - 4) / KeyItemLength(keyLength); }

// Builds pages at the end of a growing buffer and knows them by block number. NewPage may move the
// buffer, so a pointer from Page must be fetched again after it, while block numbers stay right.
class TMdxWriter {
public:
  explicit TMdxWriter(std::vector<uint8_t>& file) : FFile(file) {}

  // Allocates one page and answers its first block.
  uint32_t NewPage() {
    uint32_t block = uint32_t(FFile.size() / kBlockSize);
    FFile.resize(FFile.size() + kPageSize, 0);
    return block;
  }
  uint8_t* Page(uint32_t block) { return FFile.data() + size_t(block) * kBlockSize; }

  // Writes the tree of items and answers its root page.
  uint32_t WriteTree(const std::vector<TKeyItem>& items, int keyLength) {
    int perPage = KeysPerPage(keyLength);
    int itemLength = KeyItemLength(keyLength);
    // HighKey is the last key below the page in tree order and points into items, which therefore
    // must not change until the tree is written. It is null only for the leaf of an empty tree,
    // which has no parent to use it.
    struct TChild {
      uint32_t Block;
      const std::string* HighKey;
    };
    std::vector<TChild> level;
    size_t at = 0;
    // The body runs once even without items, so an empty table still gets a leaf to serve as root.
    do {
      uint32_t block = NewPage();
      size_t count = std::min(items.size() - at, size_t(perPage));
      uint8_t* page = Page(block);
      PutU32LE(page + kPageKeyCountOffset, uint32_t(count));
      for (size_t i = 0; i < count; ++i) {
        uint8_t* item = page + kPageItemsOffset + i * size_t(itemLength);
        PutU32LE(item, items[at + i].Record);
        std::memcpy(item + 4, items[at + i].Key.data(), size_t(keyLength));
      }
      level.push_back({block, count > 0 ? &items[at + count - 1].Key : nullptr});
      at += count;
    } while (at < items.size());
    while (level.size() > 1) {
      std::vector<TChild> upper;
      // An inner page takes one child more than it has keys. With 3 keys a page and 9 leaves, the
      // groups are 4, 4 and 1, and the three pages made for them then share one root.
      for (size_t first = 0; first < level.size(); first += size_t(perPage) + 1) {
        size_t children = std::min(level.size() - first, size_t(perPage) + 1);
        uint32_t block = NewPage();
        uint8_t* page = Page(block);
        PutU32LE(page + kPageKeyCountOffset, uint32_t(children - 1));
        for (size_t i = 0; i + 1 < children; ++i) {
          uint8_t* item = page + kPageItemsOffset + i * size_t(itemLength);
          PutU32LE(item, level[first + i].Block);
          std::memcpy(item + 4, level[first + i].HighKey->data(), size_t(keyLength));
        }
        PutU32LE(page + kPageItemsOffset + (children - 1) * size_t(itemLength),
                 level[first + children - 1].Block);
        upper.push_back({block, level[first + children - 1].HighKey});
      }
      level = std::move(upper);
    }
    return level.front().Block;
  }

private:
  std::vector<uint8_t>& FFile;
};

// Starts from one item for each record, those marked deleted included, and puts them in tree
// order. The pointer from record is used up before the next call, so the callback may reuse its
// buffer.
std::vector<TKeyItem> CollectKeys(const TMdxTag& tag, const TDBaseHeader& header, int codePage,
                                  int64_t recordCount,
                                  const std::function<const uint8_t*(int64_t)>& record) {
  std::vector<TKeyItem> items;
  items.reserve(size_t(recordCount));
  std::vector<TColumnReader> readers;
  if (tag.KeyType != 'C') readers.emplace_back(header.Fields[size_t(tag.KeyFields[0])], header);
  for (int64_t i = 0; i < recordCount; ++i) {
    const uint8_t* bytes = record(i);
    TKeyItem item;
    item.Record = uint32_t(i + 1);
    if (tag.KeyType == 'C') {
      for (int field : tag.KeyFields) {
        const TDBaseField& column = header.Fields[size_t(field)];
        // Columns are joined as stored, padding included, so Key has the KeyLength bytes that
        // DescribeMdxKey added up and WriteTree copies without a check.
        item.Key.append(reinterpret_cast<const char*>(bytes + column.Offset), size_t(column.Length));
      }
      if (tag.Upper) {
        for (char& c : item.Key) c = char(AnsiUpperCase(uint8_t(c), codePage));
      }
    } else {
      TForeignRow row = readers[0].Read(bytes);
      item.Key.assign(size_t(tag.KeyLength), '\0');
      uint8_t* key = reinterpret_cast<uint8_t*>(item.Key.data());
      if (tag.KeyType == 'D') {
        // An empty date gets day 0; otherwise the time of day is dropped and the day count shifted
        // to Julian days.
        item.Number = row.IsNull(0) ? 0 : std::floor(row.DateTime(0)) + kJulianDayOfDateTimeZero;
        PutDoubleLE(key, item.Number);
      } else {
        TFieldType type = row.Layout().Type(0);
        bool floating = type == ftFloat || type == ftCurrency || type == ftBCD;
        // An empty number gets the key of zero, so a unique tag treats the two as duplicates.
        item.Number = row.IsNull(0) ? 0 : floating ? row.Float(0) : double(row.Integer(0));
        if (!std::isfinite(item.Number)) item.Number = 0;  // keeps the sort order strict
        EncodeMdxNumber(item.Number, key);
      }
    }
    items.push_back(std::move(item));
  }
  auto less = [&](const TKeyItem& a, const TKeyItem& b) {
    if (tag.KeyType == 'C') return a.Key < b.Key;
    return a.Number < b.Number;
  };
  // Being stable, the sort leaves equal keys in record order, and a unique tag then keeps the
  // record with the lowest number. The reversal has to come last, or the highest would be kept.
  std::stable_sort(items.begin(), items.end(), less);
  if (tag.Unique) {
    auto equal = [&](const TKeyItem& a, const TKeyItem& b) { return !less(a, b) && !less(b, a); };
    items.erase(std::unique(items.begin(), items.end(), equal), items.end());
  }
  if (tag.Descending) std::reverse(items.begin(), items.end());
  return items;
}

// Places tag i in the binary tree of names below root (entries counted from 1).
void LinkTagName(std::vector<uint8_t>& file, const std::vector<TMdxTag>& tags, size_t i) {
  uint8_t* entry = file.data() + kTagTableOffset + i * kTagEntryLength;
  // The first tag is the root. The walk for a later one passes through entries already linked, so
  // tags must be placed in ascending order.
  if (i == 0) return;
  size_t node = 0;
  for (;;) {
    uint8_t* parent = file.data() + kTagTableOffset + node * kTagEntryLength;
    // With Qty first, ByName sorts lower: entry 1 gets 2 as its lower child and entry 2 gets 1 as
    // its parent. Counting from 1 leaves 0 to mean no child.
    int side = tags[i].Name < tags[node].Name ? kTagLowerOffset : kTagHigherOffset;
    if (parent[side] == 0) {
      parent[side] = uint8_t(i + 1);
      entry[kTagParentOffset] = uint8_t(node + 1);
      return;
    }
    node = size_t(parent[side] - 1);
  }
}

}  // namespace

// Takes 15 significant digits from printf's decimal text. 20.5 prints as 2.05000000000000e+01,
// giving digits 205 and exponent 1, hence 0x36, then the count of 3 as 0x0D, then 0x20 0x50.
void EncodeMdxNumber(double value, uint8_t* key) {
  std::memset(key, 0, kNumericKeyLength);
  if (value == 0 || !std::isfinite(value)) {
    key[0] = 0x34;
    key[1] = 0x01;
    return;
  }
  char text[40];
  std::snprintf(text, sizeof text, "%.14e", std::fabs(value));  // d.dddddddddddddde+XX
  std::string digits;
  digits.push_back(text[0]);
  digits.append(text + 2, 14);
  int exponent = std::atoi(std::strchr(text, 'e') + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  key[0] = uint8_t(0x34 + exponent + 1);
  // At most 15 digits shifted by two stay below 0x80, which leaves the top bit for the sign.
  key[1] = uint8_t((digits.size() << 2) | 0x01 | (value < 0 ? 0x80 : 0));
  for (size_t i = 0; i < digits.size(); ++i) {
    uint8_t digit = uint8_t(digits[i] - '0');
    key[2 + i / 2] |= i % 2 == 0 ? uint8_t(digit << 4) : digit;
  }
}

// Derives KeyType, KeyLength and Expression from KeyFields; WriteMdx relies on all three. A Name
// of 12 characters with Upper gives C, 12 and UPPER(Name); a numeric Qty gives N and the fixed
// numeric length, whatever its width. Several columns are allowed only when all are character
// columns.
void DescribeMdxKey(TMdxTag& tag, const TDBaseHeader& header) {
  if (tag.KeyFields.empty()) throw Exception("Index tag " + tag.Name + " has no key fields");
  std::string expression;
  int length = 0;
  for (int field : tag.KeyFields) {
    const TDBaseField& column = header.Fields[size_t(field)];
    char type = KeyTypeOfField(column, header);
    if (type == 0 || (tag.KeyFields.size() > 1 && type != 'C')) {
      throw Exception("Index tag " + tag.Name + " cannot have field " + column.Name + " in its key");
    }
    tag.KeyType = type;
    length += column.Length;
    if (!expression.empty()) expression += '+';
    expression += column.Name;
  }
  if (tag.KeyType != 'C') tag.Upper = false;
  tag.KeyLength = tag.KeyType == 'C' ? length : tag.KeyType == 'N' ? kNumericKeyLength : kDateKeyLength;
  if (tag.KeyLength > kMaxCharKeyLength) {
    throw Exception("The key of index tag " + tag.Name + " is longer than " +
                    std::to_string(kMaxCharKeyLength) + " characters");
  }
  tag.Expression = tag.Upper ? "UPPER(" + expression + ")" : expression;
}

std::vector<TMdxTag> ReadMdxTags(const std::string& path, const TDBaseHeader& header) {
  TOSFile file = TOSFile::Open(path, TFileAccess::Read, TFileShare::DenyNone, TFileCreation::OpenExisting);
  int64_t size = file.Size();
  std::vector<uint8_t> head(4 * kBlockSize, 0);
  if (size < kTagTableOffset || file.ReadAt(head.data(), head.size(), 0) < size_t(kTagTableOffset)) {
    Damaged(path, "the file is shorter than its header");
  }
  int entryLength = head[kTagEntryLengthOffset];
  int tagCount = GetU16LE(&head[kTagsInUseOffset]);
  // The entry length comes from the file and is the stride through head, so it is limited before
  // use, as is the tag count.
  if (entryLength < 21 || entryLength > kTagEntryLength) {
    Damaged(path, "tag entries of " + std::to_string(entryLength) + " bytes");
  }
  if (tagCount > kMaxTags || kTagTableOffset + int64_t(tagCount) * entryLength > size) {
    Damaged(path, std::to_string(tagCount) + " tags do not fit the file");
  }
  std::vector<TMdxTag> tags;
  for (int i = 0; i < tagCount; ++i) {
    const uint8_t* entry = &head[size_t(kTagTableOffset + i * entryLength)];
    TMdxTag tag;
    size_t nameLength = strnlen(reinterpret_cast<const char*>(entry + 4), kTagNameSize);
    tag.Name = Trim(std::string(reinterpret_cast<const char*>(entry + 4), nameLength));
    int64_t headerBlock = GetU32LE(entry);
    uint8_t tagHeader[kExpressionOffset + kExpressionSize] = {};
    // The range is checked in 64 bits, where a 32-bit block number times the block size cannot
    // overflow, and a short read counts as damage too.
    if (headerBlock < kFirstFreeBlock || headerBlock * kBlockSize + int64_t(sizeof tagHeader) > size ||
        file.ReadAt(tagHeader, sizeof tagHeader, headerBlock * kBlockSize) != sizeof tagHeader) {
      Damaged(path, "tag " + tag.Name + " points to block " + std::to_string(headerBlock) +
                        " outside the file");
    }
    int64_t root = GetU32LE(tagHeader + kRootOffset);
    if (root < kFirstFreeBlock || root * kBlockSize + kPageSize > size) {
      Damaged(path, "the pages of tag " + tag.Name + " lie outside the file");
    }
    tag.KeyType = char(tagHeader[kKeyTypeOffset]);
    tag.KeyLength = GetU16LE(tagHeader + kKeyLengthOffset);
    int itemLength = GetU16LE(tagHeader + kKeyItemLengthOffset);
    if (tag.KeyLength <= 0 || itemLength < tag.KeyLength + 4 || itemLength > kPageSize - kPageItemsOffset - 4) {
      Damaged(path, "tag " + tag.Name + " has keys of " + std::to_string(tag.KeyLength) + " bytes");
    }
    tag.Unique = tagHeader[kUniqueOffset] != 0 || (tagHeader[kKeyFormatOffset] & kFormatUnique) != 0;
    tag.Descending = (tagHeader[kKeyFormatOffset] & kFormatDescending) != 0;
    size_t expressionLength = strnlen(reinterpret_cast<const char*>(tagHeader + kExpressionOffset), kExpressionSize);
    tag.Expression = Trim(std::string(reinterpret_cast<const char*>(tagHeader + kExpressionOffset), expressionLength));
    // An expression of another form is no damage: the tag is returned with empty KeyFields, by
    // which a caller can tell that its keys cannot be built.
    if (!ResolveExpression(tag.Expression, header, tag)) tag.KeyFields.clear();
    tags.push_back(std::move(tag));
  }
  return tags;
}

// Builds the whole file in memory: the fixed blocks, then for each tag a header page followed by
// its tree. The callback is run over all records once for each tag.
void WriteMdx(const std::string& path, const std::string& tableName, const TDBaseHeader& header,
              int codePage, const std::vector<TMdxTag>& tags, int64_t recordCount,
              const std::function<const uint8_t*(int64_t)>& record) {
  if (tags.size() > size_t(kMaxTags)) throw Exception("An .mdx holds at most 47 tags");
  std::vector<uint8_t> file(size_t(kFirstFreeBlock) * kBlockSize, 0);
  file[0] = kVersion;
  PutDate(&file[1]);
  std::memcpy(&file[kTableNameOffset], tableName.data(), std::min<size_t>(tableName.size(), kTableNameSize));
  PutU16LE(&file[kBlocksPerPageOffset], kBlocksPerPage);
  PutU16LE(&file[kPageSizeOffset], kPageSize);
  file[kProductionOffset] = 1;
  file[kTagSlotsOffset] = kTagSlots;
  file[kTagEntryLengthOffset] = kTagEntryLength;
  PutU16LE(&file[kTagsInUseOffset], uint16_t(tags.size()));
  PutDate(&file[kUpdatedOffset]);
  TMdxWriter writer(file);
  for (size_t i = 0; i < tags.size(); ++i) {
    const TMdxTag& tag = tags[i];
    uint8_t format = uint8_t(kFormatField | (tag.Descending ? kFormatDescending : 0) |
                             (tag.Unique ? kFormatUnique : 0));
    uint32_t headerBlock = writer.NewPage();
    uint32_t firstBlock = headerBlock;
    std::vector<TKeyItem> items = CollectKeys(tag, header, codePage, recordCount, record);
    uint32_t root = writer.WriteTree(items, tag.KeyLength);
    // Fetched only now, since WriteTree adds pages and may move the buffer.
    uint8_t* tagHeader = writer.Page(headerBlock);
    PutU32LE(tagHeader + kRootOffset, root);
    PutU32LE(tagHeader + kTagBlocksOffset, uint32_t(file.size() / kBlockSize) - firstBlock);
    tagHeader[kKeyFormatOffset] = format;
    tagHeader[kKeyTypeOffset] = uint8_t(tag.KeyType);
    PutU16LE(tagHeader + kKeyLengthOffset, uint16_t(tag.KeyLength));
    PutU16LE(tagHeader + kKeysPerPageOffset, uint16_t(KeysPerPage(tag.KeyLength)));
    PutU16LE(tagHeader + kKeyItemLengthOffset, uint16_t(KeyItemLength(tag.KeyLength)));
    tagHeader[kUniqueOffset] = tag.Unique ? 0x40 : 0;
    std::memcpy(tagHeader + kExpressionOffset, tag.Expression.data(),
                std::min<size_t>(tag.Expression.size(), kExpressionSize - 1));
    uint8_t* entry = file.data() + kTagTableOffset + i * kTagEntryLength;
    PutU32LE(entry, headerBlock);
    std::memcpy(entry + 4, tag.Name.data(), std::min<size_t>(tag.Name.size(), kTagNameSize - 1));
    entry[kTagFormatOffset] = format;
    entry[19] = 0x02;
    entry[kTagKeyTypeOffset] = uint8_t(tag.KeyType);
    LinkTagName(file, tags, i);
  }
  PutU32LE(&file[kBlockCountOffset], uint32_t(file.size() / kBlockSize));
  // Written beside the old file and renamed over it, so a failure never leaves half a file.
  std::string temporary = path + ".tmp";
  {
    TOSFile out = TOSFile::Open(temporary, TFileAccess::Write, TFileShare::Exclusive, TFileCreation::CreateAlways);
    out.Write(file.data(), file.size());
    out.Flush();
    // Closed before the rename, so a write that fails raises while the old file is still in place.
    out.Close();
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    DeleteFile(temporary);
    throw Exception("Index file " + path + " cannot be replaced");
  }
}

}  // namespace ferrox::dbase
