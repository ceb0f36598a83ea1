// Text fields: the code-page and UTF-16 conversions of the native buffers, and the
// readings of text as numbers, Booleans and dates.
#include "platform/data/string_field.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/data/boolean_field.h"
#include "platform/data/database_error.h"
#include "platform/data/dataset.h"
#include "platform/data/native_buffer.h"
#include "platform/system/format.h"
#include "platform/system/format_settings.h"
#include "platform/system/text_encoding.h"

namespace ferrox {
namespace {

// Eight bytes at a time: the test runs on every text value read or written.
bool IsAsciiText(std::string_view text) {
  size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    if ((word & 0x8080808080808080u) != 0) return false;
  }
  for (; at < text.size(); ++at)
    if (static_cast<uint8_t>(text[at]) >= 0x80) return false;
  return true;
}

// Whether the engine's code page holds every ASCII character as its own byte (each Windows
// and DOS code page does, EBCDIC does not): ASCII text then needs no conversion either way,
// and every field read and write of such text spares the converter and its allocation.
bool EngineCodePageKeepsAscii() {
  thread_local int checkedCodePage = 0;
  thread_local bool keeps = false;
  const int codePage = EngineCodePage();
  if (codePage != checkedCodePage) {
    keeps = true;
    for (int c = 0; c < 0x80; ++c)
      if (AnsiCharToUtf16(uint8_t(c), codePage) != char16_t(c)) keeps = false;
    checkedCodePage = codePage;
  }
  return keeps;
}

// The zero-terminated text of a native buffer of size bytes, from the code page to UTF-8.
std::string NativeTextToUtf8(const uint8_t* native, size_t size) {
  const char* chars = reinterpret_cast<const char*>(native);
  const std::string_view ansi(chars, strnlen(chars, size));
  if (IsAsciiText(ansi) && EngineCodePageKeepsAscii()) return std::string(ansi);
  return AnsiToUtf8(ansi);
}

}  // namespace

TStringField::TStringField(TFieldType dataType) : TField(dataType) { SetSize(20); }

std::string TStringField::AsString() {
  const uint8_t* native = nullptr;
  if (GetDataInPlace(native)) return native != nullptr ? NativeTextToUtf8(native, size_t(DataSize())) : "";
  TNativeBuffer buffer(size_t(DataSize()) + 1);
  if (!GetData(buffer.Data())) return "";
  return NativeTextToUtf8(buffer.Data(), size_t(DataSize()));
}

void TStringField::SetAsString(const std::string& value) {
  bool replaced = false;
  std::string converted;
  std::string_view ansi = value;
  if (!IsAsciiText(value) || !EngineCodePageKeepsAscii()) {
    converted = Utf8ToAnsi(value, &replaced);
    ansi = converted;
  }
  SetTextReplaced(replaced);
  SetTextTruncated(ansi.size() > size_t(Size()));
  if (ansi.size() > size_t(Size())) ansi = ansi.substr(0, size_t(Size()));
  TNativeBuffer buffer{size_t(DataSize())};
  std::memcpy(buffer.Data(), ansi.data(), ansi.size());
  SetData(buffer.Data());
}

int32_t TStringField::AsInteger() {
  std::string text = AsString();
  return text.empty() ? 0 : StrToInt(text);
}

void TStringField::SetAsInteger(int32_t value) { SetAsString(IntToStr(value)); }

int64_t TStringField::AsLargeInt() {
  std::string text = AsString();
  return text.empty() ? 0 : StrToInt64(text);
}

void TStringField::SetAsLargeInt(int64_t value) { SetAsString(IntToStr(value)); }

bool TStringField::AsBoolean() {
  std::string text = AsString();
  if (text.empty()) return false;
  bool value = false;
  if (!TextToBoolean(text, value)) {
    DatabaseError(Format(data_messages::kFieldValue, text, FieldName()), DataSet());
  }
  return value;
}

void TStringField::SetAsBoolean(bool value) { SetAsString(value ? "True" : "False"); }

double TStringField::AsFloat() {
  std::string text = AsString();
  return text.empty() ? 0 : StrToFloat(text);
}

void TStringField::SetAsFloat(double value) { SetAsString(FloatToStr(value)); }

TDateTime TStringField::AsDateTime() {
  std::string text = AsString();
  return text.empty() ? 0 : StrToDateTime(text);
}

void TStringField::SetAsDateTime(TDateTime value) { SetAsString(DateTimeToStr(value)); }

TVariant TStringField::AsVariant() {
  if (IsNull()) return TVariant::Null();
  return TVariant(AsString());
}

std::string TWideStringField::AsString() {
  std::u16string value;
  if (!GetData(&value, false)) return "";
  return Utf16ToUtf8(value);
}

void TWideStringField::SetAsString(const std::string& value) {
  std::u16string wide = Utf8ToUtf16(value);
  size_t maxUnits = size_t(std::max(Size(), 0)) / 2;
  SetTextTruncated(wide.size() > maxUnits);
  if (wide.size() > maxUnits) {
    wide.resize(maxUnits);
    if (!wide.empty() && wide.back() >= 0xD800 && wide.back() <= 0xDBFF) wide.pop_back();
  }
  SetTextReplaced(false);
  SetData(&wide, false);
}

}  // namespace ferrox
