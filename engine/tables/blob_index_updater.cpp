// The incremental save of the BLOB index: the roomy image layout, the zlib stream of
// stored blocks around it, and the writes of the blocks a flush changed.

#include "engine/tables/blob_index_updater.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/tables/file_offsets.h"
#include "platform/system/little_endian.h"

namespace ferrox {

namespace {

// ".bif" = image length (4) | zlib header (2) | stored blocks (5 + data each) | Adler-32 (4)
constexpr size_t kLengthSize = 4;
constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};  // deflate, 32 KiB window, no dictionary
constexpr size_t kStreamStart = kLengthSize + sizeof(kZlibHeader);
constexpr size_t kStoredHeaderSize = 5;           // final flag and type, LEN, NLEN
constexpr size_t kTrailerSize = 4;
// Room for more records when the image is laid out: as many again, at least this, so
// that a growing table is laid out afresh a logarithmic number of times.
constexpr int32_t kMinSpareRecords = 256;
// Run lists left behind are cleared away once they outweigh the used ones by this much.
constexpr int64_t kUnusedRunSlack = 4096;

size_t FileOffsetOfBlock(size_t k) {
  return kStreamStart + k * (TkwBLOBIndexUpdater::kStoredBlock + kStoredHeaderSize);
}

int64_t RunBytesOfSlot(const uint8_t* slot, int32_t columns) {
  int64_t bytes = 0;
  for (int32_t ordinal = 0; ordinal < columns; ++ordinal)
    bytes += int64_t(GetI32LE(slot + ordinal * blob_header::kSize + blob_header::kRunCount)) *
             kBlockRunSize;
  return bytes;
}

}  // namespace

bool TkwBLOBIndexUpdater::Save(TkwBLOBIndex& index, TAbstractFile& file) {
  const TkwBLOBIndex::TChanges changes = index.TakeChanges();
  const bool laidOut = FValid && !changes.Whole && index.ColumnCount() == FColumns &&
                       index.RecordCount() <= FCapacity &&
                       FUnusedRunBytes <= FUsedRunBytes + kUnusedRunSlack;
  if (!laidOut) return Rebuild(index, file);

  const size_t freeRunsAt = FRunsEnd;
  for (int32_t recNo : changes.Records) PutRecord(index, recNo);
  PutFileHeader(index);
  if (changes.FreeRuns || FRunsEnd != freeRunsAt) PutFreeRuns(index);
  if (FImage.size() > size_t(INT32_MAX)) {
    FValid = false;
    return false;
  }
  WriteTouchedBlocks(file);
  WriteTail(file);
  return true;
}

bool TkwBLOBIndexUpdater::Rebuild(const TkwBLOBIndex& index, TAbstractFile& file) {
  FValid = false;
  const int32_t records = index.RecordCount();
  FColumns = index.ColumnCount();
  int64_t runBytes = int64_t(index.FreeRuns().size()) * kBlockRunSize;
  for (int32_t recNo = 0; recNo < records; ++recNo)
    for (int32_t ordinal = 0; ordinal < FColumns; ++ordinal)
      runBytes += int64_t(index.Header(recNo, ordinal).Runs.size()) * kBlockRunSize;
  auto headersEndOf = [&](int64_t slots) {
    return blob_file_header::kSize + slots * FColumns * int64_t(blob_header::kSize);
  };
  int64_t capacity = int64_t(records) + std::max<int64_t>(records, kMinSpareRecords);
  // The reserved room, unless the format's 32-bit length could not hold it.
  if (FReservedRecords > capacity && headersEndOf(FReservedRecords) + runBytes <= INT32_MAX)
    capacity = FReservedRecords;
  const int64_t headersEnd = headersEndOf(capacity);
  if (headersEnd + runBytes > INT32_MAX) return false;

  FCapacity = int32_t(capacity);
  FImage.assign(size_t(headersEnd), 0);
  // Room for one run per value of the spare records too: the run lists of appended records
  // then grow the image in place, not by copying it whole into a vector twice its size.
  const int64_t spareRunBytes = (capacity - records) * FColumns * int64_t(kBlockRunSize);
  FImage.reserve(size_t(headersEnd + runBytes + spareRunBytes));
  FRunsEnd = size_t(headersEnd);
  FUsedRunBytes = FUnusedRunBytes = 0;
  for (int32_t recNo = 0; recNo < records; ++recNo) PutRecord(index, recNo);
  PutFileHeader(index);
  PutFreeRuns(index);

  FBlockAdler.assign(StoredBlockCount(), 0);
  FTouched.assign(StoredBlockCount(), true);
  file.SetSize(0);
  FWrittenBlocks = 0;
  uint8_t start[kStreamStart];
  PutI32LE(start, int32_t(FImage.size()));
  std::copy(std::begin(kZlibHeader), std::end(kZlibHeader), start + kLengthSize);
  file.SetPosition(0);
  file.WriteBuffer(start, int32_t(kStreamStart));
  WriteTouchedBlocks(file);
  WriteTail(file);
  FValid = true;
  return true;
}

