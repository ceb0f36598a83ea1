// Process-wide settings of the container layer: the hint key that enciphers password
// hint questions, and the directory threshold above which directory pages come from
// dedicated extents (the plain file system sets it to the pages per extent).
#pragma once

#include <cstdint>
#include <string>

namespace ferrox {

// The key string under which the hint question of a password record is enciphered.
const std::string& CofraHintKey();
void SetCofraHintKey(const std::string& key);
constexpr char kDefaultCofraHintKey[] = "Qv7%mR2!pZ8&kT4#w";

// Directory pages beyond this count are taken from dedicated extents.
int32_t CofraDirectoryThreshold();
void SetCofraDirectoryThreshold(int32_t pages);
constexpr int32_t kDefaultCofraDirectoryThreshold = 8;  // pages per extent of the default geometry

}  // namespace ferrox
