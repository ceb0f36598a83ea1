// Process-wide settings of the container layer, kept in variables of this file.
#include "storage/container/cofra_settings.h"

namespace ferrox {

namespace {
std::string gHintKey = kDefaultCofraHintKey;
uint8_t gPageChecksumType = kDefaultCofraPageChecksumType;
}  // namespace

const std::string& CofraHintKey() { return gHintKey; }
void SetCofraHintKey(const std::string& key) { gHintKey = key; }

uint8_t CofraPageChecksumType() { return gPageChecksumType; }
void SetCofraPageChecksumType(uint8_t checksumType) {
  gPageChecksumType = checksumType <= 1 ? checksumType : 0;
}

}  // namespace ferrox
