// TDBaseTableFile: one open ".dbf" file with its memo file and its production ".mdx":
// the parsed header, records read through a window of fixed size (so memory does not
// grow with the table), and records appended at the end, gathered into larger writes,
// with the header, the memo file and the index tags brought up to date by Flush.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foreign/dbase/dbase_header.h"
#include "foreign/dbase/dbase_memo_file.h"
#include "foreign/dbase/mdx_file.h"
#include "platform/os/os_file.h"

namespace ferrox::dbase {

// Owns the files. One thread. Positions are record numbers counted from 0. Appended
// records and their memo blocks stay in memory until about kAppendBufferBytes are kept,
// a memo read reaches them, or Flush; then the memo blocks are written before the records
// that point at them. Kept records are read from memory. The header's record count is written by Flush alone, after both,
// so a file cut short by a crash still opens with the records it counted.
class TDBaseTableFile {
public:
  static constexpr size_t kAppendBufferBytes = 256 * 1024;

  // Opens path (and its memo file and .mdx when the header names them); writable asks
  // for appending as well; codePage is the table's text (for the keys of UPPER tags).
  // Raises naming the file for a missing or damaged table.
  TDBaseTableFile(const std::string& path, bool writable, int codePage);

  const std::string& Path() const { return FPath; }
  const TDBaseHeader& Header() const { return FHeader; }
  const std::vector<TMdxTag>& Tags() const { return FTags; }
  // The code page of the table's text, for the keys of UPPER tags.
  void SetCodePage(int codePage) { FCodePage = codePage; }
  int64_t StoredCount() const { return FHeader.RecordCount; }

  // The bytes of the record at position (deletion flag first), valid until the next call.
  const uint8_t* Record(int64_t position);
  bool IsDeleted(int64_t position) { return Record(position)[0] == '*'; }
  // A memo value by its block number; raises when there is no memo file.
  std::string ReadMemo(uint32_t block);
  // The same into value, its storage reused.
  void ReadMemo(uint32_t block, std::string& value);
  uint32_t WriteMemo(const std::string& value, bool binary);

  // Stores a record (deletion flag first, RecordLength bytes) after the last one; the
  // autoincrement columns of dBASE 7 are numbered here. When the kept records cannot be
  // written, they are dropped with their memos and numbers, the table counts only the
  // records written before, and the failure is raised naming the records lost.
  int64_t Append(std::vector<uint8_t>& record);
  // Writes the kept memo blocks and records (raising as Append does).
  void WritePending();
  // Writes what is kept, then the header, the end-of-file byte, the memo header and the
  // index tags.
  void Flush();

private:
  void OpenMemo(bool writable);
  void LoadWindow(int64_t position);
  void CheckTagsMaintainable() const;
  // Notes where the kept records begin, for dropping them when their write fails.
  void BeginKeeping();

  std::string FPath;
  TOSFile FFile;
  bool FWritable = false;
  int FCodePage = 1252;
  TDBaseHeader FHeader;
  std::optional<TDBaseMemoFile> FMemo;
  std::vector<TMdxTag> FTags;
  std::vector<uint8_t> FWindow;  // records FWindowFirst .. FWindowFirst + FWindowCount - 1
  int64_t FWindowFirst = 0;
  int64_t FWindowCount = 0;
  bool FAppended = false;        // records were added since the last Flush
  bool FKeeping = false;          // records or memo blocks are kept in memory
  std::vector<uint8_t> FPending;  // appended records from FPendingFirst on, not yet written
  int64_t FPendingFirst = 0;
  std::vector<uint32_t> FPendingAutoInc;  // each field's next number when FPending began
};

}  // namespace ferrox::dbase
