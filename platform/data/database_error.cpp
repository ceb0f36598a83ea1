// The database error carries the component's name in front of the message, so that a log
// line tells which dataset or field source failed.
#include "platform/data/database_error.h"

#include "platform/system/component.h"

namespace ferrox {

void DatabaseError(const std::string& message, const TComponent* component) {
  if (component != nullptr && !component->Name().empty()) {
    throw EDatabaseError(component->Name() + ": " + message);
  }
  throw EDatabaseError(message);
}

}  // namespace ferrox
