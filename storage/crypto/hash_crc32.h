// CRC-32 of the table engine's buffer checks: the IEEE 802.3 CRC as zlib computes it,
// with its digest as the four bytes of the value, least significant first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ferrox {

// Init, any number of Calc calls, then Done gives the 4-byte digest; its text form comes
// from TStringFormat_MIME64.
class THash_CRC32 {
public:
  static constexpr size_t kDigestSize = 4;
  using TDigest = std::array<uint8_t, kDigestSize>;

  THash_CRC32();

  void Init();
  void Calc(const void* data, size_t length);
  TDigest Done() const;
  uint32_t Value() const;  // the CRC of the bytes so far

  // The digest of one buffer.
  static TDigest CalcBuffer(const void* data, size_t length);

private:
  uint32_t FValue;  // zlib's running CRC: starts at 0, final complement already applied
};

}  // namespace ferrox
