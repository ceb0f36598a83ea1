// The BLOB index: block allocation from the free-run list, BLOB records added and deleted,
// and the checked reading and the writing of its image and of the ".bif" file.

#include "engine/tables/blob_index.h"

#include <algorithm>

#include "engine/tables/block_compression.h"
#include "platform/system/exception.h"
#include "platform/system/little_endian.h"

namespace ferrox {

namespace {

// Tables from 1.249 up to this version stored a BLOB index this engine cannot read.
constexpr double kReadableBlobIndexVersion = 2.199;
// A block size beyond this is taken for damage (the table setting is a few KiB at most).
constexpr int32_t kMaxBlockSize = 1 << 24;

// A run is two little-endian 32-bit integers, first block and then count. The values are taken as
// they stand; LoadImage has CheckRuns judge them once all runs are read.
TkwBlockRun ReadRun(const uint8_t* at) { return {GetI32LE(at), GetI32LE(at + 4)}; }

void WriteRun(uint8_t* at, const TkwBlockRun& run) {
  PutI32LE(at, run.FirstBlock);
  PutI32LE(at + 4, run.BlockCount);
}

}  // namespace

// Throws in every case, so the checks that call it need no return or else branch after them.
void TkwBLOBIndex::Damaged(const std::string& what) {
  throw Exception("Error in TKorvDataManager.LoadBLOBIndex - damaged BLOB index: " + what + ".");
}

// Leaves an empty index that keeps only the two given sizes. FRecordChanged has to be emptied
// together with FChanges: a flag left set would keep its record out of the new change list.
void TkwBLOBIndex::Reset(int32_t columnCount, int32_t blockSize) {
  FFileHeader = TkwBLOBFileHeader();
  FFileHeader.ColumnCount = columnCount;
  FFileHeader.BlockSize = blockSize;
  FMap.SetCount(0);
  FHeaders.clear();
  FFreeRuns.clear();
  FNextBlock = 0;
  FChanges = TChanges();
  FRecordChanged.clear();
}

// FMap gives the place of a record's first header in FHeaders, and its other columns follow
// directly. With three columns and FMap[2] = 6, column 1 of record 2 is header 7. Go through the
// map rather than multiplying, since DeleteRecord moves entries.
size_t TkwBLOBIndex::HeaderIndex(int32_t recNo, int32_t ordinal) const {
  if (recNo < 0 || recNo >= FMap.Count() || ordinal < 0 || ordinal >= ColumnCount())
    throw Exception("Error in TKorvDataManager.BLOBHeader - no BLOB header for record " +
                    std::to_string(recNo) + ", column " + std::to_string(ordinal) + ".");
  return size_t(FMap[recNo] + ordinal);
}

// Asking for a writable header already marks the record as changed, whether or not the caller
// writes to it, so plain reading belongs to the const overload. The index is checked first, so a
// bad record number is never marked. The reference points into FHeaders and may dangle after
// AddRecord, which resizes that vector.
TkwBLOBHeader& TkwBLOBIndex::Header(int32_t recNo, int32_t ordinal) {
  const size_t index = HeaderIndex(recNo, ordinal);
  RecordChanged(recNo);
  return FHeaders[index];
}

const TkwBLOBHeader& TkwBLOBIndex::Header(int32_t recNo, int32_t ordinal) const {
  return FHeaders[HeaderIndex(recNo, ordinal)];
}

void TkwBLOBIndex::RecordChanged(int32_t recNo) {
  if (FChanges.Whole) return;
  // Grown in doubling steps: appends mark one record after the other.
  if (size_t(recNo) >= FRecordChanged.size())
    FRecordChanged.resize(std::max(size_t(recNo) + 1, FRecordChanged.size() * 2));
  // The flag keeps each record in the list once, however often its headers are asked for, without
  // a search through the list.
  if (FRecordChanged[size_t(recNo)]) return;
  FRecordChanged[size_t(recNo)] = true;
  FChanges.Records.push_back(recNo);
}

TkwBLOBIndex::TChanges TkwBLOBIndex::TakeChanges() {
  // Only the flags of listed records are cleared, so the cost follows the number of changes and
  // not the size of the table. This has to come before the list is moved away.
  for (int32_t recNo : FChanges.Records) FRecordChanged[size_t(recNo)] = false;
  TChanges changes = std::move(FChanges);
  FChanges = TChanges();
  // From here on changes are gathered record by record; while Whole is set, RecordChanged notes
  // nothing.
  FChanges.Whole = false;
  return changes;
}

void TkwBLOBIndex::AddRecord() {
  if (FMap.Count() != FFileHeader.RecordCount)
    throw Exception("TKorvDataManager.kwAddBLOBRecord - blobMap.ItemCount <> "
                    "blobFileHeader.RecordCount");
  // The map entry must be taken before FHeaders grows, as the old size is where the new record's
  // headers begin.
  FMap.Append(int32_t(FHeaders.size()));
  FHeaders.resize(FHeaders.size() + size_t(ColumnCount()));
  ++FFileHeader.RecordCount;
  RecordChanged(FMap.Count() - 1);
}

// Only a help for speed: if the memory cannot be had, the failure is swallowed and later appends
// grow the vectors as they need.
void TkwBLOBIndex::ReserveRecords(int32_t count) {
  if (count <= RecordCount()) return;
  try {
    FHeaders.reserve(size_t(count) * size_t(ColumnCount()));
    FRecordChanged.reserve(size_t(count));
  } catch (const std::exception&) {
  }
}

// The last record takes the number of the deleted one, so record numbers stay without gaps but not
// in order. Deleting record 1 of 0 to 4 makes old record 4 the new record 1 and leaves four
// records. Both numbers are reported as changed: recNo through Header, the last one explicitly, so
// a change list can name a record number that no longer exists. The cleared headers stay in
// FHeaders, where no map entry leads to them.
void TkwBLOBIndex::DeleteRecord(int32_t recNo) {
  for (int32_t ordinal = 0; ordinal < ColumnCount(); ++ordinal) FreeValue(Header(recNo, ordinal));
  const int32_t last = FMap.Count() - 1;
  RecordChanged(last);
  FMap[recNo] = FMap[last];
  FMap.SetCount(last);
  FFileHeader.RecordCount = last;
}

void TkwBLOBIndex::DropRecordsFrom(int32_t count) {
  while (RecordCount() > count) DeleteRecord(RecordCount() - 1);
}

// The runs must be copied to the free list before Clear drops them. They are added as they are,
// without joining neighbouring runs.
void TkwBLOBIndex::FreeValue(TkwBLOBHeader& header) {
  if (!header.Runs.empty()) FChanges.FreeRuns = true;
  FFreeRuns.insert(FFreeRuns.end(), header.Runs.begin(), header.Runs.end());
  FFileHeader.FreeRunCount = int32_t(FFreeRuns.size());
  header.Clear();
}

// Takes free runs from the back of the list, whatever their size, and gets the rest as one run
// from FNextBlock on. With free runs {10,3} and {50,2}, a request for 4 blocks yields {50,2} and
// {10,2} and leaves {12,1} free. A value may thus be spread over several runs, and their order is
// the order they were taken in.
TkwBlockRuns TkwBLOBIndex::AllocateBlocks(int32_t blocks) {
  TkwBlockRuns runs;
  int32_t missing = blocks;
  while (missing > 0 && !FFreeRuns.empty()) {
    TkwBlockRun& free = FFreeRuns.back();
    if (free.BlockCount <= missing) {
      runs.push_back(free);
      missing -= free.BlockCount;
      FFreeRuns.pop_back();
    } else {
      runs.push_back({free.FirstBlock, missing});
      free.FirstBlock += missing;
      free.BlockCount -= missing;
      missing = 0;
    }
  }
  // Fewer missing than asked for means that the free list gave something and so has changed.
  if (missing < blocks) FChanges.FreeRuns = true;
  if (missing > 0) {
    runs.push_back({FNextBlock, missing});
    FNextBlock += missing;
  }
  FFileHeader.FreeRunCount = int32_t(FFreeRuns.size());
  return runs;
}

// The image holds the file header, then the value headers in record order, then their run lists,
// then the free runs. The first pass counts the runs so that the buffer is sized once; it also
// clears headers without stored bytes, which has to happen before the count for both passes to
// agree.
TBytes TkwBLOBIndex::BuildImage() {
  const int32_t records = RecordCount(), columns = ColumnCount();
  size_t runTotal = 0;
  for (int32_t rec = 0; rec < records; ++rec)
    for (int32_t ordinal = 0; ordinal < columns; ++ordinal) {
      TkwBLOBHeader& header = FHeaders[size_t(FMap[rec] + ordinal)];
      if (header.StoredSize <= 0) header.Clear();
      runTotal += header.Runs.size();
    }
  const size_t headersEnd =
      blob_file_header::kSize + size_t(records) * size_t(columns) * blob_header::kSize;
  TBytes image(headersEnd + (runTotal + FFreeRuns.size()) * kBlockRunSize);
  FFileHeader.FreeRunCount = int32_t(FFreeRuns.size());
  PutI32LE(image.data() + blob_file_header::kBlockSize, FFileHeader.BlockSize);
  PutI32LE(image.data() + blob_file_header::kFreeRunCount, FFileHeader.FreeRunCount);
  PutI32LE(image.data() + blob_file_header::kColumnCount, columns);
  PutI32LE(image.data() + blob_file_header::kRecordCount, records);
  PutDoubleLE(image.data() + blob_file_header::kVersion, FFileHeader.Version);

  uint8_t* at = image.data() + blob_file_header::kSize;
  size_t runAt = headersEnd;
  for (int32_t rec = 0; rec < records; ++rec)
    for (int32_t ordinal = 0; ordinal < columns; ++ordinal, at += blob_header::kSize) {
      // Going through FMap leaves out the headers of deleted records and puts the rest in record
      // order, which lets LoadImage rebuild the map as record times columns.
      const TkwBLOBHeader& header = FHeaders[size_t(FMap[rec] + ordinal)];
      PutI32LE(at + blob_header::kRunCount, int32_t(header.Runs.size()));
      // The offset counts from the start of the image. A header without runs gets the current
      // position too, which LoadImage does not look at when the run count is 0.
      PutI32LE(at + blob_header::kRunListOffset, int32_t(runAt));
      PutI32LE(at + blob_header::kStoredSize, header.StoredSize);
      PutI32LE(at + blob_header::kValueSize, header.ValueSize);
      std::copy(header.Checksum.begin(), header.Checksum.end(), at + blob_header::kChecksum);
      for (const TkwBlockRun& run : header.Runs) {
        WriteRun(image.data() + runAt, run);
        runAt += kBlockRunSize;
      }
    }
  for (const TkwBlockRun& run : FFreeRuns) {
    WriteRun(image.data() + runAt, run);
    runAt += kBlockRunSize;
  }
  return image;
}

// Everything is parsed into locals first, so damage found up to that point leaves the present
// index untouched.
void TkwBLOBIndex::LoadImage(const uint8_t* image, size_t size, int32_t columnCount,
                             int64_t dataFileSize) {
  if (size < size_t(blob_file_header::kSize)) Damaged("shorter than its header");
  TkwBLOBFileHeader fileHeader;
  fileHeader.BlockSize = GetI32LE(image + blob_file_header::kBlockSize);
  fileHeader.FreeRunCount = GetI32LE(image + blob_file_header::kFreeRunCount);
  fileHeader.ColumnCount = GetI32LE(image + blob_file_header::kColumnCount);
  fileHeader.RecordCount = GetI32LE(image + blob_file_header::kRecordCount);
  fileHeader.Version = GetDoubleLE(image + blob_file_header::kVersion);
  if (fileHeader.BlockSize <= 0 || fileHeader.BlockSize > kMaxBlockSize)
    Damaged("block size " + std::to_string(fileHeader.BlockSize));
  if (fileHeader.ColumnCount != columnCount)
    Damaged(std::to_string(fileHeader.ColumnCount) + " BLOB columns where the table has " +
            std::to_string(columnCount));
  if (fileHeader.RecordCount < 0 || fileHeader.FreeRunCount < 0) Damaged("negative counts");
  // Counted in 64 bits, since the product of two damaged or large counts can pass 32 bits:
  // 1,000,000 records by 3,000 columns make 3,000,000,000. The sum is compared with the image size
  // before the header vector is allocated from it.
  const uint64_t headerCount = uint64_t(fileHeader.RecordCount) * uint64_t(columnCount);
  const uint64_t headersEnd = blob_file_header::kSize + headerCount * blob_header::kSize;
  const uint64_t freeBytes = uint64_t(fileHeader.FreeRunCount) * kBlockRunSize;
  if (headersEnd + freeBytes > size) Damaged("more headers and free runs than the image holds");

  std::vector<TkwBLOBHeader> headers(headerCount);
  const uint8_t* at = image + blob_file_header::kSize;
  for (TkwBLOBHeader& header : headers) {
    const int32_t runCount = GetI32LE(at + blob_header::kRunCount);
    const int64_t runListOffset = GetI32LE(at + blob_header::kRunListOffset);
    header.StoredSize = GetI32LE(at + blob_header::kStoredSize);
    header.ValueSize = GetI32LE(at + blob_header::kValueSize);
    std::copy(at + blob_header::kChecksum, at + blob_header::kChecksum + blob_header::kChecksumSize,
              header.Checksum.begin());
    at += blob_header::kSize;
    if (runCount < 0 || header.StoredSize < 0 || header.ValueSize < 0)
      Damaged("a BLOB header with negative counts");
    if (runCount == 0) continue;
    // Run lists must lie between the headers and the free runs, which fill the end of the image.
    // The first test also catches negative offsets, so the unsigned sum after it cannot wrap.
    if (runListOffset < int64_t(headersEnd) ||
        uint64_t(runListOffset) + uint64_t(runCount) * kBlockRunSize > size - freeBytes)
      Damaged("a run list outside the image");
    int64_t blocks = 0;
    for (int32_t i = 0; i < runCount; ++i) {
      header.Runs.push_back(ReadRun(image + runListOffset + int64_t(i) * kBlockRunSize));
      // A negative count adds nothing here; CheckRuns rejects it later. For blocks of 512 bytes,
      // one run of 1 block cannot hold a stored size of 1000.
      blocks += std::max(header.Runs.back().BlockCount, 0);
    }
    if (header.StoredSize > blocks * fileHeader.BlockSize)
      Damaged("a value larger than its blocks");
  }
  std::vector<TkwBlockRun> freeRuns;
  for (int32_t i = 0; i < fileHeader.FreeRunCount; ++i)
    freeRuns.push_back(ReadRun(image + size - freeBytes + size_t(i) * kBlockRunSize));

  // The members are replaced before the runs are checked because CheckRuns reads them, so a
  // failure there can no longer restore the former index and ends in an empty one.
  FFileHeader = fileHeader;
  FHeaders = std::move(headers);
  FFreeRuns = std::move(freeRuns);
  FMap.SetCount(fileHeader.RecordCount);
  for (int32_t rec = 0; rec < fileHeader.RecordCount; ++rec) FMap[rec] = rec * columnCount;
  FChanges = TChanges();
  FRecordChanged.clear();
  // New blocks go after the last whole block of the data file: 10000 bytes with blocks of 4096
  // give block 2.
  FNextBlock = int32_t(std::min<int64_t>(dataFileSize / fileHeader.BlockSize, INT32_MAX));
  try {
    CheckRuns(dataFileSize);
  } catch (...) {
    Reset(columnCount, fileHeader.BlockSize);
    throw;
  }
}

// Every run lies inside the ".bdf" and no block belongs to two runs.
void TkwBLOBIndex::CheckRuns(int64_t dataFileSize) const {
  // Free runs and value runs are checked as one list, so a block that is both free and in use is
  // found as well.
  std::vector<TkwBlockRun> all = FFreeRuns;
  for (const TkwBLOBHeader& header : FHeaders) all.insert(all.end(), header.Runs.begin(), header.Runs.end());
  const int64_t blocksInFile = dataFileSize / FFileHeader.BlockSize;
  for (const TkwBlockRun& run : all)
    if (run.FirstBlock < 0 || run.BlockCount <= 0 ||
        int64_t(run.FirstBlock) + run.BlockCount > blocksInFile)
      Damaged("a run beyond the BLOB data file");
  std::sort(all.begin(), all.end(),
            [](const TkwBlockRun& a, const TkwBlockRun& b) { return a.FirstBlock < b.FirstBlock; });
  // After sorting by first block, comparing neighbours is enough, as every count is known to be
  // positive. {0,3} and {2,1} overlap because 3 > 2, while {0,3} and {3,1} only touch.
  for (size_t i = 1; i < all.size(); ++i)
    if (int64_t(all[i - 1].FirstBlock) + all[i - 1].BlockCount > all[i].FirstBlock)
      Damaged("runs that overlap");
}

// The table version decides the form: the oldest files are the bare image, those in between are
// refused, and newer ones hold a 4-byte image length followed by the compressed image. The
// unpacked size must match that length exactly.
TBytes TkwBLOBIndex::ImageOfBifFile(const TBytes& file, double tableVersion) {
  if (tableVersion < kCompressedBlobIndexVersion) return file;
  if (tableVersion < kReadableBlobIndexVersion)
    throw Exception("Unsupported table format. Please contact the Ferrox team to have the "
                    "table converted.");
  if (file.size() < 4) Damaged("no image length");
  const int32_t length = GetI32LE(file.data());
  TBytes image;
  if (length < blob_file_header::kSize ||
      !kwDecompressBuffer(file.data() + 4, int32_t(file.size() - 4), 1, length, image) ||
      int32_t(image.size()) != length)
    Damaged("the image cannot be decompressed");
  return image;
}

// The length put in front is that of the uncompressed image, which ImageOfBifFile needs for
// unpacking.
TBytes TkwBLOBIndex::BifFileOfImage(const TBytes& image, double tableVersion) {
  if (tableVersion < kCompressedBlobIndexVersion) return image;
  TBytes compressed;
  if (!kwCompressBuffer(image.data(), int32_t(image.size()), 1, compressed))
    throw Exception("Error in TKorvDataManager.SaveBLOBIndex - kwCompress compressing error!");
  TBytes file(4 + compressed.size());
  PutI32LE(file.data(), int32_t(image.size()));
  std::copy(compressed.begin(), compressed.end(), file.begin() + 4);
  return file;
}

}  // namespace ferrox
