// The write log: adding entries, the three flush limits and the flush itself, which
// writes runs of consecutive records with one call each so that appends stream.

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
  const int32_t buffer = FBuffers.Add(record, FRecordSize);
  Add({0, recNo, ekRecord, buffer, {}});
  FNewest[recNo] = buffer;
}

void TkwBufferLogArray::AddBlob(std::unique_ptr<uint8_t[]> buffer, int32_t size,
                                std::vector<TkwBlockRun> runs) {
  const int32_t index = FBuffers.Add(std::move(buffer), size);
  Add({0, -1, ekBlob, index, std::move(runs)});
}

const uint8_t* TkwBufferLogArray::FindRecord(int32_t recNo) const {
  const auto found = FNewest.find(recNo);
  return found == FNewest.end() ? nullptr : FBuffers.Buffer(found->second);
}

bool TkwBufferLogArray::LimitReached() const {
  if (FBuffers.TotalSize() >= FLimits.Bytes) return true;
  if (int32_t(FEntries.size()) >= FLimits.Entries) return true;
  return uint32_t(FClock() - FEntries.front().Time) > FLimits.AgeMs;
}

bool TkwBufferLogArray::FlushIfDue() {
  if (FEntries.empty() || !LimitReached()) return false;
  FlushBuffers();
  return true;
}

void TkwBufferLogArray::FlushBuffers() {
  size_t next = 0;
  while (next < FEntries.size()) {
    if (FEntries[next].Kind == ekRecord) {
      next = WriteRecordRun(next);
    } else {
      WriteBlobEntry(FEntries[next]);
      ++next;
    }
  }
  Clear();
}

size_t TkwBufferLogArray::WriteRecordRun(size_t first) {
  size_t end = first + 1;
  const size_t maxRecords = std::max<size_t>(1, kMaxRunBytes / size_t(FRecordSize));
  while (end < FEntries.size() && end - first < maxRecords && FEntries[end].Kind == ekRecord &&
         FEntries[end].Number == FEntries[end - 1].Number + 1)
    ++end;
  const int64_t offset = FHeaderSize + int64_t(FEntries[first].Number) * FRecordSize;
  if (int64_t(FRecordFile->GetPosition()) != offset) SeekFile(*FRecordFile, offset);
  if (end - first == 1) {
    FRecordFile->WriteBuffer(FBuffers.Buffer(FEntries[first].Buffer), FRecordSize);
    return end;
  }
  FRunBuffer.resize((end - first) * size_t(FRecordSize));
  for (size_t i = first; i < end; ++i)
    std::memcpy(FRunBuffer.data() + (i - first) * size_t(FRecordSize),
                FBuffers.Buffer(FEntries[i].Buffer), size_t(FRecordSize));
  FRecordFile->WriteBuffer(FRunBuffer.data(), int32_t(FRunBuffer.size()));
  return end;
}

void TkwBufferLogArray::WriteBlobEntry(const TEntry& entry) {
  const uint8_t* bytes = FBuffers.Buffer(entry.Buffer);
  int64_t consumed = 0;
  const int64_t available = FBuffers.Size(entry.Buffer);
  for (const TkwBlockRun& run : entry.Runs) {
    const int64_t asked = int64_t(run.BlockCount) * FBlockSize;
    if (consumed + asked > available)
      throw Exception("TkwBufferLogArray.FlushBuffers - a BLOB write names more blocks than "
                      "its buffer holds.");
    SeekFile(*FBlobFile, int64_t(run.FirstBlock) * FBlockSize);
    const int32_t written = FBlobFile->Write(bytes + consumed, int32_t(asked));
    if (written != asked)
      throw Exception("TkwBufferLogArray.FlushBuffers - error writing data to blob file, xx = " +
                      std::to_string(written) + ", bc = " + std::to_string(asked));
    consumed += asked;
  }
}

void TkwBufferLogArray::Clear() {
  std::vector<TEntry>().swap(FEntries);
  FNewest.clear();
  FBuffers.Clear();
  std::vector<uint8_t>().swap(FRunBuffer);
}

}  // namespace ferrox
