// The memory of the PPMd variant G model: one block of megabytes x 2^20 bytes carved into
// 12-byte units, with 38 free lists of block sizes from 1 to 128 units. Everything in the
// block is addressed by 32-bit offsets, so the model has the same layout, and runs out of
// memory at the same points, as the 32-bit original on every machine.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace ferrox {

// A heap reference inside the model memory; 0 is "none".
using TPpmdRef = uint32_t;

inline constexpr uint32_t kPpmdUnitSize = 12;
inline constexpr int kPpmdIndexCount = 38;  // 4 + 4 + 4 + 26 block-size classes

// The sub-allocator of variant G. Units are handed out from two ends: blocks of stats
// from the low end upwards, contexts (one unit each) from the high end downwards. A
// reserve of 128 blocks of 128 units at the bottom is held back until an allocation first
// fails. Freed blocks go to the free list of their size class and are never merged.
//
// Owns the memory block; it is kept across Init calls and replaced only when Start asks
// for another size. Not thread-safe: one model uses it at a time.
class TPpmdSubAllocator {
public:
  // Makes sure the block holds megabytes x 2^20 bytes; false when the memory cannot be
  // had (the block is then released).
  bool Start(uint32_t megabytes);
  // Forgets every allocation: the state at the start of a model.
  void Init();

  // A context unit, from the high end while there is room there.
  TPpmdRef AllocContext();
  // A block of units (1 to 128) from its free list, else from the low end, else by the
  // reserve and by splitting a larger free block; 0 when none is left.
  TPpmdRef AllocUnitsRare(uint32_t units);
  // Room for one more unit after a block of oldUnits: the same block when its size class
  // already holds it, else a copy in a larger block (0 when none is left; the old block
  // is then kept).
  TPpmdRef ExpandUnits(TPpmdRef block, uint32_t oldUnits);
  // A block of newUnits holding the first newUnits units of a block of oldUnits.
  TPpmdRef ShrinkUnits(TPpmdRef block, uint32_t oldUnits, uint32_t newUnits);
  void FreeUnits(TPpmdRef block, uint32_t units);

  // The first byte of the memory; a reference r addresses Base() + r.
  uint8_t* Base() { return FMemory.get(); }
  // One past the last byte a reference may address.
  uint32_t End() const { return FEnd; }

private:
  uint32_t UnitsOf(int index) const;
  int IndexOf(uint32_t units) const;
  void InsertNode(TPpmdRef block, int index);
  TPpmdRef RemoveNode(int index);
  void SplitBlock(TPpmdRef block, int oldIndex, int newIndex);
  void ReleaseReserve();

  struct TFree {
    void operator()(uint8_t* memory) const { std::free(memory); }
  };
  std::unique_ptr<uint8_t, TFree> FMemory;  // the block, one unused unit before the heap
  uint32_t FMegabytes = 0;             // size of the block in megabytes, 0 = none
  uint32_t FEnd = 0;                   // offset just past the heap
  uint32_t FLoUnit = 0;                // next free byte at the low end
  uint32_t FHiUnit = 0;                // first used byte at the high end
  uint32_t FReserve = 0;               // start of the held-back reserve, 0 once released
  std::array<TPpmdRef, kPpmdIndexCount> FFreeList{};  // head of each size class's list
};

}  // namespace ferrox
