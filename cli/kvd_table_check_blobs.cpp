// The BLOB index check: the image's header, every BLOB header with its run list, the free
// runs, and then all runs at once, sorted by their first block, for blocks held twice.
#include "cli/kvd_table_check_blobs.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/tables/blob_index.h"
#include "engine/tables/blob_layout.h"
#include "platform/system/little_endian.h"
#include "platform/system/text_encoding.h"

namespace ferrox {
namespace {

// Parses the BLOB index image and names each fault by record and field, or as the free list's. Run
// reads the file header first, because the later steps lean on the counts and bounds it sets. BLOB
// headers and free runs then pass through CheckRun, which gathers the runs that fit the data file.
// CheckOverlaps comes last, since it needs that whole collection to find blocks claimed twice. A
// bad file header ends the check, while a fault in one value is reported and the walk goes on.
constexpr int32_t kFreeList = -1;  // the owner of a free run

// A run and who holds it: a value (record, BLOB ordinal) or the free list.
struct TOwnedRun {
  int64_t First = 0;
  int64_t Count = 0;
  int32_t Record = kFreeList;
  int32_t Ordinal = 0;
};

// Meant for one Run per object: FRuns is not cleared, so a second image would be compared with the
// runs of the first. The records and problems passed in are held by reference and must outlive it.
class TBlobIndexCheck {
public:
  TBlobIndexCheck(const std::string& table, const TKvdRecordFile& records, TKvdTableProblems& problems)
      : FBif(table + ".bif"), FBdf(table + ".bdf"), FRecords(records), FProblems(problems) {
    // Names are gathered in field order, so a name's position here is the ordinal under which
    // CheckValue reports it.
    for (const TFieldHeader& field : records.Fields)
      if (IsBlobFieldType(field.Type)) FBlobFieldNames.push_back(AnsiToUtf8(field.Name));
  }

  void Run(const TBytes& image, int64_t dataFileSize) {
    if (!ReadFileHeader(image, dataFileSize)) return;
    // Headers lie record by record, one per BLOB column. With 2 columns, record 3 ordinal 1 is at
    // index 3 * 2 + 1 = 7.
    const uint8_t* at = image.data() + blob_file_header::kSize;
    for (int32_t rec = 0; rec < FRecordCount; ++rec)
      for (int32_t ordinal = 0; ordinal < FColumns; ++ordinal, at += blob_header::kSize)
        CheckValue(image, at, rec, ordinal);
    // The free runs fill the tail of the image, so their start is counted back from its end.
    const size_t freeAt = image.size() - size_t(FFreeRunCount) * kBlockRunSize;
    for (int32_t i = 0; i < FFreeRunCount; ++i)
      CheckRun(image.data() + freeAt + size_t(i) * kBlockRunSize, kFreeList, 0);
    CheckOverlaps();
  }

private:
  bool ReadFileHeader(const TBytes& image, int64_t dataFileSize) {
    if (image.size() < size_t(blob_file_header::kSize)) {
      FProblems.Add(FBif, "the BLOB index is shorter than its header");
      return false;
    }
    FBlockSize = GetI32LE(image.data() + blob_file_header::kBlockSize);
    FFreeRunCount = GetI32LE(image.data() + blob_file_header::kFreeRunCount);
    FColumns = GetI32LE(image.data() + blob_file_header::kColumnCount);
    FRecordCount = GetI32LE(image.data() + blob_file_header::kRecordCount);
    // Must come before the division by the block size below.
    if (FBlockSize <= 0) return Refuse("the block size is " + std::to_string(FBlockSize));
    if (FColumns != int32_t(FBlobFieldNames.size()))
      return Refuse("it has " + std::to_string(FColumns) + " BLOB columns where the table has " +
                    std::to_string(FBlobFieldNames.size()));
    if (FRecordCount < 0 || FFreeRunCount < 0) return Refuse("it has negative counts");
    // Widened before multiplying, so that large 32-bit counts cannot wrap and pass as small ones.
    // The negative counts refused above would turn huge in these casts.
    const uint64_t headersEnd =
        blob_file_header::kSize + uint64_t(FRecordCount) * uint64_t(FColumns) * blob_header::kSize;
    if (headersEnd + uint64_t(FFreeRunCount) * kBlockRunSize > image.size())
      return Refuse("it counts more headers and free runs than its " + std::to_string(image.size()) +
                    " bytes hold");
    FHeadersEnd = headersEnd;
    FRunListsEnd = image.size() - size_t(FFreeRunCount) * kBlockRunSize;
    // The division drops a partial last block: 1000 bytes in blocks of 512 count as 1 block, and a
    // run reaching block 1 lies past the end.
    FBlocksInFile = dataFileSize / FBlockSize;
    // Too few records does not end the check. The first record without headers is named, and the
    // headers present are still read.
    if (FRecordCount < FRecords.Header.RecordCount)
      FProblems.AddRecord(FBif, FRecordCount,
                          "has no BLOB record: the BLOB index holds " + std::to_string(FRecordCount) +
                              " for " + std::to_string(FRecords.Header.RecordCount) + " records");
    return true;
  }

