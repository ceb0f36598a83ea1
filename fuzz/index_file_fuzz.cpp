// Fuzz target of the index file reader: a small table whose records come from the input
// and an ".idx" file of arbitrary bytes. Loading must give usable indexes or rebuild
// them, never crash or hang; every array it keeps must hold each record exactly once,
// and what it saves must load again unchanged.
//
// Input: byte 0 record count (mod 24) | byte 1 flags (bit 0 old table version, bit 1
// the table's change counter equals the file's, bit 2 read-only) | the records' bytes
// (zero-filled when short) | the rest is the ".idx" file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/tables/index_record_source.h"
#include "engine/tables/korv_indexes.h"
#include "platform/system/exception.h"
#include "platform/system/little_endian.h"
#include "platform/system/text_encoding.h"
#include "storage/files/memory_file.h"

namespace ferrox {
namespace {

// Aborts instead of throwing, because the entry point swallows every ferrox Exception; a broken
// rule reported that way would pass for an accepted refusal of bad input.
[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "index_file_fuzz: %s\n", what);
  std::abort();
}

// Size is the number of bytes the column takes inside a record, since the offsets are summed from
// it.
struct TColumn {
  const char* Name;
  TFieldType Type;
  int32_t Size;
};

// The sizes add up to 40 bytes. Photo takes none, so it shares offset 29 with Stamp.
const TColumn kColumns[] = {{"Name", ftString, 9},  {"Wide", ftWideString, 8},
                            {"Int", ftInteger, 4},  {"Float", ftFloat, 8},
                            {"Photo", ftBlob, 0},   {"Stamp", ftDateTime, 8},
                            {"Raw", ftBytes, 3}};
// Must equal the number of entries in kColumns: Checked and the name lookup rely on it as their
// bound.
constexpr int32_t kColumnCount = 7;

// The table laid out as the engine lays out records, with records given as bytes.
class TFuzzTable : public TIndexRecordSource {
public:
  // Each offset is the sum of the sizes before it: 0, 9, 17, 21, 29, 29, 37. The data ends at 40,
  // where the 4-byte record id starts; the null bitmap follows at 44, and the 32 extra bytes make
  // a record 72 bytes long.
  TFuzzTable(double version, int32_t changeCounter) : FVersion(version), FCounter(changeCounter) {
    for (const TColumn& column : kColumns) {
      FOffsets.push_back(FDataSize);
      FDataSize += column.Size;
      FNames.emplace_back(column.Name);
    }
    FRecordSize = FDataSize + 32;
  }

  // Each element must be RecordSize() bytes long, because RecordPointer and ReadRecords hand out
  // or copy that much without looking at the vector's own length.
  std::vector<std::vector<uint8_t>> Records;

  int32_t RecordCount() const override { return int32_t(Records.size()); }
  const uint8_t* RecordPointer(int32_t recNo) override {
    if (recNo < 0 || recNo >= RecordCount()) Fault("record pointer out of range");
    return Records[size_t(recNo)].data();
  }
  // Copies the run back to back, so the destination needs count * 72 bytes. An empty run is
  // allowed, even one starting right behind the last record.
  void ReadRecords(int32_t first, int32_t count, uint8_t* destination) override {
    if (first < 0 || count < 0 || first + count > RecordCount()) Fault("record run out of range");
    for (int32_t i = 0; i < count; ++i) {
      std::memcpy(destination + size_t(i) * size_t(FRecordSize), Records[size_t(first + i)].data(),
                  size_t(FRecordSize));
    }
  }
  int32_t FieldCount() const override { return kColumnCount; }
  TFieldType FieldType(int32_t fieldNo) const override { return kColumns[Checked(fieldNo)].Type; }
  int32_t FieldOffset(int32_t fieldNo) const override { return FOffsets[Checked(fieldNo)]; }
  int32_t FieldSize(int32_t fieldNo) const override { return kColumns[Checked(fieldNo)].Size; }
  const std::string& FieldName(int32_t fieldNo) const override { return FNames[Checked(fieldNo)]; }
  int32_t RecordIdOffset() const override { return FDataSize; }
  int32_t NullBitmapOffset() const override { return FDataSize + 4; }
  int32_t RecordSize() const override { return FRecordSize; }
  const std::string& RecordIdName() const override { return FIdName; }
  // Gives the column number, -1 for the record id, or -2 for an unknown name when raising is not
  // asked for. Neither negative value may go on to the Field methods, whose range check aborts.
  int32_t InternalGetFieldNo(const std::string& name, bool raiseIfMissing) const override {
    for (int32_t i = 0; i < kColumnCount; ++i) {
      if (SameText(FNames[size_t(i)], name)) return i;
    }
    if (SameText(FIdName, name)) return -1;
    if (raiseIfMissing) throw Exception("field \"" + name + "\" not found!");
    return -2;
  }
  double TableVersion() const override { return FVersion; }
  int32_t ChangeCounter() const override { return FCounter; }
  void BuildIndexesProgress(double, bool, bool) override {}

private:
  static size_t Checked(int32_t fieldNo) {
    if (fieldNo < 0 || fieldNo >= kColumnCount) Fault("column out of range");
    return size_t(fieldNo);
  }

