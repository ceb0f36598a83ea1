// Process-wide settings of the container layer: the hint key that enciphers password
// hint questions.
#pragma once

#include <cstdint>
#include <string>

namespace ferrox {

// The key string under which the hint question of a password record is enciphered.
const std::string& CofraHintKey();
void SetCofraHintKey(const std::string& key);
constexpr char kDefaultCofraHintKey[] = "Qv7%mR2!pZ8&kT4#w";

}  // namespace ferrox
