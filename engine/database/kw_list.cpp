// The owning list of raw memory blocks.

#include "engine/database/kw_list.h"

#include <stdexcept>

namespace ferrox {

// Holds each block in a unique_ptr, so erasing or clearing items frees their memory, while growth
// of the vector leaves the blocks where they are.
uint8_t* TkwList::AddBlock(size_t size) {
  FItems.push_back(std::make_unique<uint8_t[]>(size));
  return FItems.back().get();
}

void TkwList::AddEmpty() { FItems.emplace_back(); }

void TkwList::Delete(int32_t index) {
  // Checked first, because erasing at an invalid iterator is undefined.
  if (index < 0 || index >= Count()) throw std::out_of_range("TkwList.Delete - index out of range");
  FItems.erase(FItems.begin() + index);
}

void TkwList::Clear() { FItems.clear(); }

}  // namespace ferrox
