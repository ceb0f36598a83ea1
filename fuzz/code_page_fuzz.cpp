// Fuzz target of the text conversions at the edge of the engine: arbitrary (often broken)
// UTF-8 to the code pages 1252 and 1251 and back, and UTF-8 to UTF-16 and back, with the
// properties every conversion keeps checked on each input.
#include <unicode/utf8.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/system/text_encoding.h"

namespace ferrox {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "code_page_fuzz: %s\n", what);
  std::abort();
}

void Expect(bool condition, const char* what) {
  if (!condition) Fault(what);
}

// The code points of UTF-8 text as ICU reads it: each malformed sequence counts as one.
struct TUtf8Facts {
  size_t CodePoints = 0;
  bool Valid = true;
};

TUtf8Facts ReadUtf8(std::string_view text) {
  TUtf8Facts facts;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) facts.Valid = false;
    ++facts.CodePoints;
  }
  return facts;
}

size_t CountOf(std::string_view text, char c) {
  size_t count = 0;
  for (char x : text) count += x == c;
  return count;
}

bool AllDefined(std::string_view ansi, int codePage) {
  for (char c : ansi)
    if (AnsiCharToUtf16(static_cast<uint8_t>(c), codePage) == kReplacement) return false;
  return true;
}

// Text that is valid in the code page comes back byte for byte, with nothing replaced.
void CheckAnsiRoundTrip(std::string_view ansi, int codePage) {
  bool replaced = true;
  const std::string back = Utf8ToAnsi(AnsiToUtf8(ansi, codePage), codePage, &replaced);
  Expect(back == ansi && !replaced, "valid code-page text did not come back unchanged");
}

void CheckCodePage(std::string_view utf8, const TUtf8Facts& facts, int codePage) {
  bool replaced = false;
  const std::string ansi = Utf8ToAnsi(utf8, codePage, &replaced);
  Expect(ansi.size() <= facts.CodePoints, "more code-page bytes than input code points");
  Expect(facts.Valid || replaced, "malformed UTF-8 converted without a replacement");
  Expect(replaced || CountOf(ansi, '?') == CountOf(utf8, '?'),
         "a question mark appeared while nothing was reported replaced");
  Expect(AllDefined(ansi, codePage), "the conversion gave a byte the code page leaves undefined");
  CheckAnsiRoundTrip(ansi, codePage);

  // The input read as code-page bytes.
  const std::string fromAnsi = AnsiToUtf8(utf8, codePage);
  Expect(ReadUtf8(fromAnsi).Valid, "code-page text became malformed UTF-8");
  if (AllDefined(utf8, codePage)) CheckAnsiRoundTrip(utf8, codePage);
}

bool HasLoneSurrogate(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (U16_IS_LEAD(text[i]) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1])) {
      ++i;
    } else if (U16_IS_SURROGATE(text[i])) {
      return true;
    }
  }
  return false;
}

void CheckUtf16(std::string_view utf8, const TUtf8Facts& facts) {
  const std::u16string utf16 = Utf8ToUtf16(utf8);
  Expect(!HasLoneSurrogate(utf16), "UTF-8 became UTF-16 with a lone surrogate");
  const std::string back = Utf16ToUtf8(utf16);
  if (facts.Valid) Expect(back == utf8, "valid UTF-8 did not come back from UTF-16");
  Expect(ReadUtf8(back).Valid, "UTF-16 became malformed UTF-8");
  Expect(Utf8ToUtf16(back) == utf16, "a second trip through UTF-16 changed the text");
  Expect(Utf16LeBytesToUtf16(Utf16ToUtf16LeBytes(utf16)) == utf16,
         "UTF-16 did not come back from its little-endian bytes");
  Expect(Utf8ToUtf16LeBytes(utf8) == Utf16ToUtf16LeBytes(utf16),
         "UTF-8 gave other little-endian bytes than its UTF-16");

  // The input read as little-endian UTF-16: every unit stays one unit, a lone surrogate
  // becoming U+FFFD.
  const std::string fromBytes = Utf16LeBytesToUtf8(utf8);
  Expect(ReadUtf8(fromBytes).Valid, "UTF-16 bytes became malformed UTF-8");
  Expect(Utf8ToUtf16(fromBytes).size() == utf8.size() / 2,
         "UTF-16 bytes changed their number of units");
}

}  // namespace
}  // namespace ferrox

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ferrox::TUtf8Facts facts = ferrox::ReadUtf8(text);
  ferrox::CheckCodePage(text, facts, 1252);
  ferrox::CheckCodePage(text, facts, 1251);
  ferrox::CheckUtf16(text, facts);
  return 0;
}
