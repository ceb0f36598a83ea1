// The PPMd variant G model (PPM with information inheritance, Shkarin): contexts in the
// sub-allocator's heap, binary and secondary escape estimation, and the coding of one
// chunk of bytes with the range coder. The bytes produced are those of variant G, so
// other implementations decode what this one codes and the other way round.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/tables/ppmd_range_coder.h"
#include "engine/tables/ppmd_sub_allocator.h"

namespace ferrox {

inline constexpr uint32_t kPpmdMaxOrder = 16;

// One model and its memory. The memory block is kept between chunks (and reallocated
// only when another size is asked for); the model is started afresh for every chunk.
// Not thread-safe: each thread keeps its own model.
class TPpmdModel {
public:
  // Codes data (size may be 0) followed by the end marker with a model of the order
  // (2 to 16) and memory; appends the range coder's bytes to output. False when the
  // memory cannot be had or the model reached a state it cannot code.
  bool EncodeChunk(const uint8_t* data, size_t size, uint32_t order, uint32_t megabytes,
                   std::vector<uint8_t>& output);

  // Decodes a coded chunk and appends its bytes to output. False when the memory cannot
  // be had, the stream ends early or is damaged, or output would grow beyond limit bytes.
  bool DecodeChunk(const uint8_t* data, size_t size, uint32_t order, uint32_t megabytes,
                   std::vector<uint8_t>& output, size_t limit);

  // How often the model restarted on exhausted memory during the last chunk.
  uint32_t Restarts() const { return FRestarts; }

private:
  // A secondary escape estimation context.
  struct TSee2Context {
    uint16_t Summ;
    uint8_t Shift;
    uint8_t Count;
    void Init(uint32_t initValue);
    uint32_t Mean();
    void Update();
  };
  // A copy of a symbol state (Symbol, Freq, Successor: 6 bytes in the heap).
  struct TState {
    uint8_t Symbol;
    uint8_t Freq;
    TPpmdRef Successor;
  };

  bool StartChunk(uint32_t order, uint32_t megabytes);
  void StartModel();
  void ClearMask();
  void UpdateModel();
  bool MakeRoot(uint32_t skipCount, TPpmdRef suffixState);
  void Rescale(TPpmdRef context);

  void EncodeBinSymbol(int symbol);
  void EncodeSymbol1(int symbol);
  void EncodeSymbol2(int symbol);
  void DecodeBinSymbol(TPpmdRangeDecoder& decoder);
  void DecodeSymbol1(TPpmdRangeDecoder& decoder);
  void DecodeSymbol2(TPpmdRangeDecoder& decoder);
  void Update1(TPpmdRef state);
  void Update2(TPpmdRef state);
  uint16_t& BinSummOf(TPpmdRef state);
  TSee2Context* MakeEscFreq2(int unmasked);
  bool EscapeToSuffix();
  void AfterSymbol();

  // Fields of a context (12 bytes): NumStats u16 at 0, SummFreq u16 at 2, Stats at 4,
  // Suffix at 8. A context with one symbol keeps its state in place of SummFreq and
  // Stats (OneState, at 2).
  uint16_t NumStats(TPpmdRef c) const { return Load16(c); }
  void SetNumStats(TPpmdRef c, uint32_t v) { Store16(c, uint16_t(v)); }
  uint16_t SummFreq(TPpmdRef c) const { return Load16(c + 2); }
  void SetSummFreq(TPpmdRef c, uint32_t v) { Store16(c + 2, uint16_t(v)); }
  TPpmdRef Stats(TPpmdRef c) const { return Load32(c + 4); }
  void SetStats(TPpmdRef c, TPpmdRef v) { Store32(c + 4, v); }
  TPpmdRef Suffix(TPpmdRef c) const { return Load32(c + 8); }
  void SetSuffix(TPpmdRef c, TPpmdRef v) { Store32(c + 8, v); }
  static TPpmdRef OneState(TPpmdRef c) { return c + 2; }

  // Fields of a state (6 bytes): Symbol at 0, Freq at 1, Successor at 2.
  static constexpr uint32_t kStateSize = 6;
  uint8_t Symbol(TPpmdRef s) const { return FHeap[s]; }
  void SetSymbol(TPpmdRef s, uint32_t v) { FHeap[s] = uint8_t(v); }
  uint8_t Freq(TPpmdRef s) const { return FHeap[s + 1]; }
  void SetFreq(TPpmdRef s, uint32_t v) { FHeap[s + 1] = uint8_t(v); }
  TPpmdRef Successor(TPpmdRef s) const { return Load32(s + 2); }
  void SetSuccessor(TPpmdRef s, TPpmdRef v) { Store32(s + 2, v); }
  TState LoadState(TPpmdRef s) const { return {Symbol(s), Freq(s), Successor(s)}; }
  void StoreState(TPpmdRef s, const TState& state) {
    SetSymbol(s, state.Symbol);
    SetFreq(s, state.Freq);
    SetSuccessor(s, state.Successor);
  }
  void SwapStates(TPpmdRef a, TPpmdRef b);
  TPpmdRef NewContext(uint32_t numStats, TPpmdRef suffix);
  TPpmdRef FindState(TPpmdRef context, uint8_t symbol);

  // Heap fields in the machine's byte order, at any alignment.
  uint16_t Load16(uint32_t at) const {
    uint16_t v;
    std::memcpy(&v, FHeap + at, sizeof v);
    return v;
  }
  uint32_t Load32(uint32_t at) const {
    uint32_t v;
    std::memcpy(&v, FHeap + at, sizeof v);
    return v;
  }
  void Store16(uint32_t at, uint16_t v) { std::memcpy(FHeap + at, &v, sizeof v); }
  void Store32(uint32_t at, uint32_t v) { std::memcpy(FHeap + at, &v, sizeof v); }

  TPpmdSubAllocator FAllocator;
  uint8_t* FHeap = nullptr;        // FAllocator.Base() for the chunk being coded
  uint32_t FMaxOrder = 0;
  TPpmdRef FMinContext = 0;        // the context coding starts in (or escaped to)
  TPpmdRef FMedContext = 0;        // where coding of the current symbol started
  TPpmdRef FMaxContext = 0;        // the context that receives the next successor
  TPpmdRef FFoundState = 0;        // state of the symbol just coded, 0 after an escape
  int FNumMasked = 0;              // symbols masked by the escapes of this symbol
  uint32_t FInitEsc = 0;           // escape frequency of a binary context grown to two
  int FOrderFall = 0;              // orders below the longest one in use
  uint8_t FEscCount = 0;           // current mask mark; CharMask[c] == it: c is masked
  uint8_t FPrevSuccess = 0;        // the last symbol was the most probable one
  std::array<uint8_t, 256> FCharMask{};
  std::array<std::array<uint16_t, 16>, 128> FBinSumm{};  // binary escape estimates
  std::array<std::array<TSee2Context, 8>, 44> FSee2{};   // row 43 is the dummy
  TPpmdSubRange FSubRange;         // the interval of the symbol or escape just coded
  bool FBroken = false;            // the model met a state it cannot code
  uint32_t FRestarts = 0;
};

}  // namespace ferrox
