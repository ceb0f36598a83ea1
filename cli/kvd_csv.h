// Reading CSV for kvd load: RFC 4180 rows (cells separated by commas, rows by CRLF or LF,
// quoted cells with doubled inner quotes), read as a stream so that memory stays flat,
// and the base64 text of binary cells.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/exception.h"

namespace ferrox {

// One cell: an unquoted empty cell is NULL, a quoted one ("") an empty text.
struct TKvdCsvCell {
  std::string Text;
  bool Quoted = false;
};

// A row the reader cannot take; the message names the reason, the caller adds the line.
class EKvdCsvError : public Exception {
public:
  using Exception::Exception;
};

// Reads rows from input, which the caller keeps open for the reader's life.
class TKvdCsvReader {
public:
  explicit TKvdCsvReader(std::FILE* input) : FInput(input) {}

  // The next row into cells (resized to its cell count); false at the end of the input.
  // Raises EKvdCsvError for a stray quote or a quoted cell that never ends.
  bool ReadRow(std::vector<TKvdCsvCell>& cells);
  // The 1-based line on which the last row read began.
  int64_t RowLine() const { return FRowLine; }
  // Bytes of the input taken so far, for the progress of a load.
  int64_t BytesConsumed() const { return FConsumedBefore + int64_t(FPos); }

private:
  int Next();  // the next byte, or EOF
  int Peek();
  void Refill();

  std::FILE* FInput;
  std::vector<char> FBuffer = std::vector<char>(1 << 16);
  size_t FPos = 0;         // next byte in FBuffer
  size_t FEnd = 0;         // bytes in FBuffer
  int64_t FConsumedBefore = 0;  // bytes of the buffers before this one
  bool FAtEnd = false;     // the input has no more bytes
  int64_t FLine = 1;       // the line of the next byte
  int64_t FRowLine = 0;
};

// Decodes base64 text (A-Z a-z 0-9 + /, "=" fill); false for anything else.
bool DecodeBase64(std::string_view text, std::string& bytes);

}  // namespace ferrox