  bool Refuse(const std::string& why) {
    FProblems.Add(FBif, "the BLOB index cannot be used: " + why);
    return false;
  }

  std::string Field(int32_t ordinal) const { return ", field \"" + FBlobFieldNames[size_t(ordinal)] + "\""; }

  std::string Owner(const TOwnedRun& run) const {
    if (run.Record == kFreeList) return "the free list";
    return "record " + std::to_string(run.Record) + Field(run.Ordinal);
  }

  void CheckValue(const TBytes& image, const uint8_t* header, int32_t rec, int32_t ordinal) {
    const int32_t runCount = GetI32LE(header + blob_header::kRunCount);
    const int64_t listAt = GetI32LE(header + blob_header::kRunListOffset);
    const int32_t storedSize = GetI32LE(header + blob_header::kStoredSize);
    const int32_t valueSize = GetI32LE(header + blob_header::kValueSize);
    if (runCount < 0 || storedSize < 0 || valueSize < 0) {
      FProblems.AddRecord(FBif, rec, "its BLOB header holds negative counts", Field(ordinal));
      return;
    }
    // Without runs there is no list, so its offset is not held to any range.
    if (runCount == 0) return;
    // The list must lie between the last BLOB header and the first free run. The signed comparison
    // comes first and catches negative offsets before the cast to unsigned.
    if (listAt < int64_t(FHeadersEnd) ||
        uint64_t(listAt) + uint64_t(runCount) * kBlockRunSize > FRunListsEnd) {
      FProblems.AddRecord(FBif, rec, "its list of runs lies outside the BLOB index", Field(ordinal));
      return;
    }
    int64_t blocks = 0;
    for (int32_t i = 0; i < runCount; ++i) {
      const uint8_t* run = image.data() + listAt + int64_t(i) * kBlockRunSize;
      // A negative count adds nothing, so it cannot cancel the blocks of other runs: counts 3 and
      // -2 give 3. CheckRun names the bad run itself.
      blocks += std::max(GetI32LE(run + 4), 0);
      CheckRun(run, rec, ordinal);
    }
    // The last block may be partly used, so only an excess is a fault: 2 blocks of 512 hold 1000
    // bytes but not 1025.
    if (storedSize > blocks * FBlockSize)
      FProblems.AddRecord(FBif, rec,
                          "its " + std::to_string(storedSize) + " stored bytes do not fit its " +
                              std::to_string(blocks) + " blocks of " + std::to_string(FBlockSize) + " bytes",
                          Field(ordinal));
  }

