// UTF-8 to and from the driver manager's UTF-16 wide characters.
#include "foreign/odbc/odbc_api.h"

#include "platform/system/text_encoding.h"

namespace ferrox {

std::u16string ToSqlWide(std::string_view utf8) { return Utf8ToUtf16(utf8); }

std::string FromSqlWide(const SQLWCHAR* text, SQLLEN length) {
  if (text == nullptr) return {};
  const char16_t* units = reinterpret_cast<const char16_t*>(text);
  if (length == SQL_NTS) return Utf16ToUtf8(std::u16string_view(units));
  if (length < 0) return {};
  return Utf16ToUtf8(std::u16string_view(units, size_t(length)));
}

}  // namespace ferrox
