// TDBaseCursor: an open dBASE table as the foreign interface reads it: the visible
// columns with their names in UTF-8, the index tags as index definitions, records by
// number with deleted ones skipped, memo values, and appended records.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foreign/dbase/dbase_table_file.h"
#include "foreign/foreign_driver.h"

namespace ferrox::dbase {

// Owns the table file. Opened for reading; the first AppendRecord reopens it for writing
// (so reading never needs the right to write, nor keeps writers out).
class TDBaseCursor : public TForeignCursor {
public:
  TDBaseCursor(const std::string& path, const TForeignTableOptions& options);

  void GetFieldDefs(TFieldDefs& defs) override;
  void GetIndexDefs(TIndexDefs& defs) override;
  int CodePage() override { return FCodePage; }
  int RecordCount() override;
  int64_t NextRecord(int64_t position) override;
  int64_t PriorRecord(int64_t position) override;
  void ReadRecord(int64_t position, TForeignRow& row) override;
  std::string ReadBlob(int column, int64_t reference) override;
  void ReadBlobInto(int column, int64_t reference, std::string& value) override;
  int64_t AppendRecord(const TForeignRow& row, const std::vector<std::string>& blobs) override;
  void Flush() override;

private:
  const TDBaseHeader& Header() const { return FFile->Header(); }
  std::string NameInUtf8(const std::string& stored) const;

  std::string FPath;
  int FCodePage = 0;  // of the table's text: the caller's choice or the language driver's
  std::unique_ptr<TDBaseTableFile> FFile;
  bool FWritable = false;
  std::vector<int> FColumns;   // visible column -> index in the header's fields
  int64_t FVisibleCount = -1;  // counted on first request
};

}  // namespace ferrox::dbase