  // A run inside the ".bdf" joins the overlap check; one outside it is named here.
  void CheckRun(const uint8_t* bytes, int32_t rec, int32_t ordinal) {
    // The 32-bit values are widened to 64 bits here, so First + Count cannot overflow below.
    const TOwnedRun run{GetI32LE(bytes), GetI32LE(bytes + 4), rec, ordinal};
    std::string what;
    // Empty and negative runs are sorted out first, because Blocks gives a sensible range only for
    // a positive count.
    if (run.First < 0 || run.Count <= 0)
      what = "a run of " + std::to_string(run.Count) + " blocks from block " + std::to_string(run.First);
    else if (run.First + run.Count > FBlocksInFile)
      what = Blocks(run) + " lie past the end of " + FBdf + ", which holds " +
             std::to_string(FBlocksInFile) + " blocks";
    if (what.empty()) {
      // Only runs that fit the file are kept, so a nonsensical one cannot cause false overlaps.
      FRuns.push_back(run);
    } else if (rec == kFreeList) {
      FProblems.Add(FBif, "the free list: " + what);
    } else {
      FProblems.AddRecord(FBif, rec, what, Field(ordinal));
    }
  }

  static std::string Blocks(const TOwnedRun& run) {
    // The last block is inclusive: First 4 and Count 3 read "blocks 4 to 6".
    return "blocks " + std::to_string(run.First) + " to " + std::to_string(run.First + run.Count - 1);
  }

  // Sorted by first block, a run starting before the furthest end reached so far shares
  // blocks with the run that reached it.
  void CheckOverlaps() {
    // Stable, so runs with the same first block stay in the order found: lower records first, the
    // free list last. The later one is then reported as sharing with the earlier.
    std::stable_sort(FRuns.begin(), FRuns.end(),
                     [](const TOwnedRun& a, const TOwnedRun& b) { return a.First < b.First; });
    // Comparing neighbours alone would miss overlaps. With blocks 0 to 9, 2 to 3 and 5 to 6, the
    // third run clears the second but still lies within the first, which stays the furthest.
    std::optional<TOwnedRun> furthest;
    for (const TOwnedRun& run : FRuns) {
      if (furthest && run.First < furthest->First + furthest->Count) {
        const std::string what = Blocks(run) + " share blocks with " + Blocks(*furthest) + " of " +
                                 Owner(*furthest);
        if (run.Record == kFreeList) {
          FProblems.Add(FBif, "the free list: " + what);
        } else {
          FProblems.AddRecord(FBif, run.Record, what, Field(run.Ordinal));
        }
      }
      if (!furthest || run.First + run.Count > furthest->First + furthest->Count) furthest = run;
    }
  }

  const std::string FBif, FBdf;
  const TKvdRecordFile& FRecords;
  TKvdTableProblems& FProblems;
  std::vector<std::string> FBlobFieldNames;  // of the BLOB columns, by ordinal
  int32_t FBlockSize = 0, FFreeRunCount = 0, FColumns = 0, FRecordCount = 0;
  uint64_t FHeadersEnd = 0;    // where the run lists may begin
  uint64_t FRunListsEnd = 0;   // where the free runs begin
  int64_t FBlocksInFile = 0;   // whole blocks of the ".bdf"
  std::vector<TOwnedRun> FRuns;  // every run inside the ".bdf"
};

}  // namespace

void CheckBlobIndex(TKvdTableDatabase& database, const std::string& table,
                    const TKvdRecordFile& records, TKvdTableProblems& problems) {
  const std::string bif = table + ".bif", bdf = table + ".bdf";
  // Stops at the first missing file, as the check needs both.
  for (const std::string& name : {bif, bdf})
    if (!database.TableFileExists(name)) {
      problems.Add(name, "the table has BLOB columns but this file is missing");
      return;
    }
  TBytes image;
  try {
    image = TkwBLOBIndex::ImageOfBifFile(database.ReadTableFile(bif), records.Header.Version);
  } catch (const Exception& error) {
    problems.Add(bif, error.what());
    return;
  }
  // Only the size of the data file matters here; its blocks are not read.
  const int64_t dataFileSize = TKvdTableFile(database, bdf).Size();
  TBlobIndexCheck(table, records, problems).Run(image, dataFileSize);
}

}  // namespace ferrox
