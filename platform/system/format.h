// Message formatting in the platform's style: Format("%s: %5d", ...), a float in fixed
// notation with two decimals and a full stop whatever the locale, and the quoting routine
// that encloses a text in a quote character and doubles every inner one.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ferrox {

// One argument of Format: an integer, a float or a text (UTF-8).
class TFormatArg {
public:
  enum class TKind { Integer, Float, Text };

  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  TFormatArg(T value) : FKind(TKind::Integer), FInteger(static_cast<int64_t>(value)) {}
  TFormatArg(bool value) = delete;
  TFormatArg(char value) : FKind(TKind::Text), FText(1, value) {}
  TFormatArg(double value) : FKind(TKind::Float), FFloat(value) {}
  TFormatArg(float value) : FKind(TKind::Float), FFloat(value) {}
  TFormatArg(const char* value) : FKind(TKind::Text), FText(value) {}
  TFormatArg(std::string_view value) : FKind(TKind::Text), FText(value) {}
  TFormatArg(const std::string& value) : FKind(TKind::Text), FText(value) {}

  TKind Kind() const { return FKind; }
  int64_t Integer() const { return FInteger; }
  double Float() const { return FFloat; }
  const std::string& Text() const { return FText; }

private:
  TKind FKind;
  int64_t FInteger = 0;
  double FFloat = 0;
  std::string FText;
};

// Specifiers: "%" ["-"] [width] ["." precision] type, with the types d (decimal; the
// precision is the least number of digits), u (unsigned), x (hexadecimal, upper case),
// s (text; the precision is the most characters), f (fixed, default 2 decimals), e
// (scientific), g (general), n (fixed with thousand separators), and "%%" for "%".
// Floats use the decimal separator of FormatSettings(). A specifier whose type does not
// fit its argument, or a missing argument, raises Exception
// "Format '<pattern>' invalid or incompatible with argument".
std::string FormatList(const std::string& pattern, std::initializer_list<TFormatArg> args);

template <typename... Args>
std::string Format(const std::string& pattern, const Args&... args) {
  return FormatList(pattern, {TFormatArg(args)...});
}

// 5.3 gives "5.30": fixed notation, two decimals, a full stop whatever the locale.
std::string FloatToStrFixed2(double value);

// Encloses text in quote and doubles every quote inside: AnsiQuotedStr("a\"b", '"')
// gives "\"a\"\"b\"".
std::string AnsiQuotedStr(const std::string& text, char quote);
// The same with single quotes.
std::string QuotedStr(const std::string& text);

}  // namespace ferrox
