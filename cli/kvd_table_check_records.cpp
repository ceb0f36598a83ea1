// Checking a record file from its bytes: the headers in the order the engine reads them,
// then the records, read a few MiB at a time so that memory stays flat on large tables.
#include "cli/kvd_table_check_records.h"

#include <algorithm>
#include <vector>

#include "engine/tables/buffer_encryption.h"
#include "platform/system/byte_buffer.h"
#include "platform/system/format.h"
#include "platform/system/text_encoding.h"

namespace ferrox {
namespace {

// Decodes a record file's headers and tests its encrypted records against the table password.
// CheckRecordFileHeaders runs first and goes through table header, field headers and record count,
// each step using sizes the one before has settled. Its result tells CheckEncryptedRecords where
// the records start, how they are laid out and how many can be read. When it returns nullopt, the
// reason has already been added to the problems.
constexpr int64_t kRecordsPiece = int64_t(1) << 22;  // bytes of records read at once

std::string ByteCount(int64_t count) { return std::to_string(count) + " bytes"; }

// Reads the table header; nullopt (with the reason) when the file cannot hold it or it
// belongs to a later engine.
std::optional<TTableHeader> ReadTableHeader(TKvdTableFile& file, const std::string& datName,
                                            TKvdTableProblems& problems) {
  // The version has to be known first, since the header's size depends on it. A file shorter than
  // the probe is read only as far as it goes.
  std::vector<uint8_t> first(size_t(std::min<int64_t>(file.Size(), kVersionProbeBytes)));
  file.Read(0, first.size(), first.data());
  const double version = ProbeTableVersion(first);
  const int32_t headerSize = TableHeaderSize(version);
  if (file.Size() < headerSize) {
    problems.Add(datName, "the file of " + ByteCount(file.Size()) + " is shorter than its table header (" +
                              ByteCount(headerSize) + ")");
    return std::nullopt;
  }
  if (version > kCurrentTableVersion) {
    problems.Add(datName, "version " + FloatToStrFixed2(version) + " is newer than this engine's " +
                              FloatToStrFixed2(kCurrentTableVersion));
    return std::nullopt;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(headerSize));
  file.Read(0, bytes.size(), bytes.data());
  TTableHeader header = DecodeTableHeader(bytes.data(), version);
  // Field header sizes and the record layout are later derived from this version, so it must be
  // the probed one.
  header.Version = version;
  return header;
}

bool ReadFieldHeaders(TKvdTableFile& file, const std::string& datName, TKvdRecordFile& records,
                      TKvdTableProblems& problems) {
  const TTableHeader& header = records.Header;
  const int64_t entry = FieldHeaderSize(header.Version);
  const int64_t start = TableHeaderSize(header.Version);
  // Tested before the buffer is sized, so a damaged count cannot ask for more memory than the file
  // has bytes. The product is 64-bit, and the table header is already known to fit, so the right
  // side is not negative.
  if (header.FieldCount < 0 || header.FieldCount * entry > file.Size() - start) {
    problems.Add(datName, "the header counts " + std::to_string(header.FieldCount) +
                              " fields, which a file of " + ByteCount(file.Size()) + " cannot hold");
    return false;
  }
  std::vector<uint8_t> bytes(size_t(header.FieldCount * entry));
  file.Read(start, bytes.size(), bytes.data());
  // The loop goes on after a bad field header, so that each one is named, not just the first.
  bool sound = true;
  for (int32_t i = 0; i < header.FieldCount; ++i) {
    TFieldHeader field = DecodeFieldHeader(bytes.data() + i * entry, header.Version);
    if (!IsStorableFieldType(field.Type) || !PlausibleFieldSize(field)) {
      problems.Add(datName, "field header " + std::to_string(i) + " (\"" + AnsiToUtf8(field.Name) +
                                "\") has type " + std::to_string(int(field.Type)) + " and size " +
                                std::to_string(field.Size) + ", which no table stores");
      sound = false;
    }
    records.Fields.push_back(std::move(field));
  }
  // The layout is computed only from fields that all passed.
  if (!sound) return false;
  records.Layout = TRecordLayout::Compute(records.Fields, header.Version);
  if (!records.Layout.FitsRecordLimit()) {
    problems.Add(datName, "the field headers make records of 65536 bytes or more");
    return false;
  }
  records.HeaderSize = start + header.FieldCount * entry;
  return true;
}

// The records the file holds whole; a shorter file than the header's count asks for is
// named by its first missing record (the engine refuses to open it).
void CountPresentRecords(TKvdTableFile& file, const std::string& datName, TKvdRecordFile& records,
                         TKvdTableProblems& problems) {
  const int64_t count = records.Header.RecordCount;
  const int64_t recordSize = records.Layout.RecordSize;
  const int64_t needed = records.HeaderSize + count * recordSize;
  // The division drops a record cut off midway. With 500 bytes of headers, 10 records of 100 and a
  // file of 1250 bytes, 7 are whole; as numbering starts at 0, record 7 is the first missing.
  const int64_t whole = (file.Size() - records.HeaderSize) / recordSize;
  records.PresentRecords = int32_t(std::min(count, whole));
  // Bytes beyond the last counted record are not reported.
  if (file.Size() < needed)
    problems.AddRecord(datName, records.PresentRecords,
                       "missing: the header counts " + std::to_string(count) + " records of " +
                           ByteCount(recordSize) + " after " + ByteCount(records.HeaderSize) +
                           " of headers, " + ByteCount(needed) + " in all, but the file holds " +
                           ByteCount(file.Size()));
}

}  // namespace

// A file cut short still gives a result, so the records present can be checked; the problem added
// keeps CheckTable from opening the table.
std::optional<TKvdRecordFile> CheckRecordFileHeaders(TKvdTableFile& file, const std::string& datName,
                                                     TKvdTableProblems& problems) {
  TKvdRecordFile records;
  std::optional<TTableHeader> header = ReadTableHeader(file, datName, problems);
  if (!header) return std::nullopt;
  records.Header = *header;
  // A negative count would otherwise become the number of present records, being the smaller of
  // the two.
  if (records.Header.RecordCount < 0) {
    problems.Add(datName, "the header counts " + std::to_string(records.Header.RecordCount) + " records");
    return std::nullopt;
  }
  if (!ReadFieldHeaders(file, datName, records, problems)) return std::nullopt;
  CountPresentRecords(file, datName, records, problems);
  return records;
}

// Gives its verdict only after reading all present records, because a single mismatch cannot tell
// a damaged record from a wrong password.
TKvdRecordCheck CheckEncryptedRecords(TKvdTableFile& file, const TKvdRecordFile& records,
                                      const std::string& password, const std::string& datName,
                                      TKvdTableProblems& problems, const TKvdCheckStep& step) {
  std::string ansi = Utf8ToAnsi(password);
  const TSecureString key(ansi);
  // The plain ANSI copy is wiped as soon as the key has been built from it.
  SecureZero(ansi.data(), ansi.size());
  const TRecordCipherLayout layout = TRecordCipherLayout::Of(records.Layout);
  // Without a first record the engine's check only spends its delay, which keeps check
  // from guessing passwords any faster than opening the table would.
  CheckTablePassword(key.View(), layout, nullptr);

  const int64_t recordSize = layout.RecordSize;
  // Whole records only, and at least one: records of 1000 bytes give 4194 per piece.
  const int32_t perPiece = int32_t(std::max<int64_t>(1, kRecordsPiece / recordSize));
  std::vector<uint8_t> piece(size_t(perPiece * recordSize));
  std::vector<uint8_t> data(size_t(layout.DataSize));
  std::vector<int32_t> mismatches;
  int32_t matches = 0;
  for (int32_t first = 0; first < records.PresentRecords; first += perPiece) {
    // The last piece may hold fewer records than the buffer has room for.
    const int32_t count = std::min(perPiece, records.PresentRecords - first);
    file.Read(records.HeaderSize + first * recordSize, size_t(count * recordSize), piece.data());
    for (int32_t i = 0; i < count; ++i) {
      step();
      const uint8_t* record = piece.data() + i * recordSize;
      // Deciphering changes the buffer in place, so it works on a copy; the stored checksum is
      // read from the untouched record.
      std::copy(record, record + layout.DataSize, data.begin());
      const bool deciphered = EncipherBuffer(data.data(), layout.DataSize, key.View(), false);
      bool sound = false;
      // An exception from the checksum test counts as a mismatch of this record alone, and the
      // loop goes on.
      try {
        sound = deciphered && CheckBufferCrc(data.data(), layout.DataSize, record + layout.ChecksumOffset);
      } catch (const std::exception&) {
      }
      if (sound) {
        ++matches;
      } else {
        // Held back until the password is judged, or a wrong one would report each record as
        // damaged.
        mismatches.push_back(first + i);
      }
    }
  }
  // Both buffers held record data, the first of them deciphered, so they are wiped before either
  // return.
  SecureZero(data.data(), data.size());
  SecureZero(piece.data(), piece.size());
  // One match is enough to accept the password: 3 mismatches among 1000 records become 3 problems,
  // while 1000 mismatches mean WrongPassword and add none. With no records there is nothing to
  // judge by, and the answer is Checked.
  if (matches == 0 && !mismatches.empty()) return TKvdRecordCheck::WrongPassword;
  for (int32_t recNo : mismatches)
    problems.AddRecord(datName, recNo, "its data does not match its checksum");
  return TKvdRecordCheck::Checked;
}

}  // namespace ferrox
