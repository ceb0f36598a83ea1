// Taking a password out of a line edit: the typed text moves into wiping storage and the
// edit lets go of its own copy, so that the secret does not linger in freed memory.
#pragma once

#include <QLineEdit>

#include "platform/system/byte_buffer.h"

namespace ferrox {

// Returns edit's text and leaves the edit empty, with its undo history dropped. The
// copies made on the way are wiped; what Qt kept of the key presses themselves is beyond
// reach. Main thread only.
TSecureString TakeSecureText(QLineEdit& edit);

}  // namespace ferrox
