// The CSV row reader and the base64 decoder of kvd load.
#include "cli/kvd_csv.h"

namespace ferrox {

namespace {

// The bytes that end a run of plain bytes in an unquoted cell, as a table: one lookup a
// byte instead of four comparisons, in the loop where a load spends most of its reading.
struct TCellEnds {
  bool Ends[256] = {};
  constexpr TCellEnds() {
    for (unsigned char c : {',', '\n', '\r', '"'}) Ends[c] = true;
  }
};
constexpr TCellEnds kCellEnds;

}  // namespace

// Called only once FPos has reached FEnd, as the new block overwrites the buffer.
void TKvdCsvReader::Refill() {
  if (FAtEnd) return;
  // Added before FEnd changes and FPos returns to 0, so BytesConsumed stays the same across a
  // refill: 0 + 65536 becomes 65536 + 0.
  FConsumedBefore += int64_t(FEnd);
  FEnd = std::fread(FBuffer.data(), 1, FBuffer.size(), FInput);
  FPos = 0;
  if (FEnd == 0) {
    if (std::ferror(FInput)) throw Exception("cannot read the CSV input");
    FAtEnd = true;
  }
}

int TKvdCsvReader::Peek() {
  if (FPos == FEnd) Refill();
  return FPos < FEnd ? static_cast<unsigned char>(FBuffer[FPos]) : EOF;
}

int TKvdCsvReader::Next() {
  const int c = Peek();
  if (c != EOF) {
    ++FPos;
    // Line feeds inside quoted cells count too; the fast run in ReadRow stops at each one, so none
    // bypasses this count.
    if (c == '\n') ++FLine;
  }
  return c;
}

bool TKvdCsvReader::ReadRow(std::vector<TKvdCsvCell>& cells) {
  if (Peek() == EOF) return false;
  FRowLine = FLine;
  size_t count = 0;
  for (;;) {
    // Cells left from the previous row are reused with their text buffers; the resize at the end
    // drops any surplus.
    if (cells.size() <= count) cells.emplace_back();
    TKvdCsvCell& cell = cells[count++];
    cell.Text.clear();
    cell.Quoted = Peek() == '"';
    int c;
    if (cell.Quoted) {
      Next();
      for (;;) {
        c = Next();
        if (c == EOF) throw EKvdCsvError("a quoted cell has no closing quote");
        if (c == '"') {
          // A doubled quote adds one quote to the text; a single one closes the cell.
          if (Peek() != '"') break;
          Next();
        }
        cell.Text.push_back(char(c));
      }
      c = Next();
      if (c == '\r' && Peek() == '\n') c = Next();
      if (c != ',' && c != '\n' && c != EOF)
        throw EKvdCsvError("text follows the closing quote of a cell");
    } else {
      // Runs of plain bytes are copied straight from the buffer: most cells are unquoted.
      for (;;) {
        if (FPos == FEnd) Refill();
        const char* begin = FBuffer.data() + FPos;
        const char* end = FBuffer.data() + FEnd;
        const char* at = begin;
        while (at < end && !kCellEnds.Ends[static_cast<unsigned char>(*at)]) ++at;
        cell.Text.append(begin, at);
        FPos += size_t(at - begin);
        // The run reached the end of the buffer, not of the cell: refill and append the rest. At
        // the end of input, Next returns EOF instead.
        if (at == end && !FAtEnd) continue;
        c = Next();
        if (c == ',' || c == '\n' || c == EOF) break;
        // The CR of a CRLF is dropped and the next pass ends the cell at the LF; a lone CR is kept
        // as text.
        if (c == '\r' && Peek() == '\n') continue;
        if (c == '"') throw EKvdCsvError("a quote inside an unquoted cell");
        cell.Text.push_back(char(c));
      }
    }
    // After a comma another cell always follows, even at the end of input: "a," gives two cells,
    // the second empty.
    if (c != ',') break;
  }
  cells.resize(count);
  return true;
}

namespace {

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

bool DecodeBase64(std::string_view text, std::string& bytes) {
  bytes.clear();
  if (text.size() % 4 != 0) return false;
  // At most two fill characters are set aside; any other "=" has no Base64Value and fails the
  // decoding.
  size_t fill = 0;
  while (fill < 2 && fill < text.size() && text[text.size() - 1 - fill] == '=') ++fill;
  bytes.reserve(text.size() / 4 * 3);
  uint32_t bits = 0;
  for (size_t i = 0; i + fill < text.size(); ++i) {
    const int value = Base64Value(text[i]);
    // On failure bytes may already hold the groups decoded so far.
    if (value < 0) return false;
    bits = bits << 6 | uint32_t(value);
    if (i % 4 == 3) {
      bytes.push_back(char(bits >> 16));
      bytes.push_back(char(bits >> 8));
      bytes.push_back(char(bits));
      bits = 0;
    }
  }
  if (fill == 1) {
    // Three characters carry 18 bits; the shift lines them up as a full group of 24, of which the
    // top two bytes count.
    bits <<= 6;
    bytes.push_back(char(bits >> 16));
    bytes.push_back(char(bits >> 8));
  } else if (fill == 2) {
    // "Zg==" gives 25 and 32, so 1632; shifted by 12, its top byte is 102, "f".
    bits <<= 12;
    bytes.push_back(char(bits >> 16));
  }
  return true;
}

}  // namespace ferrox
