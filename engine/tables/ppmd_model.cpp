// The PPMd variant G model: its initial state, the update after each symbol (new states
// and contexts, frequency inheritance), rescaling, and the restart on exhausted memory.

#include "engine/tables/ppmd_model.h"

#include <cstring>

#include "engine/tables/ppmd_tables.h"

namespace ferrox {

void TPpmdModel::SwapStates(TPpmdRef a, TPpmdRef b) {
  uint8_t temp[kStateSize];
  std::memcpy(temp, FHeap + a, kStateSize);
  std::memmove(FHeap + a, FHeap + b, kStateSize);
  std::memcpy(FHeap + b, temp, kStateSize);
}

// The state of a symbol in a context (a binary context's only state, as variant G takes
// it). A context lacks a symbol of its longer contexts only in a damaged model, which is
// then marked broken (answer 0) instead of searching beyond its states.
TPpmdRef TPpmdModel::FindState(TPpmdRef context, uint8_t symbol) {
  const uint32_t numStats = NumStats(context);
  if (numStats == 1) return OneState(context);
  TPpmdRef state = Stats(context);
  for (uint32_t i = 0; i < numStats; ++i, state += kStateSize)
    if (Symbol(state) == symbol) return state;
  FBroken = true;
  return 0;
}

// A context unit with its symbol count and suffix set; 0 when memory is exhausted.
TPpmdRef TPpmdModel::NewContext(uint32_t numStats, TPpmdRef suffix) {
  const TPpmdRef context = FAllocator.AllocContext();
  if (context == 0) return 0;
  SetNumStats(context, numStats);
  if (numStats != 0) SetSuffix(context, suffix);
  return context;
}

void TPpmdModel::TSee2Context::Init(uint32_t initValue) {
  Shift = kPpmdPeriodBits - 4;
  Summ = uint16_t(initValue << Shift);
  Count = 3;
}

// The mean is masked to 10 bits, while the whole quotient is taken from the sum.
uint32_t TPpmdModel::TSee2Context::Mean() {
  uint32_t mean = Summ >> Shift;
  Summ = uint16_t(Summ - mean);
  mean &= 0x03FF;
  return mean + (mean == 0);
}

void TPpmdModel::TSee2Context::Update() {
  if (Shift < kPpmdPeriodBits && --Count == 0) {
    Summ = uint16_t(Summ + Summ);
    Count = uint8_t(3 << Shift++);
  }
}

bool TPpmdModel::StartChunk(uint32_t order, uint32_t megabytes) {
  if (order < 2 || order > kPpmdMaxOrder || megabytes < 1 || megabytes > 256) return false;
  if (!FAllocator.Start(megabytes)) return false;
  FHeap = FAllocator.Base();
  FMaxOrder = order;
  FInitEsc = 0;
  FNumMasked = 0;
  FBroken = false;
  FRestarts = 0;
  StartModel();
  return true;
}

// The order-0 context with all 256 symbols, then one context of each order from 1 to
// MaxOrder - 1 holding byte 0 (as if the chunk followed zero bytes), and an empty one of
// order MaxOrder; coding starts in the context of order MaxOrder - 1.
void TPpmdModel::StartModel() {
  FAllocator.Init();
  FMaxContext = NewContext(256, 0);
  SetSuffix(FMaxContext, 0);
  SetSummFreq(FMaxContext, 257);
  SetStats(FMaxContext, FAllocator.AllocUnitsRare(256 / 2));
  const TPpmdRef stats = Stats(FMaxContext);
  for (uint32_t i = 0; i < 256; ++i) StoreState(stats + i * kStateSize, {uint8_t(i), 1, 0});
  FPrevSuccess = 0;
  FOrderFall = 1;
  TPpmdRef state = stats;
  for (uint32_t order = 1;; ++order) {
    const TPpmdRef context = NewContext(1, FMaxContext);
    SetSuccessor(state, context);
    FMaxContext = context;
    if (order == FMaxOrder) break;
    state = OneState(context);
    SetSymbol(state, 0);
    SetFreq(state, 1);
  }
  SetNumStats(FMaxContext, 0);
  FMedContext = FMinContext = Suffix(FMaxContext);

  for (uint32_t i = 0; i < 128; ++i)
    for (uint32_t k = 0; k < 16; ++k)
      FBinSumm[i][k] = uint16_t(kPpmdBinScale - kPpmdInitBinEsc[k] / (i + 2));
  for (uint32_t i = 0; i < 43; ++i)
    for (auto& see : FSee2[i]) see.Init(4 * i + 10);
  FSee2[43].fill({});
  FSee2[43][0].Shift = kPpmdPeriodBits;
  ClearMask();
}

void TPpmdModel::ClearMask() {
  FEscCount = 1;
  FCharMask.fill(0);
}

// Halves the frequencies of a context whose symbol passed the limit, keeping the states
// sorted; at the longest order, states that fall to 0 are dropped.
void TPpmdModel::Rescale(TPpmdRef context) {
  const uint32_t oldNumStats = NumStats(context);
  const TPpmdRef stats = Stats(context);
  for (TPpmdRef p = FFoundState; p != stats; p -= kStateSize) SwapStates(p, p - kStateSize);
  SetFreq(stats, Freq(stats) + 4);
  SetSummFreq(context, SummFreq(context) + 4);
  int escFreq = SummFreq(context) - Freq(stats);
  const int adder = FOrderFall != 0;
  TPpmdRef p = stats;
  SetFreq(p, (Freq(p) + adder) >> 1);
  uint32_t summFreq = Freq(p);
  int i = int(oldNumStats) - 1;
  do {
    p += kStateSize;
    escFreq -= Freq(p);
    SetFreq(p, (Freq(p) + adder) >> 1);
    summFreq += Freq(p);
    if (Freq(p) > Freq(p - kStateSize)) {
      const TState moved = LoadState(p);
      TPpmdRef to = p;
      do {
        std::memmove(FHeap + to, FHeap + to - kStateSize, kStateSize);
        to -= kStateSize;
      } while (to != stats && moved.Freq > Freq(to - kStateSize));
      StoreState(to, moved);
    }
  } while (--i);
  uint32_t numStats = oldNumStats;
  if (Freq(p) == 0) {
    do {
      ++i;
      p -= kStateSize;
    } while (Freq(p) == 0);
    escFreq += i;
    numStats -= i;
    SetNumStats(context, numStats);
    if (numStats == 1) {
      TState only = LoadState(stats);
      do {
        only.Freq = uint8_t(only.Freq - (only.Freq >> 1));
        escFreq >>= 1;
      } while (escFreq > 1);
      FAllocator.FreeUnits(stats, (oldNumStats + 1) >> 1);
      FFoundState = OneState(context);
      StoreState(FFoundState, only);
      return;
    }
  }
  escFreq -= escFreq >> 1;
  SetSummFreq(context, summFreq + escFreq);
  const uint32_t oldUnits = (oldNumStats + 1) >> 1, newUnits = (numStats + 1) >> 1;
  if (oldUnits != newUnits) SetStats(context, FAllocator.ShrinkUnits(stats, oldUnits, newUnits));
  FFoundState = Stats(context);
}

// Creates the binary contexts that lead from the found symbol's suffix chain up to its
// successor, each inheriting a frequency estimated from the shortest context that has
// the symbol. False when memory is exhausted.
bool TPpmdModel::MakeRoot(uint32_t skipCount, TPpmdRef suffixState) {
  TPpmdRef context = FMinContext;
  const TPpmdRef upBranch = Successor(FFoundState);
  const uint8_t symbol = Symbol(FFoundState);
  std::array<TPpmdRef, kPpmdMaxOrder + 1> chain;
  size_t chainLength = 0;
  TPpmdRef state = 0;
  bool walk = true;
  if (skipCount == 0) {
    chain[chainLength++] = FFoundState;
    walk = Suffix(context) != 0;
  } else if (skipCount == 2) {
    context = Suffix(context);
  }
  if (walk) {
    bool entered = suffixState != 0;  // the suffix's state is already known
    if (entered) {
      state = suffixState;
      context = Suffix(context);
    }
    do {
      if (!entered) {
        context = Suffix(context);
        state = FindState(context, symbol);
        if (state == 0) return false;
      }
      entered = false;
      if (Successor(state) != upBranch) {
        context = Successor(state);
        if (context == 0) {
          FBroken = true;
          return false;
        }
        break;
      }
      if (chainLength == chain.size()) {
        FBroken = true;
        return false;
      }
      chain[chainLength++] = state;
    } while (Suffix(context) != 0);
  }

  TState upState = LoadState(OneState(upBranch));
  if (NumStats(context) != 1) {
    state = FindState(context, upState.Symbol);
    if (state == 0) return false;
    const uint32_t cf = Freq(state) - 1u;
    const uint32_t s0 = SummFreq(context) - NumStats(context) - cf;
    upState.Freq = uint8_t(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
  } else {
    upState.Freq = Freq(OneState(context));
  }
  // The estimate is the up-branch's own frequency too, not only that of the new contexts.
  SetFreq(OneState(upBranch), upState.Freq);
  while (chainLength > 0) {
    const TPpmdRef created = NewContext(1, context);
    if (created == 0) return false;
    SetSuccessor(chain[--chainLength], created);
    context = created;
    StoreState(OneState(context), upState);
  }
  if (FOrderFall == 0) {
    SetNumStats(upBranch, 1);
    SetSuffix(upBranch, context);
  }
  return true;
}

void TPpmdModel::UpdateModel() {
  const TState found = LoadState(FFoundState);
  TPpmdRef suffixState = 0;
  uint32_t skipCount = 0;
  TPpmdRef successor = 0;
  const TPpmdRef suffix = Suffix(FMinContext);

  // The symbol gains weight in the next shorter context too.
  if (found.Freq < kPpmdMaxFreq / 4 && suffix != 0) {
    if (NumStats(suffix) != 1) {
      suffixState = FindState(suffix, found.Symbol);
      if (suffixState == 0) goto restart;
      if (suffixState != Stats(suffix)) {
        if (Freq(suffixState) >= Freq(suffixState - kStateSize)) {
          SwapStates(suffixState, suffixState - kStateSize);
          suffixState -= kStateSize;
        }
      }
      if (Freq(suffixState) < 7 * kPpmdMaxFreq / 8) {
        SetFreq(suffixState, Freq(suffixState) + 2);
        SetSummFreq(suffix, SummFreq(suffix) + 2);
      }
    } else {
      suffixState = OneState(suffix);
      SetFreq(suffixState, Freq(suffixState) + (Freq(suffixState) < 32));
    }
  }

  if (FOrderFall == 0) {
    if (!MakeRoot(2, 0)) goto restart;
    FMinContext = FMedContext = found.Successor;
    return;
  }
  if (--FOrderFall == 0) {
    successor = found.Successor;
    skipCount = 1;
  } else if ((successor = NewContext(0, 0)) == 0) {
    goto restart;
  }
  if (NumStats(FMaxContext) == 0) {
    SetSymbol(OneState(FMaxContext), found.Symbol);
    SetSuccessor(OneState(FMaxContext), successor);
  }

  {
    // Add the symbol to every context that escaped on the way down.
    const uint32_t ns = NumStats(FMinContext);
    const uint32_t s0 = SummFreq(FMinContext) - ns - (found.Freq - 1u);
    for (TPpmdRef context = FMedContext; context != FMinContext; context = Suffix(context)) {
      uint32_t ns1 = NumStats(context);
      if (ns1 != 1) {
        if ((ns1 & 1) == 0) {
          const TPpmdRef grown = FAllocator.ExpandUnits(Stats(context), ns1 >> 1);
          SetStats(context, grown);
          if (grown == 0) goto restart;
        }
        const uint32_t summ = SummFreq(context);
        SetSummFreq(context, summ + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (summ <= 8 * ns1)));
      } else {
        const TPpmdRef stats = FAllocator.AllocUnitsRare(1);
        if (stats == 0) goto restart;
        StoreState(stats, LoadState(OneState(context)));
        SetStats(context, stats);
        if (Freq(stats) < kPpmdMaxFreq / 4 - 1)
          SetFreq(stats, Freq(stats) + Freq(stats));
        else
          SetFreq(stats, kPpmdMaxFreq - 4);
        SetSummFreq(context, Freq(stats) + FInitEsc + (ns > 3));
      }
      uint32_t cf = 2 * found.Freq * (SummFreq(context) + 6u);
      const uint32_t sf = s0 + SummFreq(context);
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf) + (cf >= 4 * sf);
        SetSummFreq(context, SummFreq(context) + 3);
      } else {
        cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
        SetSummFreq(context, SummFreq(context) + cf);
      }
      const TPpmdRef added = Stats(context) + ns1 * kStateSize;
      StoreState(added, {found.Symbol, uint8_t(cf), successor});
      SetNumStats(context, ++ns1);
    }
  }

  if (found.Successor != 0) {
    if (NumStats(found.Successor) == 0 && !MakeRoot(skipCount, suffixState)) goto restart;
    FMinContext = Successor(FFoundState);
  } else {
    SetSuccessor(FFoundState, successor);
    ++FOrderFall;
  }
  FMedContext = FMinContext;
  FMaxContext = successor;
  return;

restart:
  ++FRestarts;
  StartModel();
  FEscCount = 0;
}

}  // namespace ferrox
