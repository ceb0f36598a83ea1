// Process-wide settings of the container layer, kept in variables of this file.
#include "storage/container/cofra_settings.h"

namespace ferrox {

namespace {
std::string gHintKey = kDefaultCofraHintKey;
}  // namespace

const std::string& CofraHintKey() { return gHintKey; }
void SetCofraHintKey(const std::string& key) { gHintKey = key; }

}  // namespace ferrox
