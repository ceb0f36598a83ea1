// Reading and checking a Paradox header field by field, and walking its block chain.
#include "foreign/paradox/paradox_header.h"

#include <set>

#include "platform/system/exception.h"
#include "platform/system/little_endian.h"

namespace ferrox {

using namespace paradox_layout;

namespace {

[[noreturn]] void Damaged(const std::string& fileName, const std::string& what) {
  throw Exception("Paradox table \"" + fileName + "\": " + what);
}

// The bytes a field of type takes in a record given its size byte; 0 for an unknown type
// or a size the type cannot have.
int FieldLength(uint8_t type, int size) {
  switch (type) {
    case kAlpha:
    case kBytes:
      return size >= 1 ? size : 0;
    case kShort:
      return size == 2 ? 2 : 0;
    case kDate:
    case kLong:
    case kTime:
    case kAutoInc:
      return size == 4 ? 4 : 0;
    case kCurrency:
    case kNumber:
    case kTimestamp:
      return size == 8 ? 8 : 0;
    case kLogical:
      return size == 1 ? 1 : 0;
    case kBcd:
      return size <= 32 ? kBcdBytes : 0;
    case kMemo:
    case kBlob:
    case kFmtMemo:
    case kOle:
    case kGraphic:
      return size >= kBlobPointerBytes ? size : 0;
    default:
      return 0;
  }
}

// Whether pxlib reads the data header: its own rule, by the version id.
bool HasDataHeader(int versionId) { return versionId >= 5 && versionId <= 12; }

}  // namespace

TParadoxHeader ReadParadoxHeader(const std::string& bytes, int64_t fileSize,
                                 const std::string& fileName) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  if (fileSize < kCommonHeaderSize || bytes.size() < size_t(kCommonHeaderSize)) {
    Damaged(fileName, "the file is too short for a header");
  }
  TParadoxHeader header;
  header.RecordSize = GetU16LE(p + kRecordSize);
  header.HeaderSize = GetU16LE(p + kHeaderSize);
  header.FileType = p[kFileType];
  header.BlockSize = p[kBlockSizeKiB] * 1024;
  header.RecordCount = GetU32LE(p + kRecordCount);
  header.FileBlocks = GetU16LE(p + kFileBlocks);
  header.FirstBlock = GetU16LE(p + kFirstBlock);
  header.KeyFieldCount = GetI16LE(p + kKeyFieldCount);
  header.FileVersionId = p[kFileVersionId];
  int fieldCount = GetI16LE(p + kFieldCount);

  if (header.FileType != 0 && header.FileType != 2) {
    Damaged(fileName, "the file is no data table (file type " + std::to_string(header.FileType) + ")");
  }
  if (p[kBlockSizeKiB] < 1 || p[kBlockSizeKiB] > 32) Damaged(fileName, "the block size is invalid");
  if (header.FileVersionId < 3 || header.FileVersionId > 15) {
    Damaged(fileName, "the file version is unknown");
  }
  if (header.RecordSize == 0) Damaged(fileName, "the record size is 0");
  if (header.HeaderSize < kCommonHeaderSize || header.HeaderSize > fileSize ||
      size_t(header.HeaderSize) > bytes.size()) {
    Damaged(fileName, "the header size does not fit the file");
  }
  if (fieldCount < 1 || fieldCount > 255) Damaged(fileName, "the field count is invalid");
  if (header.KeyFieldCount < 0 || header.KeyFieldCount > fieldCount) {
    Damaged(fileName, "the key field count is invalid");
  }
  uint32_t encryption = GetU32LE(p + kEncryption1);
  bool dataHeader = HasDataHeader(header.FileVersionId);
  if (encryption == kEncryptionMarker) {
    // pxlib then takes the data header's value, which a file without one does not have:
    // it would decrypt with whatever its stack held.
    if (!dataHeader) Damaged(fileName, "the encryption marker needs a data header");
    encryption = GetU32LE(p + kEncryption2);
  }
  if (encryption != 0) Damaged(fileName, "the table is encrypted, which is not supported");
  if (dataHeader) header.CodePage = GetU16LE(p + kDosCodePage);

