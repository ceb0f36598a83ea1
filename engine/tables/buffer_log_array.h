// TkwBufferLogArray: the table's write log. Changed records and BLOB data are logged here
// and written to the record file and the BLOB data file in one pass when a limit is
// reached or the table is flushed; page loads read a record's newest logged version.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <climits>
#include <vector>

#include "engine/tables/buffers_array.h"
#include "storage/files/abstract_file.h"

namespace ferrox {

// A run of BLOB blocks: the first block number and how many blocks follow it.
struct TkwBlockRun {
  int32_t FirstBlock = 0;
  int32_t BlockCount = 0;
};

// The three limits at which a flush is due.
struct TkwLogLimits {
  int32_t Entries = 10000;
  int64_t Bytes = 0;         // available physical memory at creation / 20 + 1
  uint32_t AgeMs = 1000;     // age of the oldest entry
};

// Owned by the table's data manager and used only under its lock. The files are the
// table's (not owned) and must stay open while the log holds entries; SetFiles replaces
// them when the table reopens its files.
class TkwBufferLogArray {
public:
  enum TEntryKind : uint8_t { ekRecord = 0, ekBlob = 1 };

  // recordSize is R, headerSize H; blockSize and blobFile are 0 and nullptr for tables
  // without BLOBs.
  TkwBufferLogArray(TAbstractFile* recordFile, int64_t headerSize, int32_t recordSize,
                    TAbstractFile* blobFile, int32_t blockSize);

  void SetFiles(TAbstractFile* recordFile, TAbstractFile* blobFile);
  void SetLimits(const TkwLogLimits& limits) { FLimits = limits; }
  const TkwLogLimits& Limits() const { return FLimits; }
  // The millisecond clock the age limit reads (GetTickCount unless replaced).
  void SetClock(std::function<uint32_t()> clock) { FClock = std::move(clock); }

  // A record write of R bytes at record recNo; the bytes are copied.
  void AddRecord(int32_t recNo, const uint8_t* record);
  // A BLOB write: the log takes the buffer over; its bytes go to the runs in order.
  void AddBlob(std::unique_ptr<uint8_t[]> buffer, int32_t size, const std::vector<TkwBlockRun>& runs);
  // The same with the bytes copied into the log.
  void AddBlob(const uint8_t* bytes, int32_t size, const std::vector<TkwBlockRun>& runs);
  // The same with the bytes written by the caller into the answered room of size bytes
  // (before the next flush), so that a value is not built elsewhere and copied in.
  uint8_t* AddBlobSpace(int32_t size, std::span<const TkwBlockRun> runs);

  // The newest logged bytes of record recNo, or nullptr.
  const uint8_t* FindRecord(int32_t recNo) const;

  // Flushes and answers true when the log holds entries and a limit is reached.
  bool FlushIfDue();
  // Writes every entry, oldest first, and empties the log.
  void FlushBuffers();

  int32_t EntryCount() const { return int32_t(FEntries.size()); }
  int64_t LoggedBytes() const { return FRecordBuffers.TotalSize() + FBlobBuffers.TotalSize(); }
  bool Empty() const { return FEntries.empty(); }

private:
  struct TEntry {
    int32_t Number;                 // record number; -1 for BLOB writes
    TEntryKind Kind;
    int32_t Buffer;                 // index into FRecordBuffers or FBlobBuffers, by kind
    int32_t FirstRun;               // BLOB writes only: its runs in FRuns
    int32_t RunCount;
  };

  // Record number -> the buffer of its newest logged write. Open addressing over a table
  // of a power-of-two size that keeps its room between flushes: a flush's worth of appends
  // allocates nothing.
  class TNewestWrites {
  public:
    void Put(int32_t recNo, int32_t buffer);
    // The buffer, or -1 when the record has no logged write.
    int32_t Find(int32_t recNo) const;
    void Clear();

  private:
    static constexpr int32_t kFree = INT32_MIN;  // the record number of an empty slot
    size_t SlotOf(int32_t recNo) const;
    void Grow();

    std::vector<std::pair<int32_t, int32_t>> FSlots;  // (record number, buffer)
    std::vector<size_t> FFilled;                      // slots filled since the last Clear
  };

  void Add(TEntry entry);
  void AddBlobEntry(int32_t buffer, std::span<const TkwBlockRun> runs);
  bool LimitReached() const;
  // Each pass writes one kind of entry in log order, neighbours in the file as one write.
  void WriteRecordEntries();
  void WriteBlobEntries();
  // Adds bytes to the write being gathered; bytes that follow the last piece in memory
  // extend it.
  void AddToRun(const uint8_t* bytes, size_t size);
  // Writes the gathered bytes at offset and forgets them.
  void WriteRun(TAbstractFile& file, int64_t offset, bool blobFile);
  void Clear();

  // One piece of a write being gathered.
  struct TPiece {
    const uint8_t* Bytes;
    size_t Size;
  };

  TAbstractFile* FRecordFile;       // the ".dat" file (not owned)
  int64_t FHeaderSize;              // H
  int32_t FRecordSize;              // R
  TAbstractFile* FBlobFile;         // the ".bdf" file, or nullptr (not owned)
  int32_t FBlockSize;               // BLOB block size, 0 without BLOBs
  // The logged bytes, records and BLOB blocks apart, so that records logged one after
  // the other, and so BLOB blocks, lie one after the other in memory as in their file.
  TkwBuffersArray FRecordBuffers;
  TkwBuffersArray FBlobBuffers;
  std::vector<TEntry> FEntries;     // oldest first
  std::vector<TkwBlockRun> FRuns;   // the block lists of the BLOB writes, in entry order
  TNewestWrites FNewest;
  TkwLogLimits FLimits;
  std::function<uint32_t()> FClock;
  // Tick count when the oldest entry was logged: the age limit reads no other entry's time.
  uint32_t FOldestTime = 0;
  std::vector<TPiece> FRun;         // the write being gathered, in file order
  size_t FRunSize = 0;              // bytes in FRun
  std::vector<uint8_t> FRunBuffer;  // small pieces of a run, copied together
};

}  // namespace ferrox
