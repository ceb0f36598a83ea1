// Code-page tables built once per code page from ICU's converters, and the conversions
// between code-page bytes, UTF-8 and UTF-16 that read them.
#include "platform/system/text_encoding.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/system/exception.h"
#include "platform/system/string_list.h"
#include "platform/system/user_locale.h"

namespace ferrox {
namespace {

constexpr char16_t kUndefined = 0xFFFD;  // a byte the code page does not define

// Everything known about one single-byte code page.
struct TCodePageTables {
  std::array<char16_t, 256> ToUnicode{};              // the character of each byte
  std::unordered_map<UChar32, uint8_t> FromUnicode;  // the byte of each character
  std::array<uint8_t, 256> Upper{};
  std::array<uint8_t, 256> Lower{};
};

std::string ConverterName(int codePage) {
  if (codePage == 874 || (codePage >= 1250 && codePage <= 1258)) {
    return "windows-" + std::to_string(codePage);
  }
  return "cp" + std::to_string(codePage);
}

// Decodes each byte alone; bytes the converter refuses stay undefined.
void ReadCharacters(int codePage, TCodePageTables& tables) {
  UErrorCode error = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(ConverterName(codePage).c_str(), &error);
  if (U_FAILURE(error)) {
    throw Exception("Unknown code page " + std::to_string(codePage));
  }
  std::unique_ptr<UConverter, decltype(&ucnv_close)> guard(converter, ucnv_close);
  if (ucnv_getMaxCharSize(converter) != 1) {
    throw Exception("Code page " + std::to_string(codePage) + " is not a single-byte code page");
  }
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
  for (int b = 0; b < 256; ++b) {
    char byte = static_cast<char>(b);
    UChar unit[2];
    error = U_ZERO_ERROR;
    int32_t length = ucnv_toUChars(converter, unit, 2, &byte, 1, &error);
    tables.ToUnicode[b] = (U_FAILURE(error) || length != 1) ? kUndefined : unit[0];
  }
}

void BuildFromUnicode(TCodePageTables& tables) {
  // Lowest byte wins should a code page give one character twice.
  for (int b = 255; b >= 0; --b) {
    if (tables.ToUnicode[b] != kUndefined) tables.FromUnicode[tables.ToUnicode[b]] = b;
  }
}

uint8_t MapCase(const TCodePageTables& tables, uint8_t c, UChar32 (*map)(UChar32)) {
  char16_t character = tables.ToUnicode[c];
  if (character == kUndefined) return c;
  auto found = tables.FromUnicode.find(map(character));
  return found == tables.FromUnicode.end() ? c : found->second;
}

void BuildCaseTables(TCodePageTables& tables) {
  for (int b = 0; b < 256; ++b) {
    tables.Upper[b] = MapCase(tables, static_cast<uint8_t>(b), u_toupper);
    tables.Lower[b] = MapCase(tables, static_cast<uint8_t>(b), u_tolower);
  }
}

// The tables of a code page, built on first use and kept for the life of the process.
const TCodePageTables& BuiltTables(int codePage) {
  static std::mutex lock;
  static std::map<int, std::unique_ptr<TCodePageTables>> cache;
  std::lock_guard<std::mutex> guard(lock);
  std::unique_ptr<TCodePageTables>& entry = cache[codePage];
  if (!entry) {
    auto tables = std::make_unique<TCodePageTables>();
    try {
      ReadCharacters(codePage, *tables);
    } catch (...) {
      cache.erase(codePage);
      throw;
    }
    BuildFromUnicode(*tables);
    BuildCaseTables(*tables);
    entry = std::move(tables);
  }
  return *entry;
}

// Conversions ask for the same code page over and over: each thread remembers the last
// one, which stays valid because tables are never freed.
const TCodePageTables& Tables(int codePage) {
  thread_local int lastCodePage = 0;
  thread_local const TCodePageTables* lastTables = nullptr;
  if (lastTables == nullptr || lastCodePage != codePage) {
    lastTables = &BuiltTables(codePage);
    lastCodePage = codePage;
  }
  return *lastTables;
}

std::atomic<int>& EngineCodePageSetting() {
  static std::atomic<int> codePage{0};  // 0 until first asked
  return codePage;
}

void AppendUtf8(std::string& out, UChar32 c) {
  uint8_t buffer[U8_MAX_LENGTH];
  int32_t length = 0;
  U8_APPEND_UNSAFE(buffer, length, c);
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

void AppendUtf16(std::u16string& out, UChar32 c) {
  if (U_IS_BMP(c)) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    out.push_back(U16_LEAD(c));
    out.push_back(U16_TRAIL(c));
  }
}

// UTF-16 with each code point composed where Unicode allows it ("a" + U+0308 -> "ä").
std::u16string ComposedUtf16(std::string_view utf8) {
  std::u16string text = Utf8ToUtf16(utf8);
  UErrorCode error = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(error);
  if (U_FAILURE(error)) return text;
  icu::UnicodeString source(false, text.data(), static_cast<int32_t>(text.size()));
  if (nfc->isNormalized(source, error) || U_FAILURE(error)) return text;
  error = U_ZERO_ERROR;
  icu::UnicodeString composed = nfc->normalize(source, error);
  if (U_FAILURE(error)) return text;
  // Composition exclusions come out of NFC longer than they went in (U+0958 becomes two
  // characters); keeping the input then gives one "?" per character, never more.
  if (composed.countChar32() > source.countChar32()) return text;
  return std::u16string(composed.getBuffer(), composed.getBuffer() + composed.length());
}

// Canonical reordering lets a mark move before the marks of other classes, never past one
// of its own class (nor past a starter).
bool MarkIsBlocked(const std::vector<UChar32>& marks, std::size_t index) {
  const uint8_t combiningClass = u_getCombiningClass(marks[index]);
  if (combiningClass == 0) return index != 0;
  for (std::size_t k = 0; k < index; ++k) {
    const uint8_t other = u_getCombiningClass(marks[k]);
    if (other == 0 || other == combiningClass) return true;
  }
  return false;
}

// The bytes of a character the code page lacks, written as a base character and combining
// marks that the code page has (code page 1258 writes Vietnamese so): the character is
// decomposed and every mark is folded back into the base where the result is a character
// of the code page. Empty when some part has no byte.
std::string DecomposedBytes(const TCodePageTables& tables, UChar32 c) {
  UErrorCode error = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(error);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(error);
  icu::UnicodeString parts;
  if (U_FAILURE(error) || !nfd->getDecomposition(c, parts)) return {};
  std::vector<UChar32> marks;
  for (int32_t i = 0; i < parts.length(); i = parts.moveIndex32(i, 1)) {
    marks.push_back(parts.char32At(i));
  }
  UChar32 base = marks.front();
  marks.erase(marks.begin());
  for (std::size_t m = 0; m < marks.size();) {
    const UChar32 composed = MarkIsBlocked(marks, m) ? -1 : nfc->composePair(base, marks[m]);
    if (composed >= 0 && tables.FromUnicode.count(composed) != 0) {
      base = composed;
      marks.erase(marks.begin() + static_cast<std::ptrdiff_t>(m));
      m = 0;
    } else {
      ++m;
    }
  }
  marks.insert(marks.begin(), base);
  std::string bytes;
  for (UChar32 part : marks) {
    auto found = tables.FromUnicode.find(part);
    if (found == tables.FromUnicode.end()) return {};
    bytes.push_back(static_cast<char>(found->second));
  }
  return bytes;
}

int CodePageForLatinLanguage(const std::string& language) {
  static const std::set<std::string> centralEuropean = {
      "cs", "hr", "hu", "pl", "ro", "sk", "sl", "sq", "bs", "sr", "tk", "hsb", "dsb"};
  static const std::set<std::string> turkic = {"tr", "az", "uz"};
  static const std::set<std::string> baltic = {"lt", "lv", "et"};
  if (centralEuropean.count(language) != 0) return 1250;
  if (turkic.count(language) != 0) return 1254;
  if (baltic.count(language) != 0) return 1257;
  if (language == "vi") return 1258;
  return 1252;
}

}  // namespace

int CodePageForLocale(const std::string& icuLocaleId) {
  icu::Locale locale(icuLocaleId.c_str());
  UErrorCode error = U_ZERO_ERROR;
  locale.addLikelySubtags(error);
  const std::string script = locale.getScript();
  if (script == "Cyrl") return 1251;
  if (script == "Grek") return 1253;
  if (script == "Hebr") return 1255;
  if (script == "Arab") return 1256;
  if (script == "Thai") return 874;
  if (script == "Latn") return CodePageForLatinLanguage(locale.getLanguage());
  return 1252;
}

int EngineCodePage() {
  std::atomic<int>& setting = EngineCodePageSetting();
  if (setting.load() == 0) setting.store(CodePageForLocale(UserIcuLocaleId()));
  return setting.load();
}

void SetEngineCodePage(int codePage) {
  Tables(codePage);  // refuses an unknown or multi-byte code page
  EngineCodePageSetting().store(codePage);
}

std::string AnsiToUtf8(std::string_view ansi) { return AnsiToUtf8(ansi, EngineCodePage()); }

namespace {

// Whether text is ASCII that the code page keeps as it is (every engine code page does):
// such text is the same bytes in both forms and needs neither composing nor a table, and
// most names and values are ASCII.
bool IsAsciiIn(std::string_view text, const TCodePageTables& tables) {
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte >= 0x80 || tables.ToUnicode[byte] != byte) return false;
  }
  return true;
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi, int codePage) {
  const TCodePageTables& tables = Tables(codePage);
  if (IsAsciiIn(ansi, tables)) return std::string(ansi);
  std::string out;
  out.reserve(ansi.size());
  for (char c : ansi) AppendUtf8(out, tables.ToUnicode[static_cast<uint8_t>(c)]);
  return out;
}

