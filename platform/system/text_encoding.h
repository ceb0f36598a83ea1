// Text at the edge of the engine: UTF-8 (every interface) to and from the engine's
// single-byte ANSI code page and UTF-16, and the code page's own upper and lower case.
// Converters are ICU's, built once per code page; case tables are cached per code page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ferrox {

// The engine's code page: 1252, or the single-byte Windows ANSI code page of the user's
// locale language (1250, 1251, 1253, 1254, 1255, 1256, 1257, 1258, 874).
int EngineCodePage();

// Replaces the engine's code page for the rest of the process (tests, and a program's
// explicit code-page option). Throws
// Exception when the code page is unknown or not single-byte.
void SetEngineCodePage(int codePage);

// The ANSI code page that an ICU locale id ("pl_PL", "sr_Latn_RS") calls for.
int CodePageForLocale(const std::string& icuLocaleId);

// Code-page bytes to UTF-8. A byte the code page leaves undefined becomes U+FFFD.
std::string AnsiToUtf8(std::string_view ansi);
std::string AnsiToUtf8(std::string_view ansi, int codePage);

// UTF-8 to code-page bytes. A character the code page holds only as a base character and
// combining marks is written so; one it cannot hold at all (or a malformed UTF-8
// sequence) becomes "?"; *replaced, when given, is set to whether that happened.
std::string Utf8ToAnsi(std::string_view utf8, bool* replaced = nullptr);
std::string Utf8ToAnsi(std::string_view utf8, int codePage, bool* replaced = nullptr);

// The character one code-page byte stands for, U+FFFD when the code page leaves it undefined.
char16_t AnsiCharToUtf16(uint8_t c, int codePage);

// UTF-8 and UTF-16; malformed input becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// UTF-16LE byte strings as stored in files (two bytes a unit, low byte first). An odd
// trailing byte is ignored.
std::string Utf8ToUtf16LeBytes(std::string_view utf8);
std::string Utf16LeBytesToUtf8(std::string_view bytes);
std::u16string Utf16LeBytesToUtf16(std::string_view bytes);
std::string Utf16ToUtf16LeBytes(std::u16string_view utf16);

// Upper and lower case of code-page characters, by the code page's own (locale-neutral)
// case mapping; a character whose case partner is not in the code page stays as it is.
uint8_t AnsiUpperCase(uint8_t c);
uint8_t AnsiLowerCase(uint8_t c);
std::string AnsiUpperCase(std::string_view ansi);
std::string AnsiLowerCase(std::string_view ansi);
uint8_t AnsiUpperCase(uint8_t c, int codePage);
uint8_t AnsiLowerCase(uint8_t c, int codePage);

// UTF-8 text compared and cased without regard to the locale (names of tables, fields,
// indexes): SameText folds the case of each character ("Größe" and "GRÖSSE" differ,
// "Größe" and "GRÖßE" are the same); the case mappings are Unicode's full ones.
// SameText is Utf8SameText of string_list.h under its older name.
bool SameText(std::string_view a, std::string_view b);
std::string Utf8UpperCase(std::string_view utf8);
std::string Utf8LowerCase(std::string_view utf8);

}  // namespace ferrox
