// The sub-allocator of the PPMd variant G model: size classes, the two-ended carving of
// the heap, the reserve and the unmerged free lists.

#include "engine/tables/ppmd_sub_allocator.h"

#include <cstring>

namespace ferrox {

namespace {

// The reserve: 128 blocks of the largest class (128 units) at the bottom of the heap.
constexpr uint32_t kReserveBlocks = 128;
constexpr uint32_t kLargestBlockUnits = 128;
constexpr uint32_t kReserveBytes = kReserveBlocks * kLargestBlockUnits * kPpmdUnitSize;

struct TSizeClasses {
  std::array<uint8_t, kPpmdIndexCount> Units{};  // units of each class
  std::array<uint8_t, 128> Index{};              // class of a request for n + 1 units
};

// 1, 2, 3, 4; 6, 8, 10, 12; 15, 18, 21, 24; 28, 32, ..., 128.
constexpr TSizeClasses MakeSizeClasses() {
  TSizeClasses classes;
  int index = 0;
  for (int units = 1; units <= 4; units += 1) classes.Units[index++] = uint8_t(units);
  for (int units = 6; units <= 12; units += 2) classes.Units[index++] = uint8_t(units);
  for (int units = 15; units <= 24; units += 3) classes.Units[index++] = uint8_t(units);
  for (int units = 28; units <= 128; units += 4) classes.Units[index++] = uint8_t(units);
  for (int n = 0, i = 0; n < 128; ++n) {
    if (classes.Units[i] < n + 1) ++i;
    classes.Index[n] = uint8_t(i);
  }
  return classes;
}

constexpr TSizeClasses kSizeClasses = MakeSizeClasses();
static_assert(kSizeClasses.Units[3] == 4 && kSizeClasses.Units[4] == 6);
static_assert(kSizeClasses.Units[8] == 15 && kSizeClasses.Units[12] == 28);
static_assert(kSizeClasses.Units[kPpmdIndexCount - 1] == 128);

}  // namespace

bool TPpmdSubAllocator::Start(uint32_t megabytes) {
  if (FMegabytes == megabytes && FMemory) return true;
  FMemory.reset();
  FMegabytes = 0;
  const size_t bytes = size_t(megabytes) << 20;
  // Zeroed once (by pages the system hands out as they are touched), so that the model
  // never sees bytes that differ from run to run.
  FMemory.reset(static_cast<uint8_t*>(std::calloc(kPpmdUnitSize + bytes, 1)));
  if (!FMemory) return false;
  FMegabytes = megabytes;
  FEnd = kPpmdUnitSize + kPpmdUnitSize * uint32_t(bytes / kPpmdUnitSize);
  return true;
}

void TPpmdSubAllocator::Init() {
  FFreeList.fill(0);
  FHiUnit = FEnd;
  FReserve = kPpmdUnitSize;
  FLoUnit = FReserve + kReserveBytes;
}

uint32_t TPpmdSubAllocator::UnitsOf(int index) const { return kSizeClasses.Units[index]; }

int TPpmdSubAllocator::IndexOf(uint32_t units) const { return kSizeClasses.Index[units - 1]; }

void TPpmdSubAllocator::InsertNode(TPpmdRef block, int index) {
  std::memcpy(Base() + block, &FFreeList[index], sizeof(TPpmdRef));
  FFreeList[index] = block;
}

TPpmdRef TPpmdSubAllocator::RemoveNode(int index) {
  const TPpmdRef block = FFreeList[index];
  std::memcpy(&FFreeList[index], Base() + block, sizeof(TPpmdRef));
  return block;
}

// Gives the tail of a block beyond newIndex's size back to the free lists: as one block
// when a class fits it exactly, else as the largest class below plus the rest.
void TPpmdSubAllocator::SplitBlock(TPpmdRef block, int oldIndex, int newIndex) {
  uint32_t rest = UnitsOf(oldIndex) - UnitsOf(newIndex);
  TPpmdRef tail = block + kPpmdUnitSize * UnitsOf(newIndex);
  int index = IndexOf(rest);
  if (UnitsOf(index) != rest) {
    --index;
    InsertNode(tail, index);
    tail += kPpmdUnitSize * UnitsOf(index);
    rest -= UnitsOf(index);
  }
  InsertNode(tail, IndexOf(rest));
}

void TPpmdSubAllocator::ReleaseReserve() {
  for (uint32_t i = 0; i < kReserveBlocks; ++i)
    InsertNode(FReserve + i * kLargestBlockUnits * kPpmdUnitSize, kPpmdIndexCount - 1);
  FReserve = 0;
}

TPpmdRef TPpmdSubAllocator::AllocContext() {
  if (FHiUnit != FLoUnit) return FHiUnit -= kPpmdUnitSize;
  return AllocUnitsRare(1);
}

TPpmdRef TPpmdSubAllocator::AllocUnitsRare(uint32_t units) {
  const int index = IndexOf(units);
  if (FFreeList[index] != 0) return RemoveNode(index);
  const uint32_t bytes = kPpmdUnitSize * UnitsOf(index);
  if (FHiUnit - FLoUnit >= bytes) {
    const TPpmdRef block = FLoUnit;
    FLoUnit += bytes;
    return block;
  }
  if (FReserve != 0) ReleaseReserve();
  // Only a strictly larger class is searched, even right after the reserve went to the
  // largest one: the point where the model restarts depends on it.
  int larger = index;
  do {
    if (++larger == kPpmdIndexCount) return 0;
  } while (FFreeList[larger] == 0);
  const TPpmdRef block = RemoveNode(larger);
  SplitBlock(block, larger, index);
  return block;
}

TPpmdRef TPpmdSubAllocator::ExpandUnits(TPpmdRef block, uint32_t oldUnits) {
  const int oldIndex = IndexOf(oldUnits);
  if (oldIndex == IndexOf(oldUnits + 1)) return block;
  const TPpmdRef larger = AllocUnitsRare(oldUnits + 1);
  if (larger != 0) {
    std::memcpy(Base() + larger, Base() + block, kPpmdUnitSize * UnitsOf(oldIndex));
    InsertNode(block, oldIndex);
  }
  return larger;
}

TPpmdRef TPpmdSubAllocator::ShrinkUnits(TPpmdRef block, uint32_t oldUnits, uint32_t newUnits) {
  const int oldIndex = IndexOf(oldUnits), newIndex = IndexOf(newUnits);
  if (oldIndex == newIndex) return block;
  if (FFreeList[newIndex] != 0) {
    const TPpmdRef smaller = RemoveNode(newIndex);
    std::memcpy(Base() + smaller, Base() + block, kPpmdUnitSize * UnitsOf(newIndex));
    InsertNode(block, oldIndex);
    return smaller;
  }
  SplitBlock(block, oldIndex, newIndex);
  return block;
}

void TPpmdSubAllocator::FreeUnits(TPpmdRef block, uint32_t units) {
  InsertNode(block, IndexOf(units));
}

}  // namespace ferrox
