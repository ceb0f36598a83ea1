// TDBaseTableFile: one open ".dbf" file with its memo file and its production ".mdx":
// the parsed header, records read through a window of fixed size (so memory does not
// grow with the table), and records appended at the end with the header, the memo file
// and the index tags brought up to date by Flush.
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

// Owns the files. One thread. Positions are record numbers counted from 0.
class TDBaseTableFile {
public:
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
  uint32_t WriteMemo(const std::string& value, bool binary);

  // Stores a record (deletion flag first, RecordLength bytes) after the last one; the
  // autoincrement columns of dBASE 7 are numbered here.
  int64_t Append(std::vector<uint8_t>& record);
  // Writes the header, the end-of-file byte, the memo header and the index tags.
  void Flush();

private:
  void OpenMemo(bool writable);
  void LoadWindow(int64_t position);
  void CheckTagsMaintainable() const;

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
};

}  // namespace ferrox::dbase
