// The write log: adding entries, the three flush limits and the flush itself, which
// writes runs of consecutive records, and of neighbouring BLOB blocks, with one call each
// (straight from the log's memory when they lie there in order) so that appends stream.

#include "engine/tables/buffer_log_array.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/tables/file_offsets.h"
#include "platform/system/exception.h"
#include "platform/system/system_info.h"

namespace ferrox {

namespace {

// A flush gathers at most this many bytes of consecutive records before writing them.
constexpr size_t kMaxRunBytes = 1 << 20;
// A piece of a run at least this large is written from where it lies, not copied first.
constexpr size_t kDirectWriteBytes = 64 * 1024;

}  // namespace

TkwBufferLogArray::TkwBufferLogArray(TAbstractFile* recordFile, int64_t headerSize,
                                     int32_t recordSize, TAbstractFile* blobFile,
                                     int32_t blockSize)
    : FRecordFile(recordFile),
      FHeaderSize(headerSize),
      FRecordSize(recordSize),
      FBlobFile(blobFile),
      FBlockSize(blockSize),
      FClock([] { return GetTickCount(); }) {
  FLimits.Bytes = int64_t(AvailablePhysicalMemory() / 20) + 1;
}

void TkwBufferLogArray::SetFiles(TAbstractFile* recordFile, TAbstractFile* blobFile) {
  FRecordFile = recordFile;
  FBlobFile = blobFile;
}

void TkwBufferLogArray::Add(TEntry entry) {
  if (FEntries.empty()) FOldestTime = FClock();
  FEntries.push_back(std::move(entry));
}

void TkwBufferLogArray::AddRecord(int32_t recNo, const uint8_t* record) {
  const int32_t buffer = FRecordBuffers.Add(record, FRecordSize);
  Add({recNo, ekRecord, buffer, 0, 0});
  FNewest.Put(recNo, buffer);
}

void TkwBufferLogArray::AddBlob(std::unique_ptr<uint8_t[]> buffer, int32_t size,
                                const std::vector<TkwBlockRun>& runs) {
  AddBlobEntry(FBlobBuffers.Add(std::move(buffer), size), runs);
}

void TkwBufferLogArray::AddBlob(const uint8_t* bytes, int32_t size,
                                const std::vector<TkwBlockRun>& runs) {
  AddBlobEntry(FBlobBuffers.Add(bytes, size), runs);
}

uint8_t* TkwBufferLogArray::AddBlobSpace(int32_t size, std::span<const TkwBlockRun> runs) {
  uint8_t* space = nullptr;
  AddBlobEntry(FBlobBuffers.AddSpace(size, space), runs);
  return space;
}

void TkwBufferLogArray::AddBlobEntry(int32_t buffer, std::span<const TkwBlockRun> runs) {
  const int32_t firstRun = int32_t(FRuns.size());
  FRuns.insert(FRuns.end(), runs.begin(), runs.end());
  Add({-1, ekBlob, buffer, firstRun, int32_t(runs.size())});
}

const uint8_t* TkwBufferLogArray::FindRecord(int32_t recNo) const {
  const int32_t buffer = FNewest.Find(recNo);
  return buffer < 0 ? nullptr : FRecordBuffers.Buffer(buffer);
}

bool TkwBufferLogArray::LimitReached() const {
  if (LoggedBytes() >= FLimits.Bytes) return true;
  if (int32_t(FEntries.size()) >= FLimits.Entries) return true;
  return uint32_t(FClock() - FOldestTime) > FLimits.AgeMs;
}

bool TkwBufferLogArray::FlushIfDue() {
  if (FEntries.empty() || !LimitReached()) return false;
  FlushBuffers();
  return true;
}

// Record entries and BLOB entries go to different files, so each kind is written in its
// own pass, in log order: records that follow each other and BLOB runs that touch each
// other become one write even when the other kind was logged between them (an append
// logs a record and its values in turn).
void TkwBufferLogArray::FlushBuffers() {
  WriteRecordEntries();
  WriteBlobEntries();
  Clear();
}

void TkwBufferLogArray::WriteRecordEntries() {
  const int32_t maxRecords = int32_t(std::max<size_t>(1, kMaxRunBytes / size_t(FRecordSize)));
  int32_t first = 0;  // the record number the gathered run starts at
  int32_t count = 0;  // records gathered
  auto write = [&] {
    WriteRun(*FRecordFile, FHeaderSize + int64_t(first) * FRecordSize, false);
    count = 0;
  };
  for (const TEntry& entry : FEntries) {
    if (entry.Kind != ekRecord) continue;
    if (count > 0 && (entry.Number != first + count || count >= maxRecords)) write();
    if (count == 0) first = entry.Number;
    AddToRun(FRecordBuffers.Buffer(entry.Buffer), size_t(FRecordSize));
    ++count;
  }
  write();
}

void TkwBufferLogArray::WriteBlobEntries() {
  int64_t pendingFirst = 0;  // first block of the gathered bytes
  // A table without BLOB columns has no BLOB file: nothing gathered, nothing to write.
  auto write = [&] {
    if (!FRun.empty()) WriteRun(*FBlobFile, pendingFirst * FBlockSize, true);
  };
  for (const TEntry& entry : FEntries) {
    if (entry.Kind != ekBlob) continue;
    const uint8_t* bytes = FBlobBuffers.Buffer(entry.Buffer);
    const int64_t available = FBlobBuffers.Size(entry.Buffer);
    int64_t consumed = 0;
    for (int32_t i = 0; i < entry.RunCount; ++i) {
      const TkwBlockRun& run = FRuns[size_t(entry.FirstRun + i)];
      const int64_t asked = int64_t(run.BlockCount) * FBlockSize;
      if (consumed + asked > available) {
        write();
        throw Exception("TkwBufferLogArray.FlushBuffers - a BLOB write names more blocks than "
                        "its buffer holds.");
      }
      const bool follows =
          pendingFirst * FBlockSize + int64_t(FRunSize) == int64_t(run.FirstBlock) * FBlockSize;
      if (!FRun.empty() && (!follows || FRunSize + size_t(asked) > kMaxRunBytes)) write();
      if (FRun.empty()) pendingFirst = run.FirstBlock;
      AddToRun(bytes + consumed, size_t(asked));
      consumed += asked;
    }
  }
  write();
}

void TkwBufferLogArray::AddToRun(const uint8_t* bytes, size_t size) {
  if (!FRun.empty() && FRun.back().Bytes + FRun.back().Size == bytes) {
    FRun.back().Size += size;
  } else {
    FRun.push_back({bytes, size});
  }
  FRunSize += size;
}

// Pieces are written straight from the log when they are large; small ones (buffers the
// log took over lie apart) are copied together first, so that they too make one write.
void TkwBufferLogArray::WriteRun(TAbstractFile& file, int64_t offset, bool blobFile) {
  if (FRun.empty()) return;
  if (int64_t(file.GetPosition()) != offset) SeekFile(file, offset);
  auto write = [&](const uint8_t* bytes, size_t size) {
    if (!blobFile) {
      file.WriteBuffer(bytes, int32_t(size));
      return;
    }
    const int32_t written = file.Write(bytes, int32_t(size));
    if (written != int64_t(size))
      throw Exception("TkwBufferLogArray.FlushBuffers - error writing data to blob file, xx = " +
                      std::to_string(written) + ", bc = " + std::to_string(size));
  };
  auto writeGathered = [&] {
    if (!FRunBuffer.empty()) write(FRunBuffer.data(), FRunBuffer.size());
    FRunBuffer.clear();
  };
  FRunBuffer.clear();
  try {
    for (const TPiece& piece : FRun) {
      if (piece.Size < kDirectWriteBytes) {
        FRunBuffer.insert(FRunBuffer.end(), piece.Bytes, piece.Bytes + piece.Size);
        continue;
      }
      writeGathered();
      write(piece.Bytes, piece.Size);
    }
    writeGathered();
  } catch (...) {
    FRun.clear();
    FRunSize = 0;
    throw;
  }
  FRun.clear();
  FRunSize = 0;
}

void TkwBufferLogArray::Clear() {
  // The entry arrays keep their room: the next flush's entries need as much again.
  FEntries.clear();
  FRuns.clear();
  FNewest.Clear();
  FRecordBuffers.Clear();
  FBlobBuffers.Clear();
  std::vector<uint8_t>().swap(FRunBuffer);
}

// ---- the newest write of each record ----

size_t TkwBufferLogArray::TNewestWrites::SlotOf(int32_t recNo) const {
  // Fibonacci hashing spreads consecutive numbers, which appends log, over the table.
  const uint32_t hash = uint32_t(recNo) * 0x9E3779B1u;
  size_t slot = size_t(hash) & (FSlots.size() - 1);
  while (FSlots[slot].first != recNo && FSlots[slot].first != kFree)
    slot = (slot + 1) & (FSlots.size() - 1);
  return slot;
}

void TkwBufferLogArray::TNewestWrites::Put(int32_t recNo, int32_t buffer) {
  if ((FFilled.size() + 1) * 2 > FSlots.size()) Grow();
  const size_t slot = SlotOf(recNo);
  if (FSlots[slot].first == kFree) FFilled.push_back(slot);
  FSlots[slot] = {recNo, buffer};
}

int32_t TkwBufferLogArray::TNewestWrites::Find(int32_t recNo) const {
  if (FSlots.empty()) return -1;
  const auto& [number, buffer] = FSlots[SlotOf(recNo)];
  return number == recNo ? buffer : -1;
}

void TkwBufferLogArray::TNewestWrites::Clear() {
  for (size_t slot : FFilled) FSlots[slot] = {kFree, 0};
  FFilled.clear();
}

void TkwBufferLogArray::TNewestWrites::Grow() {
  std::vector<std::pair<int32_t, int32_t>> old;
  old.swap(FSlots);
  FSlots.assign(std::max<size_t>(1024, old.size() * 2), {kFree, 0});
  FFilled.clear();
  for (const auto& [recNo, buffer] : old)
    if (recNo != kFree) Put(recNo, buffer);
}

}  // namespace ferrox
