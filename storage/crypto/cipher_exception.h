// The exception of the cipher suite. The ciphers raise it when their block function cannot
// be set up or run; callers catch any exception around enciphering and report their own text.
#pragma once

#include "platform/system/exception.h"

namespace ferrox {

class ECipherException : public Exception {
public:
  using Exception::Exception;
};

}  // namespace ferrox
