// TkwProbeRecords: copies of the records that the binary searches of a table's indexes
// probe on their first levels. Every search over an unchanged index of n entries probes
// the same few positions first, so keeping those records spares a page load per probe
// when the record cache serves the table through single-record pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ferrox {

// Owned by the table's record cache, which keeps it in step with the records: every
// record whose bytes change or whose number goes away is forgotten. Keyed by record
// number, so a change of an index (which only reorders numbers) leaves it valid. Holds at
// most maxRecords copies of R bytes; when full, the next copy starts it afresh. Memory is
// taken as copies are made. Pointers it hands out stay valid until the next Keep, Forget
// or Clear. No lock of its own.
class TkwProbeRecords {
public:
  TkwProbeRecords(int32_t recordSize, int32_t maxRecords);

  // Whether a probe that many levels below a search's first one is worth a copy: the
  // levels whose records of two indexes fit in maxRecords.
  bool Wanted(int32_t depth) const { return depth < FKeptDepth; }
  // The kept copy of record recNo, nullptr when there is none.
  const uint8_t* Find(int32_t recNo) const;
  // Keeps a copy of the R bytes of record recNo (which must not be kept yet) and answers it.
  const uint8_t* Keep(int32_t recNo, const uint8_t* record);
  void Forget(int32_t recNo);
  void Clear();
  // Clears and gives the memory back; the next Keep takes it again.
  void Release();

  int32_t Count() const { return FCount; }
  int32_t MaxRecords() const { return FMaxRecords; }

private:
  size_t FirstSlot(int32_t recNo) const { return (uint32_t(recNo) * 2654435761u) & FMask; }
  // The table slot of recNo, or of the empty slot where its search ends.
  size_t SlotOf(int32_t recNo) const;
  uint8_t* Copy(int32_t index) { return FCopies.data() + size_t(index) * size_t(FRecordSize); }

  static constexpr int32_t kEmpty = -1;
  static constexpr int32_t kForgotten = -2;  // keeps the search chains through it intact

  int32_t FRecordSize;               // R
  int32_t FMaxRecords;               // copies held at most
  int32_t FKeptDepth = 0;            // probes above this depth are kept
  // One slot of the open-addressing table; the two together, so a look-up touches one
  // cache line of the table.
  struct TSlot {
    int32_t RecNo;                   // record number, kEmpty or kForgotten
    int32_t Copy;                    // which copy in FCopies
  };

  std::vector<TSlot> FSlots;
  std::vector<uint8_t> FCopies;      // the copies, R bytes each, in the order made
  int32_t FUsed = 0;                 // copies made since the last clear
  int32_t FCount = 0;                // records kept now
  size_t FMask = 0;                  // table slots - 1 (a power of two minus one)
};

}  // namespace ferrox