void TkwBLOBIndexUpdater::ReserveRecords(int32_t count) {
  FReservedRecords = count;
  if (count > FCapacity) FValid = false;  // the next save lays the room out
}

size_t TkwBLOBIndexUpdater::SlotOffset(int32_t recNo) const {
  return blob_file_header::kSize + size_t(recNo) * size_t(FColumns) * blob_header::kSize;
}

void TkwBLOBIndexUpdater::PutRecord(const TkwBLOBIndex& index, int32_t recNo) {
  if (recNo >= FCapacity) return;  // beyond the slots: never part of this layout
  uint8_t* slot = FImage.data() + SlotOffset(recNo);
  const size_t slotSize = size_t(FColumns) * blob_header::kSize;
  const int64_t oldRunBytes = RunBytesOfSlot(slot, FColumns);
  FUsedRunBytes -= oldRunBytes;
  FUnusedRunBytes += oldRunBytes;
  std::memset(slot, 0, slotSize);
  Touch(SlotOffset(recNo), SlotOffset(recNo) + slotSize);
  if (recNo >= index.RecordCount()) return;

  for (int32_t ordinal = 0; ordinal < FColumns; ++ordinal) {
    const TkwBLOBHeader& header = index.Header(recNo, ordinal);
    // As in the whole image, a header without stored bytes is written empty.
    if (header.StoredSize <= 0 || header.Runs.empty()) continue;
    const size_t listSize = header.Runs.size() * kBlockRunSize;
    const size_t listAt = FRunsEnd;
    GrowImage(listAt + listSize);
    slot = FImage.data() + SlotOffset(recNo) + size_t(ordinal) * blob_header::kSize;
    PutI32LE(slot + blob_header::kRunCount, int32_t(header.Runs.size()));
    PutI32LE(slot + blob_header::kRunListOffset, int32_t(listAt));
    PutI32LE(slot + blob_header::kStoredSize, header.StoredSize);
    PutI32LE(slot + blob_header::kValueSize, header.ValueSize);
    std::copy(header.Checksum.begin(), header.Checksum.end(), slot + blob_header::kChecksum);
    uint8_t* list = FImage.data() + listAt;
    for (const TkwBlockRun& run : header.Runs) {
      PutI32LE(list, run.FirstBlock);
      PutI32LE(list + 4, run.BlockCount);
      list += kBlockRunSize;
    }
    Touch(listAt, listAt + listSize);
    FRunsEnd += listSize;
    FUsedRunBytes += int64_t(listSize);
  }
}

void TkwBLOBIndexUpdater::PutFileHeader(const TkwBLOBIndex& index) {
  uint8_t* at = FImage.data();
  PutI32LE(at + blob_file_header::kBlockSize, index.BlockSize());
  PutI32LE(at + blob_file_header::kFreeRunCount, int32_t(index.FreeRuns().size()));
  PutI32LE(at + blob_file_header::kColumnCount, index.ColumnCount());
  PutI32LE(at + blob_file_header::kRecordCount, index.RecordCount());
  PutDoubleLE(at + blob_file_header::kVersion, index.FileHeader().Version);
  Touch(0, blob_file_header::kSize);
}

void TkwBLOBIndexUpdater::PutFreeRuns(const TkwBLOBIndex& index) {
  const size_t end = FRunsEnd + index.FreeRuns().size() * kBlockRunSize;
  if (end < FImage.size()) {
    Touch(end, FImage.size());  // the block that now ends the image changes its length
    FImage.resize(end);
  }
  GrowImage(end);
  uint8_t* at = FImage.data() + FRunsEnd;
  for (const TkwBlockRun& run : index.FreeRuns()) {
    PutI32LE(at, run.FirstBlock);
    PutI32LE(at + 4, run.BlockCount);
    at += kBlockRunSize;
  }
  Touch(FRunsEnd, end);
}

