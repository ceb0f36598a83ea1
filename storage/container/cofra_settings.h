// Process-wide settings of the container layer: the hint key that enciphers password
// hint questions, and the checksum type of the data and directory pages written.
#pragma once

#include <cstdint>
#include <string>

namespace ferrox {

// The key string under which the hint question of a password record is enciphered.
const std::string& CofraHintKey();
void SetCofraHintKey(const std::string& key);
constexpr char kDefaultCofraHintKey[] = "Qv7%mR2!pZ8&kT4#w";

// The checksum type written into data and directory pages: 1 (CRC-16) by default, which
// also catches a zeroed run in data that repeats every few bytes, where XOR32 sums to the
// same value; 0 (XOR32) for readers that test no other type. Both are read either way.
uint8_t CofraPageChecksumType();
void SetCofraPageChecksumType(uint8_t checksumType);  // 0 or 1
constexpr uint8_t kDefaultCofraPageChecksumType = 1;

}  // namespace ferrox