  std::vector<int32_t> FOffsets;
  std::vector<std::string> FNames;
  std::string FIdName = "RecId";
  int32_t FDataSize = 0;
  int32_t FRecordSize = 0;
  double FVersion;
  int32_t FCounter;
};

// The right length, every number in range and none repeated together prove that each record occurs
// exactly once. With 3 records, {2, 0, 0} has the right length but fails at the second 0. Arrays
// not built yet are skipped.
void CheckArrays(TKorvIndexes& indexes, int32_t recordCount) {
  for (int32_t i = 0; i < indexes.Count(); ++i) {
    if (!indexes.IsBuilt(i)) continue;
    const std::vector<int32_t>& entries = indexes.Entries(i);
    if (int32_t(entries.size()) != recordCount) Fault("an array does not hold every record");
    std::vector<bool> seen(entries.size());
    for (int32_t recordNo : entries) {
      if (recordNo < 0 || recordNo >= recordCount || seen[size_t(recordNo)]) {
        Fault("an array holds a record twice or one that does not exist");
      }
      seen[size_t(recordNo)] = true;
    }
  }
}

std::vector<uint8_t> FileBytes(TMemoryFile& file) {
  std::vector<uint8_t> bytes(size_t(file.GetSize()));
  file.Seek(0, TSeekOrigin::soBeginning);
  if (!bytes.empty()) file.ReadBuffer(bytes.data(), int32_t(bytes.size()));
  return bytes;
}

void Run(const uint8_t* data, size_t size) {
  if (size < 2) return;
  // Gives 0 to 23 records, so the empty table is covered too.
  const int32_t recordCount = data[0] % 24;
  const uint8_t flags = data[1];
  size_t at = 2;
  // Needed only for the record size: the real table's change counter comes from the index bytes,
  // which can't be located until the records have been cut off.
  TFuzzTable probe(4.5, 0);
  const size_t recordSize = size_t(probe.RecordSize());
  std::vector<std::vector<uint8_t>> records;
  for (int32_t i = 0; i < recordCount; ++i) {
    std::vector<uint8_t> record(recordSize, 0);
    // With 100 input bytes and 3 records, the first takes 72, the second the remaining 26, and the
    // third stays all zeros, leaving an empty index file.
    const size_t take = at < size ? std::min(recordSize, size - at) : 0;
    if (take > 0) std::memcpy(record.data(), data + at, take);
    at += take;
    records.push_back(std::move(record));
  }
  const uint8_t* idx = data + std::min(at, size);
  const size_t idxSize = size - std::min(at, size);
  const int32_t fileCounter = idxSize >= 4 ? GetI32LE(idx) : 0;
  // Flipping the lowest bit guarantees a counter different from the file's, for example 4 against
  // 5.
  TFuzzTable table((flags & 1) ? 2.1 : 4.5, (flags & 2) ? fileCounter : fileCounter ^ 1);
  table.Records = std::move(records);
  const bool readOnly = (flags & 4) != 0;

  TMemoryFile file(nullptr, "T.idx");
  file.Open(true);
  if (idxSize > 0) file.WriteBuffer(idx, int32_t(idxSize));
  TKorvIndexes indexes(table);
  indexes.SetIndexFile(&file);
  indexes.LoadIndexes(readOnly);
  // Holds for an empty or damaged index file and for a table without records as well.
  if (indexes.Count() == 0) Fault("a table without indexes after loading");
  CheckArrays(indexes, recordCount);
  for (int32_t i = 0; i < indexes.Count(); ++i) {
    for (int32_t recordNo = 0; recordNo < recordCount; ++recordNo) {
      // Asked of every index, including those CheckArrays passed over as not built.
      if (indexes.FindPosition(i, recordNo) < 0) Fault("a record missing from its index");
    }
  }

  // What is saved loads again with the same definitions and arrays.
  indexes.SaveIndexesToDisk();
  // Taken before the second load, so that the last check can tell whether a read-only load wrote
  // to the file.
  const std::vector<uint8_t> saved = FileBytes(file);
  TKorvIndexes reloaded(table);
  reloaded.SetIndexFile(&file);
  reloaded.LoadIndexes(true);
  // Compared first, so that the loop below never asks the reloaded set for an index it lacks.
  if (reloaded.Count() != indexes.Count()) Fault("saved definitions do not load again");
  for (int32_t i = 0; i < indexes.Count(); ++i) {
    if (reloaded.Header(i).Name != indexes.Header(i).Name) Fault("a saved name changed");
    if (reloaded.Entries(i) != indexes.Entries(i)) Fault("a saved array changed");
  }
  if (FileBytes(file) != saved) Fault("loading a sound file changed it");
}

}  // namespace
}  // namespace ferrox

// Only ferrox exceptions are caught; any other C++ exception escapes and ends the run as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    ferrox::Run(data, size);
  } catch (const ferrox::Exception&) {
    // A clear failure is an accepted answer to bad input.
  }
  return 0;
}