void TkwBLOBIndexUpdater::GrowImage(size_t size) {
  if (size > FImage.size()) FImage.resize(size, 0);
}

void TkwBLOBIndexUpdater::Touch(size_t from, size_t to) {
  const size_t last = std::max(from, to == 0 ? 0 : to - 1) / kStoredBlock;
  if (last >= FTouched.size()) FTouched.resize(last + 1, false);
  for (size_t k = from / kStoredBlock; k <= last; ++k) FTouched[k] = true;
}

size_t TkwBLOBIndexUpdater::StoredBlockCount() const {
  return std::max<size_t>(1, (FImage.size() + kStoredBlock - 1) / kStoredBlock);
}

void TkwBLOBIndexUpdater::AppendStoredBlock(size_t k, TBytes& out) const {
  const size_t from = k * kStoredBlock;
  const size_t length = std::min(kStoredBlock, FImage.size() - from);
  const bool final = k + 1 == StoredBlockCount();
  uint8_t header[kStoredHeaderSize];
  header[0] = final ? 1 : 0;  // BFINAL, then BTYPE 00: stored
  PutU16LE(header + 1, uint16_t(length));
  PutU16LE(header + 3, uint16_t(~length));
  out.insert(out.end(), header, header + kStoredHeaderSize);
  out.insert(out.end(), FImage.begin() + ptrdiff_t(from), FImage.begin() + ptrdiff_t(from + length));
}

// Touched blocks are written in runs of neighbours; the block that ended the stream
// before and the one that ends it now change their headers, so they are written too.
void TkwBLOBIndexUpdater::WriteTouchedBlocks(TAbstractFile& file) {
  const size_t blocks = StoredBlockCount();
  FTouched.resize(std::max(blocks, FTouched.size()), false);
  if (FWrittenBlocks != 0) FTouched[FWrittenBlocks - 1] = true;
  FTouched[blocks - 1] = true;
  FBlockAdler.resize(blocks);
  TBytes run;
  size_t k = 0;
  while (k < blocks) {
    if (!FTouched[k]) {
      ++k;
      continue;
    }
    const size_t first = k;
    run.clear();
    for (; k < blocks && FTouched[k] && run.size() < (1u << 20); ++k) {
      const size_t from = k * kStoredBlock;
      const size_t length = std::min(kStoredBlock, FImage.size() - from);
      FBlockAdler[k] = uint32_t(adler32(adler32(0, nullptr, 0), FImage.data() + from, uInt(length)));
      AppendStoredBlock(k, run);
      FTouched[k] = false;
    }
    SeekFile(file, int64_t(FileOffsetOfBlock(first)));
    file.WriteBuffer(run.data(), int32_t(run.size()));
  }
  FTouched.assign(blocks, false);
  FWrittenBlocks = blocks;
}

// The stream's Adler-32 after its last block, the image length in front, the file's end.
void TkwBLOBIndexUpdater::WriteTail(TAbstractFile& file) {
  uLong adler = adler32(0, nullptr, 0);
  for (size_t k = 0; k < FBlockAdler.size(); ++k) {
    const size_t length = std::min(kStoredBlock, FImage.size() - k * kStoredBlock);
    adler = adler32_combine(adler, FBlockAdler[k], z_off_t(length));
  }
  const size_t trailerAt = kStreamStart + FWrittenBlocks * kStoredHeaderSize + FImage.size();
  const uint8_t trailer[kTrailerSize] = {uint8_t(adler >> 24), uint8_t(adler >> 16),
                                          uint8_t(adler >> 8), uint8_t(adler)};
  SeekFile(file, int64_t(trailerAt));
  file.WriteBuffer(trailer, int32_t(kTrailerSize));
  uint8_t length[kLengthSize];
  PutI32LE(length, int32_t(FImage.size()));
  file.SetPosition(0);
  file.WriteBuffer(length, int32_t(kLengthSize));
  const int64_t fileSize = int64_t(trailerAt + kTrailerSize);
  if (file.GetSize() != fileSize) file.SetSize(fileSize);
}

}  // namespace ferrox
