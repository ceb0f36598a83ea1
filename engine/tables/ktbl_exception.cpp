// The engine exception and its message catalog. Only the rows for the codes this system
// raises are kept; any other code reads "Unknown error".

#include "engine/tables/ktbl_exception.h"

#include <array>
#include <string>

namespace ferrox {

namespace {

// Turns a native error code into the exception's text in two steps: the code table gives a message
// number, and that number is an index into the message list. A code without a row gets number 0,
// whose text is "Unknown error". The constructors fill in any arguments first, then BuildMessage
// adds the component's name in front and the code behind.
struct TCodeRow {
  int32_t Code;
  int32_t MessageNumber;
};

// Message 0 is the text of every code that is not in the code table.
const std::array<std::string, 15> kMessages = {
    "Unknown error",
    "Cannot add index. Field '%s' not found",
    "Invalid session name '%s'",
    "Cannot perform this operation on an active session",
    "Cannot modify SessionName while AutoSessionName is enabled",
    "Duplicate session name '%s'",
    "Session name missing",
    "KorvTable Engine is not initialized",
    "Cannot enable AutoSessionName property with more than one session on a form or "
    "data-module",
    "Cannot add a session to the form or data-module while session '%s' has "
    "AutoSessionName enabled",
    "Cannot perform this operation on an open database",
    "Database name missing",
    "Duplicate database name '%s'",
    "Dataset not in edit or insert mode",
    "Internal engine error. Cannot create visible records list",
};

// The second value is a position in kMessages, so inserting or reordering messages there means
// renumbering these rows.
constexpr std::array<TCodeRow, 14> kCodes = {{
    {kwErrCannotAddIndexField, 1},
    {kwErrInvalidSessionName, 2},
    {kwErrSessionActive, 3},
    {kwErrAutoSessionNameSet, 4},
    {kwErrDuplicateSessionName, 5},
    {kwErrSessionNameMissing, 6},
    {kwErrEngineNotInitialized, 7},
    {kwErrAutoSessionNameOwner, 8},
    {kwErrSessionAddedToAutoOwner, 9},
    {kwErrDatabaseOpen, 10},
    {kwErrDatabaseNameMissing, 11},
    {kwErrDuplicateDatabaseName, 12},
    {kwErrNotEditing, 13},
    {kwErrVisibleRecordsList, 14},
}};

// "%5d" with every blank made a zero: 1067 gives "01067".
std::string FiveDigitCode(int32_t code) {
  // The width is a minimum: 42 becomes "00042", while 123456 keeps its six digits.
  std::string text = Format("%5d", code);
  for (char& c : text) {
    if (c == ' ') c = '0';
  }
  return text;
}

std::string BuildMessage(int32_t code, const TComponent* component, std::string text) {
  if (component != nullptr && !component->Name().empty()) {
    // The finished text goes in as an argument, not as the format, so a percent sign in it is not
    // read again.
    text = Format("%s: %s", component->Name(), text);
  }
  return text + " - Native error: " + FiveDigitCode(code);
}

}  // namespace

int32_t KTblMessageNumber(int32_t code) {
  for (const TCodeRow& row : kCodes) {
    if (row.Code == code) return row.MessageNumber;
  }
  return 0;
}

const std::string& KTblMessageText(int32_t messageNumber) {
  // The negative test must come before the cast, which would turn a negative number into a huge
  // one.
  if (messageNumber < 0 || size_t(messageNumber) >= kMessages.size()) return kMessages[0];
  return kMessages[size_t(messageNumber)];
}

// Nothing is substituted here, so a catalog text with %s keeps it literally. The base is built
// before the members, hence the lookup from the parameter.
KTblException::KTblException(int32_t code, const TComponent* component)
    : Exception(BuildMessage(code, component, KTblMessageText(KTblMessageNumber(code)))),
      FNativeError(code),
      FMessageNumber(KTblMessageNumber(code)) {}

KTblException::KTblException(int32_t code, const TComponent* component,
                             std::initializer_list<TFormatArg> args)
    : Exception(BuildMessage(code, component,
                             FormatList(KTblMessageText(KTblMessageNumber(code)), args))),
      FNativeError(code),
      FMessageNumber(KTblMessageNumber(code)) {}

}  // namespace ferrox