  // Everything below lies inside the header, so a short or damaged file is refused here.
  const int end = header.HeaderSize;
  int at = dataHeader ? kDataHeaderEnd : kCommonHeaderSize;
  int tableNameLength = header.FileVersionId == 12 ? 261 : 79;
  if (at + fieldCount * 2 + 4 + fieldCount * 4 + tableNameLength > end) {
    Damaged(fileName, "the field descriptions do not fit the header");
  }
  int recordLength = 0;
  for (int i = 0; i < fieldCount; ++i) {
    TParadoxFieldInfo field;
    field.Type = p[at + 2 * i];
    field.Size = p[at + 2 * i + 1];
    field.Length = FieldLength(field.Type, field.Size);
    if (field.Length == 0) {
      Damaged(fileName, "field " + std::to_string(i + 1) + " has an unknown type or size");
    }
    recordLength += field.Length;
    header.Fields.push_back(field);
  }
  if (recordLength != header.RecordSize) {
    Damaged(fileName, "the fields do not add up to the record size");
  }
  at += fieldCount * 2 + 4 + fieldCount * 4;
  bool nameEnds = false;
  for (int i = 0; i < tableNameLength && !nameEnds; ++i) nameEnds = p[at + i] == 0;
  if (!nameEnds) Damaged(fileName, "the table name does not end inside its slot");
  at += tableNameLength;
  for (TParadoxFieldInfo& field : header.Fields) {
    int start = at;
    while (at < end && p[at] != 0) ++at;
    if (at >= end) Damaged(fileName, "a field name does not end inside the header");
    field.Name.assign(bytes, size_t(start), size_t(at - start));
    ++at;
  }
  if (header.BlockSize - kBlockHeadSize < header.RecordSize) {
    Damaged(fileName, "a record does not fit a block");
  }
  if (int64_t(header.HeaderSize) + int64_t(header.FileBlocks) * header.BlockSize > fileSize) {
    Damaged(fileName, "the blocks do not fit the file");
  }
  return header;
}

void CheckParadoxBlocks(const TParadoxHeader& header, const TParadoxBlockHeadReader& readHead,
                        const std::string& fileName) {
  const int recordsPerBlock = (header.BlockSize - kBlockHeadSize) / header.RecordSize;
  std::set<int> seen;
  int64_t records = 0;
  // pxlib follows the chain from the first block even when the header counts no blocks,
  // so the chain is checked from there whatever the count says.
  int block = header.FirstBlock;
  while (block != 0) {
    if (block > header.FileBlocks || !seen.insert(block).second) {
      Damaged(fileName, "the block chain is broken at block " + std::to_string(block));
    }
    uint8_t head[kBlockHeadSize];
    int64_t offset = header.HeaderSize + int64_t(block - 1) * header.BlockSize;
    if (!readHead(offset, head)) Damaged(fileName, "block " + std::to_string(block) + " cannot be read");
    int lastRecordOffset = GetI16LE(head + 4);
    // An empty block says -record size; a full one (records - 1) x record size.
    if (lastRecordOffset % header.RecordSize != 0 ||
        lastRecordOffset / header.RecordSize + 1 < 0 ||
        lastRecordOffset / header.RecordSize + 1 > recordsPerBlock) {
      Damaged(fileName, "block " + std::to_string(block) + " holds an impossible record count");
    }
    records += lastRecordOffset / header.RecordSize + 1;
    block = GetU16LE(head);
  }
  if (records != header.RecordCount) {
    Damaged(fileName, "the blocks hold " + std::to_string(records) + " records, the header says " +
                          std::to_string(header.RecordCount));
  }
}

}  // namespace ferrox
