// Process-wide settings of the container layer: the hint key that enciphers password
// hint questions, and the directory threshold that the plain file system sets.
#pragma once

#include <cstdint>
#include <string>

namespace ferrox {

// The key string under which the hint question of a password record is enciphered.
const std::string& CofraHintKey();
void SetCofraHintKey(const std::string& key);
constexpr char kDefaultCofraHintKey[] = "Qv7%mR2!pZ8&kT4#w";

// The directory no longer reads this: a container takes its own pages per extent as the
// threshold, right for every geometry and every container open at once. The plain file
// system still sets it, until it stops.
int32_t CofraDirectoryThreshold();
void SetCofraDirectoryThreshold(int32_t pages);
constexpr int32_t kDefaultCofraDirectoryThreshold = 8;  // pages per extent of the default geometry

}  // namespace ferrox
