// Fuzz target of the text readers of the platform layer: the number, date and time parsers,
// the variant conversions from text and the Format and FormatDateTime patterns, each under
// a full-stop and a comma format. What a parser accepts must read back from its own text.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/system/date_time.h"
#include "platform/system/exception.h"
#include "platform/system/format.h"
#include "platform/system/format_settings.h"
#include "platform/system/variant.h"

namespace ferrox {
namespace {

// Runs one text through the platform's parsers and formatters under two sets of format settings; a
// broken expectation prints its message and aborts, which a fuzzer records as a crash. RunUnder
// installs the settings process-wide and then hands the same text to the integer, float, date,
// variant and pattern checks. The number and date checks compare the non-raising reader with the
// raising one and, for accepted text, write the value out and read it again. Where an input may
// rightly be refused the call goes through Raises, which absorbs Exception; an Exception from a
// call made outside it ends the run.
[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "text_conversion_fuzz: %s\n", what);
  std::abort();
}

void Expect(bool condition, const char* what) {
  if (!condition) Fault(what);
}

TFormatSettings FullStopSettings() {
  TFormatSettings settings;  // the defaults: m/d/yyyy, h:nn:ss AMPM, "." decimals
  return settings;
}

// Differs from the defaults where readers can mix things up: the comma marks decimals, the full
// stop separates both thousands and dates, and the day comes before the month.
TFormatSettings CommaSettings() {
  TFormatSettings settings;
  settings.DecimalSeparator = ',';
  settings.ThousandSeparator = '.';
  settings.DateSeparator = '.';
  settings.ShortDateFormat = "dd/mm/yyyy";
  settings.LongDateFormat = "dddd, d. mmmm yyyy";
  settings.ShortTimeFormat = "hh:nn";
  settings.LongTimeFormat = "hh:nn:ss";
  settings.TimeAMString = "";
  settings.TimePMString = "";
  return settings;
}

// True when call raised an Exception; anything else it throws escapes as a fault.
template <typename Call>
bool Raises(Call call) {
  try {
    call();
  } catch (const Exception&) {
    return true;
  }
  return false;
}

void CheckIntegers(const std::string& text) {
  int32_t value = 0;
  const bool valid = TryStrToInt(text, value);
  int32_t raised = 0;
  // Two outcomes are allowed: the Try form accepts and StrToInt returns, or it refuses and
  // StrToInt raises.
  Expect(Raises([&] { raised = StrToInt(text); }) == !valid, "StrToInt and TryStrToInt disagree");
  if (valid) {
    Expect(raised == value, "StrToInt and TryStrToInt read other values");
    Expect(StrToInt(IntToStr(value)) == value, "an integer does not read back from its text");
  }

  int64_t wide = 0;
  const bool validWide = TryStrToInt64(text, wide);
  int64_t raisedWide = 0;
  Expect(Raises([&] { raisedWide = StrToInt64(text); }) == !validWide,
         "StrToInt64 and TryStrToInt64 disagree");
  // Required in one direction only: 3000000000 is too large for 32 bits but fits 64, so valid is
  // false, validWide may be true and nothing is compared.
  if (valid) Expect(validWide && wide == value, "a 32-bit integer reads otherwise as 64-bit");
  if (validWide) {
    Expect(raisedWide == wide, "StrToInt64 and TryStrToInt64 read other values");
    Expect(StrToInt64(IntToStr(wide)) == wide, "an int64 does not read back from its text");
  }
}

// Eighteen significant digits name one double exactly.
void CheckFloats(const std::string& text, const TFormatSettings& settings) {
  double value = 0;
  const bool valid = TryStrToFloat(text, value, settings);
  double raised = 0;
  Expect(Raises([&] { raised = StrToFloat(text, settings); }) == !valid,
         "StrToFloat and TryStrToFloat disagree");
  double global = 0;
  // Holds only because RunUnder has installed these same settings process-wide. The values are
  // compared for accepted text only.
  Expect(TryStrToFloat(text, global) == valid && (!valid || global == value),
         "the process-wide settings read another float");
  if (!valid) return;
  Expect(std::isfinite(value) && raised == value, "StrToFloat read a non-finite or other value");
  const std::string exact = FloatToStrF(value, TFloatFormat::ffGeneral, 18, 0, settings);
  double back = 0;
  Expect(TryStrToFloat(exact, back, settings) && back == value,
         "a float does not read back from its 18 digits");
  // The texts are dropped: 15 digits or four decimals can lose part of the value, so reading them
  // back would prove nothing. An Exception here is not caught.
  for (TFloatFormat format : {TFloatFormat::ffGeneral, TFloatFormat::ffExponent,
                              TFloatFormat::ffFixed, TFloatFormat::ffNumber})
    FloatToStrF(value, format, 15, 4, settings);
}

// Milliseconds are decoded but not compared, because the time formats in use end at seconds:
// 10:15:30.400 written as 10:15:30 still counts as the same.
bool SameSecond(TDateTime left, TDateTime right) {
  int y1, m1, d1, h1, n1, s1, z1, y2, m2, d2, h2, n2, s2, z2;
  DecodeDateTime(left, y1, m1, d1, h1, n1, s1, z1);
  DecodeDateTime(right, y2, m2, d2, h2, n2, s2, z2);
  return y1 == y2 && m1 == m2 && d1 == d2 && h1 == h2 && n1 == n2 && s1 == s2;
}

using TTryRead = bool (*)(const std::string&, TDateTime&, const TFormatSettings&);
using TRead = TDateTime (*)(const std::string&, const TFormatSettings&);
using TWrite = std::string (*)(TDateTime, const TFormatSettings&);

// One of the date readers: Try and the raising form agree, the process-wide settings give
// the same, and what was read comes back from the text the matching writer makes.
void CheckDateReader(const std::string& text, const TFormatSettings& settings, TTryRead tryRead,
                     TRead read, TWrite write, const char* fault) {
  TDateTime value = 0;
  const bool valid = tryRead(text, value, settings);
  TDateTime raised = 0;
  // Raising must be the opposite of valid, so equality is the fault: either accepted text raised,
  // or refused text was read.
  if (Raises([&] { raised = read(text, settings); }) == valid) Fault(fault);
  TDateTime global = 0;
  if (tryRead(text, global, FormatSettings()) != valid || (valid && global != value)) Fault(fault);
  if (!valid) return;
  if (!std::isfinite(value) || raised != value) Fault(fault);
  TDateTime back = 0;
  // SameSecond is reached only when the written text was read again; otherwise back would still
  // hold its initial 0.
  if (!tryRead(write(value, settings), back, settings) || !SameSecond(back, value)) Fault(fault);
}

void CheckDates(const std::string& text, const TFormatSettings& settings) {
  CheckDateReader(text, settings, TryStrToDate, StrToDate, DateToStr,
                  "a date does not read back, or its readers disagree");
  CheckDateReader(text, settings, TryStrToTime, StrToTime, TimeToStr,
                  "a time does not read back, or its readers disagree");
  CheckDateReader(text, settings, TryStrToDateTime, StrToDateTime, DateTimeToStr,
                  "a date and time does not read back, or its readers disagree");
}

// Every simple kind from text, and each result back to text; a refused conversion raises.
void CheckVariants(const std::string& text) {
  const TVariant variant(text);
  for (TVarType type : {varSmallint, varInteger, varSingle, varDouble, varCurrency, varDate,
                        varOleStr, varBoolean, varByte, varWord, varInt64, varString}) {
    // The outcome of Raises is ignored, since text like "abc" may have no value in a numeric kind.
    // Converting back inside the same call exercises the writer for each value that was accepted.
    Raises([&] { VarAsType(variant, type).AsString(); });
  }
  // Stands outside Raises because text to text has to work for any input bytes.
  Expect(VarAsType(variant, varOleStr).AsString() == text, "a text variant changed its text");
  int64_t integer = 0;
  if (TryStrToInt64(text, integer))
    Expect(variant.AsInt64() == integer, "a text variant reads another integer");
  Expect(VarCompareValue(variant, variant) == TVariantRelationship::vrEqual,
         "a text variant differs from itself");
  // Comparing text with another kind may be refused, so neither the relation nor a raise is
  // judged.
  for (const TVariant& other : {TVariant(int32_t(5)), TVariant(2.5), TVariant::FromDate(45000.5),
                                TVariant(true), TVariant::FromCurrency(12345)})
    Raises([&] { VarCompareValue(variant, other); });
}

// The pattern consumes the fixed arguments in one of three orders.
void CheckFormat(const std::string& pattern) {
  Raises([&] { Format(pattern, 42, 3.25, "abc", int64_t(-1)); });
  Raises([&] { Format(pattern, "text", -7, 1e300, 'c'); });
  Raises([&] { Format(pattern, -2.5e-7, INT64_MIN, std::string("\xC3\xA4pfel"), 0.0); });
  // Called without arguments, so only patterns free of '%' qualify; they must come back byte for
  // byte and may not raise.
  if (pattern.find('%') == std::string::npos)
    Expect(Format(pattern) == pattern, "a pattern without specifiers changed");
  for (TDateTime value : {0.0, 45000.999988, -693593.5, 2958465.25})
    Raises([&] { FormatDateTime(pattern, value); });
}

void RunUnder(const std::string& text, const TFormatSettings& settings) {
  // Has to come first: the float and date checks compare explicit settings with the process-wide
  // ones, and the settings of the previous run would still be in force.
  SetFormatSettings(settings);
  CheckIntegers(text);
  CheckFloats(text, settings);
  CheckDates(text, settings);
  CheckVariants(text);
  CheckFormat(text);
}

}  // namespace
}  // namespace ferrox

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ferrox::TFormatSettings fullStop = ferrox::FullStopSettings();
  static const ferrox::TFormatSettings comma = ferrox::CommaSettings();
  // Built from pointer and length, so zero bytes inside the input stay part of the text.
  const std::string text(reinterpret_cast<const char*>(data), size);
  ferrox::RunUnder(text, fullStop);
  ferrox::RunUnder(text, comma);
  return 0;
}
