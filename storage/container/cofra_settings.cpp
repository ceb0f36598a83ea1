// Process-wide settings of the container layer, kept in two variables of this file.
#include "storage/container/cofra_settings.h"

namespace ferrox {

namespace {
std::string gHintKey = kDefaultCofraHintKey;
int32_t gDirectoryThreshold = kDefaultCofraDirectoryThreshold;
}  // namespace

const std::string& CofraHintKey() { return gHintKey; }
void SetCofraHintKey(const std::string& key) { gHintKey = key; }

int32_t CofraDirectoryThreshold() { return gDirectoryThreshold; }
void SetCofraDirectoryThreshold(int32_t pages) { gDirectoryThreshold = pages; }

}  // namespace ferrox
