// The order of single key values that both the record comparison and the sort keys of an
// index rebuild use, so that the two can never disagree.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace ferrox {

inline int CompareSigns(bool less, bool greater) { return less ? -1 : (greater ? 1 : 0); }

template <class T>
int CompareValues(T a, T b) {
  return CompareSigns(a < b, b < a);
}

// Floats and currencies: numerically; a value that is not a number equals every value.
inline int CompareDoubles(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return 0;
  return CompareSigns(a < b, b < a);
}

// A date-time value (milliseconds since 1 January 0001) counts to the nearest whole
// millisecond, ties to even as the platform's time stamps round.
inline double RoundedDateTime(double msecs) { return std::nearbyint(msecs); }

// The characters of a zero-terminated ANSI value of at most size bytes.
inline std::string_view AnsiValue(const uint8_t* value, int32_t size) {
  const void* end = std::memchr(value, 0, static_cast<size_t>(size));
  const size_t length =
      end == nullptr ? static_cast<size_t>(size) : static_cast<const uint8_t*>(end) - value;
  return std::string_view(reinterpret_cast<const char*>(value), length);
}

// The number of UTF-16 characters of a zero-terminated UTF-16LE value of size bytes.
inline int32_t WideValueLength(const uint8_t* value, int32_t size) {
  int32_t length = 0;
  while (2 * length + 1 < size && (value[2 * length] | value[2 * length + 1]) != 0) ++length;
  return length;
}

}  // namespace ferrox
