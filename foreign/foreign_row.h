// TForeignRow: the values of one foreign record as the drivers hand them over, laid out
// in a record buffer of TForeignTable by TForeignRowLayout. Drivers read and write values
// through it and never see the rest of the buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/field_defs.h"
#include "platform/system/date_time.h"

namespace ferrox {

// Where each column's value lies in a record buffer:
//   [Offset(i), +Size(i))   the value in the field's native form (see TForeignRow)
//   [NullFlags() + i]       1 when column i is NULL
// Every column has a slot; a BLOB column's slot holds an 8-byte reference that the
// driver chooses (a memo block number, a row id), read back by ReadBlob.
class TForeignRowLayout {
public:
  TForeignRowLayout() = default;
  explicit TForeignRowLayout(const TFieldDefs& defs);

  int ColumnCount() const { return int(FTypes.size()); }
  TFieldType Type(int column) const { return FTypes[size_t(column)]; }
  // Declared size of the column: characters of a string, bytes of a wide string or of
  // ftBytes, 0 for other types.
  int DeclaredSize(int column) const { return FDeclared[size_t(column)]; }
  int Offset(int column) const { return FOffsets[size_t(column)]; }
  int Size(int column) const { return FSizes[size_t(column)]; }
  bool IsBlob(int column) const;
  int NullFlags() const { return FDataSize; }
  // Bytes of values and null flags together.
  int RowSize() const { return FDataSize + ColumnCount(); }

private:
  std::vector<TFieldType> FTypes;
  std::vector<int> FDeclared;
  std::vector<int> FOffsets;
  std::vector<int> FSizes;
  int FDataSize = 0;  // bytes of all value slots
};

// A view of one record buffer. Values are written in the forms the data-access fields
// read: text of ftString, ftFixedChar and memo columns is in the table's own code page
// (the driver's CodePage), wide text is UTF-16, dates and times are TDateTime.
// The layout and the buffer must outlive the view.
class TForeignRow {
public:
  TForeignRow(const TForeignRowLayout& layout, uint8_t* buffer)
      : FLayout(layout), FBuffer(buffer) {}

  const TForeignRowLayout& Layout() const { return FLayout; }
  int ColumnCount() const { return FLayout.ColumnCount(); }

  // Every column NULL and zeroed.
  void Clear();
  bool IsNull(int column) const { return FBuffer[FLayout.NullFlags() + column] != 0; }
  void SetNull(int column);

  // ftSmallint, ftInteger, ftWord, ftAutoInc, ftLargeint (cut to the column's width).
  void SetInteger(int column, int64_t value);
  int64_t Integer(int column) const;
  // ftFloat, ftCurrency, ftBCD.
  void SetFloat(int column, double value);
  double Float(int column) const;
  void SetBoolean(int column, bool value);
  bool Boolean(int column) const;
  // ftDate, ftTime, ftDateTime; a date part before 1 January 0001 is refused.
  void SetDateTime(int column, TDateTime value);
  // The same from a time stamp, which some drivers have at hand (Date counted from 1).
  void SetTimeStamp(int column, const TTimeStamp& stamp);
  TDateTime DateTime(int column) const;
  // ftString, ftFixedChar: code-page bytes, cut to the declared size.
  void SetText(int column, std::string_view bytes);
  std::string_view Text(int column) const;
  // ftWideString: UTF-8 in and out, stored as UTF-16 of at most the declared bytes.
  void SetWideText(int column, std::string_view utf8);
  std::string WideText(int column) const;
  // ftBytes, ftVarBytes: at most the declared size.
  void SetBytes(int column, std::string_view bytes);
  std::string_view Bytes(int column) const;
  // BLOB columns: the driver's reference to the value.
  void SetBlobReference(int column, int64_t reference);
  int64_t BlobReference(int column) const;

  uint8_t* Slot(int column) const { return FBuffer + FLayout.Offset(column); }

private:
  void MarkPresent(int column);

  const TForeignRowLayout& FLayout;
  uint8_t* FBuffer;
};

}  // namespace ferrox
