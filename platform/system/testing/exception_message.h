// For tests that check a message byte for byte: the text of the Exception an action
// raises, or "(no exception)" when it raises none.
#pragma once

#include <functional>
#include <string>

#include "platform/system/exception.h"

namespace ferrox {

inline std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(no exception)";
}

}  // namespace ferrox
