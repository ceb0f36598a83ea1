// TkwList: a list of raw memory blocks that it owns; Clear releases every block and then
// empties the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ferrox {

// An item may be empty (nullptr); Items stay valid until the item is replaced, deleted or
// the list cleared.
class TkwList {
public:
  // Adds a new zero-filled block of size bytes and returns it.
  uint8_t* AddBlock(size_t size);
  // Adds an empty item.
  void AddEmpty();
  int32_t Count() const { return int32_t(FItems.size()); }
  uint8_t* Items(int32_t index) const { return FItems.at(size_t(index)).get(); }
  void Delete(int32_t index);
  void Clear();

private:
  std::vector<std::unique_ptr<uint8_t[]>> FItems;  // owned blocks, nullptr for empty items
};

}  // namespace ferrox
