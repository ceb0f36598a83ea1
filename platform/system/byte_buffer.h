// Byte buffers: TBytes, the growable byte vector used everywhere, and the wiping forms
// that hold secrets (passwords, keys): their bytes are overwritten with zeros whenever
// their storage is released or the content is cleared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ferrox {

using TBytes = std::vector<uint8_t>;

// Overwrites size bytes with zeros in a way the compiler cannot drop.
void SecureZero(void* memory, size_t size);

// An allocator that wipes every block before handing it back, so the bytes a vector
// leaves behind when it grows or is destroyed hold nothing.
template <class T>
struct TWipingAllocator {
  using value_type = T;

  TWipingAllocator() = default;
  template <class U>
  TWipingAllocator(const TWipingAllocator<U>&) {}

  T* allocate(size_t count) { return std::allocator<T>().allocate(count); }
  void deallocate(T* block, size_t count) {
    SecureZero(block, count * sizeof(T));
    std::allocator<T>().deallocate(block, count);
  }

  template <class U>
  bool operator==(const TWipingAllocator<U>&) const {
    return true;
  }
};

// Secret bytes (key material). clear() and resize() keep the capacity; the bytes are
// wiped when the storage is released.
using TSecureBytes = std::vector<uint8_t, TWipingAllocator<uint8_t>>;

// A password or other secret text (UTF-8). Kept in heap storage only, never in a small
// inline buffer, so that every byte it ever held is wiped on Clear, Assign and release.
class TSecureString {
public:
  TSecureString() = default;
  explicit TSecureString(std::string_view text) { Assign(text); }
  ~TSecureString() { Clear(); }
  TSecureString(const TSecureString&) = default;
  TSecureString& operator=(const TSecureString& other) {
    if (this != &other) Assign(other.View());
    return *this;
  }
  TSecureString(TSecureString&&) noexcept = default;
  TSecureString& operator=(TSecureString&& other) noexcept {
    Clear();
    FText.swap(other.FText);
    return *this;
  }

  void Assign(std::string_view text) {
    Clear();
    FText.assign(text.begin(), text.end());
  }
  void Clear() {
    SecureZero(FText.data(), FText.size());
    FText.clear();
  }

  std::string_view View() const { return std::string_view(FText.data(), FText.size()); }
  const char* Data() const { return FText.data(); }
  size_t Size() const { return FText.size(); }
  bool Empty() const { return FText.empty(); }

  bool operator==(const TSecureString& other) const { return View() == other.View(); }

private:
  std::vector<char, TWipingAllocator<char>> FText;
};

}  // namespace ferrox