std::string Utf8ToAnsi(std::string_view utf8, bool* replaced) {
  return Utf8ToAnsi(utf8, EngineCodePage(), replaced);
}

std::string Utf8ToAnsi(std::string_view utf8, int codePage, bool* replaced) {
  const TCodePageTables& tables = Tables(codePage);
  if (IsAsciiIn(utf8, tables)) {
    if (replaced != nullptr) *replaced = false;
    return std::string(utf8);
  }
  std::u16string text = ComposedUtf16(utf8);
  std::string out;
  out.reserve(text.size());
  bool anyReplaced = false;
  std::size_t i = 0;
  while (i < text.size()) {
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    auto found = tables.FromUnicode.find(c);
    if (found != tables.FromUnicode.end()) {
      out.push_back(static_cast<char>(found->second));
      continue;
    }
    const std::string decomposed = DecomposedBytes(tables, c);
    if (decomposed.empty()) {
      out.push_back('?');
      anyReplaced = true;
    } else {
      out += decomposed;
    }
  }
  if (replaced != nullptr) *replaced = anyReplaced;
  return out;
}

char16_t AnsiCharToUtf16(uint8_t c, int codePage) { return Tables(codePage).ToUnicode[c]; }

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    AppendUtf16(out, c < 0 ? kUndefined : c);
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  std::size_t i = 0;
  while (i < utf16.size()) {
    UChar32 c;
    U16_NEXT(utf16.data(), i, utf16.size(), c);
    AppendUtf8(out, U_IS_SURROGATE(c) ? kUndefined : c);
  }
  return out;
}

