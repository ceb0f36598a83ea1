// TDBaseTableFile: opening a table with its companions, the record window, appending,
// and Flush, which leaves header, memo file and .mdx consistent with the records.
#include "foreign/dbase/dbase_table_file.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "foreign/dbase/dbase_field_codec.h"
#include "foreign/dbase/dbase_format.h"
#include "foreign/foreign_database_name.h"
#include "platform/os/file_system.h"
#include "platform/system/exception.h"
#include "platform/system/little_endian.h"

namespace ferrox::dbase {

namespace {

constexpr int64_t kWindowBytes = 256 * 1024;

// The companion file of path with extension, in the case the directory holds it.
std::string Companion(const std::string& path, const std::string& lower) {
  // Tries the extension in lower case, then in upper case; a mixed one such as ".Dbt" is not
  // found. When neither exists the lower-case path is returned, so callers must still check that
  // the file is there.
  std::string candidate = ReplaceFileExtension(path, lower);
  if (FileExists(candidate)) return candidate;
  std::string upper = lower;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  candidate = ReplaceFileExtension(path, upper);
  if (FileExists(candidate)) return candidate;
  return ReplaceFileExtension(path, lower);
}

// Cuts the folder and the last extension only: "/data/stock.v2.dbf" gives "stock.v2".
std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

// The header is parsed first, because the memo format, the tags and the window size all depend on
// it. A writer keeps other writers out while the table is open; a reader denies nothing.
TDBaseTableFile::TDBaseTableFile(const std::string& path, bool writable, int codePage)
    : FPath(path), FWritable(writable), FCodePage(codePage) {
  FFile = TOSFile::Open(path, writable ? TFileAccess::ReadWrite : TFileAccess::Read,
                        writable ? TFileShare::DenyWrite : TFileShare::DenyNone,
                        TFileCreation::OpenExisting);
  int64_t size = FFile.Size();
  // The header is at most 32 + 1024 descriptors of 48 bytes + a backlink: read what the
  // file has of that, never more.
  std::vector<uint8_t> head(size_t(std::min<int64_t>(size, 65535)));
  size_t count = FFile.ReadAt(head.data(), head.size(), 0);
  FHeader = ParseDBaseHeader(path, head.data(), count, size);
  if (FHeader.HasMemo) OpenMemo(writable);
  if (FHeader.ProductionMdx) {
    std::string mdxPath = Companion(path, ".mdx");
    // A missing .mdx is tolerated and leaves the table without tags, whereas a missing memo file
    // raises in OpenMemo.
    if (FileExists(mdxPath)) FTags = ReadMdxTags(mdxPath, FHeader);
  }
  // The window holds whole records, and at least one even if a record is longer than 256 KB.
  // Records of 100 bytes give 2621 to a window.
  int64_t perWindow = std::max<int64_t>(1, kWindowBytes / FHeader.RecordLength);
  FWindow.resize(size_t(perWindow * FHeader.RecordLength));
}

void TDBaseTableFile::OpenMemo(bool writable) {
  bool fox = FHeader.IsFox();
  std::string memoPath = Companion(FPath, fox ? ".fpt" : ".dbt");
  if (!FileExists(memoPath)) {
    throw Exception("Memo file " + memoPath + " of dBASE table " + FPath + " is missing");
  }
  TMemoFormat format = fox ? TMemoFormat::FoxPro
                       : FHeader.Flavor == TDBaseFlavor::Level3 ? TMemoFormat::Level3
                                                                : TMemoFormat::Level4;
  FMemo = TDBaseMemoFile::Open(memoPath, format, writable);
}

void TDBaseTableFile::LoadWindow(int64_t position) {
  int64_t perWindow = int64_t(FWindow.size()) / FHeader.RecordLength;
  // Reading forward starts the window at position; reading backward ends it there.
  int64_t first = position >= FWindowFirst ? position : std::max<int64_t>(0, position - perWindow + 1);
  // While records are kept in memory the header's count already includes them, but the file ends
  // at FPendingFirst, so the window must stop there.
  int64_t written = FKeeping ? FPendingFirst : int64_t(FHeader.RecordCount);
  int64_t count = std::min(perWindow, written - first);
  size_t bytes = size_t(count * FHeader.RecordLength);
  size_t read = FFile.ReadAt(FWindow.data(), bytes, FHeader.HeaderLength + first * FHeader.RecordLength);
  if (read != bytes) {
    throw Exception("dBASE table " + FPath + " is damaged: its records end before record " +
                    std::to_string(first + int64_t(read) / FHeader.RecordLength + 1));
  }
  FWindowFirst = first;
  FWindowCount = count;
}

// position counts from 0, while messages count from 1. The pointer leads into the window or the
// kept records, so it holds only until a later call reloads the window, appends or writes the kept
// records out.
const uint8_t* TDBaseTableFile::Record(int64_t position) {
  if (position < 0 || position >= int64_t(FHeader.RecordCount)) {
    throw Exception("dBASE table " + FPath + " has no record " + std::to_string(position + 1));
  }
  // A record still kept in memory is read there: the dataset reads each record it posts.
  if (FKeeping && position >= FPendingFirst) {
    return FPending.data() + size_t((position - FPendingFirst) * FHeader.RecordLength);
  }
  if (position < FWindowFirst || position >= FWindowFirst + FWindowCount) LoadWindow(position);
  return FWindow.data() + size_t((position - FWindowFirst) * FHeader.RecordLength);
}

std::string TDBaseTableFile::ReadMemo(uint32_t block) {
  std::string value;
  ReadMemo(block, value);
  return value;
}

void TDBaseTableFile::ReadMemo(uint32_t block, std::string& value) {
  if (!FMemo) throw Exception("dBASE table " + FPath + " has no memo file");
  // A block still in memory cannot be read from the file, so the kept memo blocks and records are
  // written out first.
  if (FMemo->IsPending(block)) WritePending();
  FMemo->Read(block, value);
}

// Returns the block number for the caller to put into its record. Keeping begins here already,
// because the memo is handed over before the record that refers to it.
uint32_t TDBaseTableFile::WriteMemo(const std::string& value, bool binary) {
  if (!FMemo) throw Exception("dBASE table " + FPath + " has no memo file");
  BeginKeeping();
  return FMemo->Append(value, binary);
}

void TDBaseTableFile::CheckTagsMaintainable() const {
  for (const TMdxTag& tag : FTags) {
    if (!tag.Maintainable()) {
      throw Exception("Index tag " + tag.Name + " of dBASE table " + FPath + " (" + tag.Expression +
                      ") cannot be kept up to date, so records cannot be added");
    }
  }
}

// Takes a record already encoded and fills its level 7 autoincrement columns in the caller's
// buffer. The checks come before a counter or the count changes, and BeginKeeping comes before the
// counters move, so that it saves their old values.
int64_t TDBaseTableFile::Append(std::vector<uint8_t>& record) {
  if (!FWritable) throw Exception("dBASE table " + FPath + " is open for reading only");
  if (FHeader.RecordCount == 0xFFFFFFFFu) throw Exception("dBASE table " + FPath + " is full");
  CheckTagsMaintainable();
  BeginKeeping();
  bool level7 = FHeader.Flavor == TDBaseFlavor::Level7;
  for (TDBaseField& field : FHeader.Fields) {
    if (field.Type == '+' && level7) EncodeLevel7Integer(int32_t(field.NextAutoInc++), &record[size_t(field.Offset)]);
  }
  int64_t position = FHeader.RecordCount;
  FPending.insert(FPending.end(), record.begin(), record.end());
  ++FHeader.RecordCount;
  if (position >= FWindowFirst && position < FWindowFirst + int64_t(FWindow.size()) / FHeader.RecordLength) {
    FWindowCount = 0;  // the window may hold what was there before
  }
  FAppended = true;
  // Records and memo blocks count together toward the limit, so large memos cause a write even
  // when the records are few.
  size_t kept = FPending.size() + (FMemo ? FMemo->PendingBytes() : 0);
  if (kept >= kAppendBufferBytes) WritePending();
  return position;
}

// Saves the record count and the autoincrement counters, to which WritePending returns if writing
// fails. Further calls change nothing until the kept data has been written.
void TDBaseTableFile::BeginKeeping() {
  if (FKeeping) return;
  FKeeping = true;
  FPendingFirst = FHeader.RecordCount;
  FPendingAutoInc.clear();
  for (const TDBaseField& field : FHeader.Fields) FPendingAutoInc.push_back(field.NextAutoInc);
}

void TDBaseTableFile::WritePending() {
  if (!FKeeping) return;
  FKeeping = false;
  // The kept records are taken out before writing, so after a failure they are dropped and not
  // tried again.
  std::vector<uint8_t> records = std::move(FPending);
  FPending.clear();
  try {
    // Memo blocks first: a record on disk never points at a block that is not.
    if (FMemo) FMemo->WritePending();
    FFile.WriteAt(records.data(), records.size(),
                  FHeader.HeaderLength + FPendingFirst * FHeader.RecordLength);
  } catch (const std::exception& error) {
    // With 100 records on disk and three kept, a failure sets the count back to 100, restores the
    // counters and names records 101 to 103.
    int64_t last = FHeader.RecordCount;
    FHeader.RecordCount = uint32_t(FPendingFirst);
    for (size_t i = 0; i < FHeader.Fields.size(); ++i) FHeader.Fields[i].NextAutoInc = FPendingAutoInc[i];
    throw Exception("Records " + std::to_string(FPendingFirst + 1) + " to " + std::to_string(last) +
                    " of dBASE table " + FPath + " could not be written: " + error.what());
  }
}

// Writes the records before the header, so the count on disk never takes in records that have not
// been written. Without an append since the last Flush, the header, the end mark and the .mdx stay
// untouched.
void TDBaseTableFile::Flush() {
  WritePending();
  if (!FAppended) return;
  int64_t end = FHeader.HeaderLength + int64_t(FHeader.RecordCount) * FHeader.RecordLength;
  uint8_t endOfFile = kEndOfFile;
  // The end mark follows the last record directly, and the file is cut behind it. With a header of
  // 225 bytes and three records of 41 the mark is at byte 348 and the file is 349 bytes long.
  FFile.WriteAt(&endOfFile, 1, end);
  FFile.Truncate(end + 1);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  uint8_t head[12];
  // tm_year counts from 1900, so 2024 is stored as 124.
  head[0] = uint8_t(local.tm_year % 256);
  head[1] = uint8_t(local.tm_mon + 1);
  head[2] = uint8_t(local.tm_mday);
  PutU32LE(head + 3, FHeader.RecordCount);
  FFile.WriteAt(head, 7, kUpdateOffset);
  // Level 7 keeps the next autoincrement value in each field's own descriptor, so every '+' column
  // is patched at its place.
  if (FHeader.Flavor == TDBaseFlavor::Level7) {
    for (size_t i = 0; i < FHeader.Fields.size(); ++i) {
      if (FHeader.Fields[i].Type != '+') continue;
      PutU32LE(head, FHeader.Fields[i].NextAutoInc);
      FFile.WriteAt(head, 4, kLevel7HeaderSize + int64_t(i) * kLevel7DescriptorSize + kLevel7AutoIncOffset);
    }
  }
  if (FMemo) FMemo->Flush();
  if (!FTags.empty()) {
    // The .mdx is written anew from all records, not updated key by key. The records are on disk
    // by now, so Record reads them through the window.
    WriteMdx(Companion(FPath, ".mdx"), BaseName(FPath), FHeader, FCodePage, FTags,
             FHeader.RecordCount, [this](int64_t i) { return Record(i); });
  }
  FFile.Flush();
  // Cleared last, so that a Flush that raised does its work again when called next.
  FAppended = false;
}

}  // namespace ferrox::dbase
