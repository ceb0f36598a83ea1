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
  entry.Time = FClock();
  FEntries.push_back(std::move(entry));
}

void TkwBufferLogArray::AddRecord(int32_t recNo, const uint8_t* record) {
  const int32_t buffer = FRecordBuffers.Add(record, FRecordSize);
  Add({0, recNo, ekRecord, buffer, 0, 0});
  FNewest[recNo] = buffer;
}

void TkwBufferLogArray::AddBlob(std::unique_ptr<uint8_t[]> buffer, int32_t size,
                                const std::vector<TkwBlockRun>& runs) {
  AddBlobEntry(FBlobBuffers.Add(std::move(buffer), size), runs);
}

void TkwBufferLogArray::AddBlob(const uint8_t* bytes, int32_t size,
                                const std::vector<TkwBlockRun>& runs) {
  AddBlobEntry(FBlobBuffers.Add(bytes, size), runs);
}

void TkwBufferLogArray::AddBlobEntry(int32_t buffer, const std::vector<TkwBlockRun>& runs) {
  const int32_t firstRun = int32_t(FRuns.size());
  FRuns.insert(FRuns.end(), runs.begin(), runs.end());
  Add({0, -1, ekBlob, buffer, firstRun, int32_t(runs.size())});
}

const uint8_t* TkwBufferLogArray::FindRecord(int32_t recNo) const {
  const auto found = FNewest.find(recNo);
  return found == FNewest.end() ? nullptr : FRecordBuffers.Buffer(found->second);
}

bool TkwBufferLogArray::LimitReached() const {
  if (LoggedBytes() >= FLimits.Bytes) return true;
  if (int32_t(FEntries.size()) >= FLimits.Entries) return true;
  return uint32_t(FClock() - FEntries.front().Time) > FLimits.AgeMs;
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
  auto write = [&] { WriteRun(*FBlobFile, pendingFirst * FBlockSize, true); };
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
  FNewest.clear();
  FRecordBuffers.Clear();
  FBlobBuffers.Clear();
  std::vector<uint8_t>().swap(FRunBuffer);
}

}  // namespace ferrox
