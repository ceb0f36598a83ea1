// KTblException, the engine exception for user-level errors: a native error code, the
// number of its catalog message, and a text built from that message, the raising
// component's name and the code in five digits.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/system/component.h"
#include "platform/system/exception.h"
#include "platform/system/format.h"

namespace ferrox {

// The native error codes this system raises, with their catalog texts.
enum TKTblErrorCode : int32_t {
  kwErrCannotAddIndexField = 1067,         // "Cannot add index. Field '%s' not found"
  kwErrInvalidSessionName = 1072,          // "Invalid session name '%s'"
  kwErrSessionActive = 1073,               // "Cannot perform this operation on an active session"
  kwErrAutoSessionNameSet = 1074,          // "Cannot modify SessionName while AutoSessionName ..."
  kwErrDuplicateSessionName = 1075,        // "Duplicate session name '%s'"
  kwErrSessionNameMissing = 1076,          // "Session name missing"
  kwErrEngineNotInitialized = 1077,        // "KorvTable Engine is not initialized"
  kwErrAutoSessionNameOwner = 1078,        // "Cannot enable AutoSessionName property with ..."
  kwErrSessionAddedToAutoOwner = 1079,     // "Cannot add a session to the form or ..."
  kwErrDatabaseOpen = 1080,                // "Cannot perform this operation on an open database"
  kwErrDatabaseNameMissing = 1081,         // "Database name missing"
  kwErrDuplicateDatabaseName = 1082,       // "Duplicate database name '%s'"
  kwErrNotEditing = 1085,                  // "Dataset not in edit or insert mode"
  kwErrVisibleRecordsList = 1089,          // "Internal engine error. Cannot create visible ..."
};

class KTblException : public Exception {
public:
  // The message is the catalog text of code; component may be nullptr.
  KTblException(int32_t code, const TComponent* component);
  // The catalog text is a format string for args (%s texts, %d integers).
  KTblException(int32_t code, const TComponent* component,
                std::initializer_list<TFormatArg> args);

  int32_t NativeError() const { return FNativeError; }
  // The catalog message the code maps to; 0 ("Unknown error") for a code not listed.
  int32_t MessageNumber() const { return FMessageNumber; }

private:
  int32_t FNativeError;    // the code given by the raiser
  int32_t FMessageNumber;  // its catalog message number
};

// The catalog: the message number of a code (0 when not listed) and a message's text.
int32_t KTblMessageNumber(int32_t code);
const std::string& KTblMessageText(int32_t messageNumber);

}  // namespace ferrox