std::u16string Utf16LeBytesToUtf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    out.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                        (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  }
  return out;
}

std::string Utf16ToUtf16LeBytes(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size() * 2);
  for (char16_t unit : utf16) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  return out;
}

std::string Utf8ToUtf16LeBytes(std::string_view utf8) {
  return Utf16ToUtf16LeBytes(Utf8ToUtf16(utf8));
}

std::string Utf16LeBytesToUtf8(std::string_view bytes) {
  return Utf16ToUtf8(Utf16LeBytesToUtf16(bytes));
}

uint8_t AnsiUpperCase(uint8_t c) { return AnsiUpperCase(c, EngineCodePage()); }
uint8_t AnsiLowerCase(uint8_t c) { return AnsiLowerCase(c, EngineCodePage()); }
uint8_t AnsiUpperCase(uint8_t c, int codePage) { return Tables(codePage).Upper[c]; }
uint8_t AnsiLowerCase(uint8_t c, int codePage) { return Tables(codePage).Lower[c]; }

std::string AnsiUpperCase(std::string_view ansi) {
  const TCodePageTables& tables = Tables(EngineCodePage());
  std::string out(ansi);
  for (char& c : out) c = static_cast<char>(tables.Upper[static_cast<uint8_t>(c)]);
  return out;
}

std::string AnsiLowerCase(std::string_view ansi) {
  const TCodePageTables& tables = Tables(EngineCodePage());
  std::string out(ansi);
  for (char& c : out) c = static_cast<char>(tables.Lower[static_cast<uint8_t>(c)]);
  return out;
}

bool SameText(std::string_view a, std::string_view b) { return Utf8SameText(a, b); }

std::string Utf8UpperCase(std::string_view utf8) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), utf8.size()));
  std::string out;
  text.toUpper(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string Utf8LowerCase(std::string_view utf8) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), utf8.size()));
  std::string out;
  text.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

}  // namespace ferrox
