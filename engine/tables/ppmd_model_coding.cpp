// The symbol coding of the PPMd variant G model and the loops that code one chunk: each
// symbol is tried in the current context, and each escape moves to the next shorter one
// that has unmasked symbols; the end of the chunk is an escape out of order 0.

#include <array>

#include "engine/tables/ppmd_model.h"
#include "engine/tables/ppmd_tables.h"

namespace ferrox {

namespace {

// The adaptation step of a binary estimate: (entry + 32) div 128.
uint32_t BinMean(uint32_t entry) {
  // 95 gives 0 and 96 gives 1, so an estimate below 96 loses nothing on an escape and cannot sink
  // to 0.
  return (entry + (1u << (kPpmdPeriodBits - 2))) >> kPpmdPeriodBits;
}

}  // namespace

uint16_t& TPpmdModel::BinSummOf(TPpmdRef state) {
  const uint32_t column = FPrevSuccess + kPpmdNs2BsIndex[NumStats(Suffix(FMinContext)) - 1];
  // Freq 1 to 128 maps to the 128 rows, which is why EncodeBinSymbol stops raising it at 128.
  return FBinSumm[Freq(state) - 1][column];
}

void TPpmdModel::EncodeBinSymbol(int symbol) {
  const TPpmdRef state = OneState(FMinContext);
  // Bound before anything changes: Freq and FPrevSuccess select the cell and are both altered
  // below, yet the cell to adapt is the one the symbol was coded with.
  uint16_t& estimate = BinSummOf(state);
  if (Symbol(state) == symbol) {
    FFoundState = state;
    SetFreq(state, Freq(state) + (Freq(state) < 128));
    FSubRange.LowCount = 0;
    // The interval takes the estimate as it was before adaptation, the value the decoder compares
    // its count with.
    FSubRange.HighCount = estimate;
    estimate = uint16_t(estimate + kPpmdInterval - BinMean(estimate));
    FPrevSuccess = 1;
  } else {
    FSubRange.LowCount = estimate;
    estimate = uint16_t(estimate - BinMean(estimate));
    FSubRange.HighCount = kPpmdBinScale;
    FInitEsc = kPpmdExpEscape[estimate >> 10];
    // The count equals this context's single symbol, so EscapeToSuffix also skips suffixes that
    // hold nothing else.
    FNumMasked = 1;
    FCharMask[Symbol(state)] = FEscCount;
    FPrevSuccess = 0;
    FFoundState = 0;
  }
}

// Decides only between the symbol and an escape, then lets EncodeBinSymbol set the interval and
// adapt the model, so both directions change it identically. The -1 matches no byte and so takes
// the escape branch.
void TPpmdModel::DecodeBinSymbol(TPpmdRangeDecoder& decoder) {
  const TPpmdRef state = OneState(FMinContext);
  const uint16_t estimate = BinSummOf(state);
  const int symbol = decoder.CurrentShiftCount(kPpmdTotalBits) < estimate ? Symbol(state) : -1;
  EncodeBinSymbol(symbol);
}

// Needs a state that is not the context's first, because it reads the one before it. A symbol
// climbs at most one place per coding, which keeps frequent symbols near the front of the search.
void TPpmdModel::Update1(TPpmdRef state) {
  FFoundState = state;
  SetFreq(state, Freq(state) + 4);
  SetSummFreq(FMinContext, SummFreq(FMinContext) + 4);
  if (Freq(state) > Freq(state - kStateSize)) {
    SwapStates(state, state - kStateSize);
    // FFoundState has to follow the swapped state: Rescale moves that state to the front, and
    // AfterSymbol reads its successor.
    FFoundState = state -= kStateSize;
    if (Freq(state) > kPpmdMaxFreq) Rescale(FMinContext);
  }
}

void TPpmdModel::Update2(TPpmdRef state) {
  FFoundState = state;
  SetFreq(state, Freq(state) + 4);
  SetSummFreq(FMinContext, SummFreq(FMinContext) + 4);
  if (Freq(state) > kPpmdMaxFreq) Rescale(FMinContext);
  // A new mark makes all current masks stale without clearing the table. When the byte wraps to 0,
  // AfterSymbol clears the table; it gets that far because an escape has left FOrderFall above 0.
  ++FEscCount;
}

// A context with more than one symbol, nothing masked. Symbol -1 (the end) escapes.
void TPpmdModel::EncodeSymbol1(int symbol) {
  // Read before the total grows by 4, since the interval must belong to the frequencies the
  // decoder still sees.
  FSubRange.Scale = SummFreq(FMinContext);
  TPpmdRef state = Stats(FMinContext);
  if (Symbol(state) == symbol) {
    FSubRange.HighCount = Freq(state);
    // With frequency 30 in a total of 50, 60 > 50 sets it to 1; exactly half gives 0.
    FPrevSuccess = 2 * FSubRange.HighCount > FSubRange.Scale;
    FFoundState = state;
    SetFreq(state, Freq(state) + 4);
    SetSummFreq(FMinContext, SummFreq(FMinContext) + 4);
    if (Freq(state) > kPpmdMaxFreq) Rescale(FMinContext);
    FSubRange.LowCount = 0;
    return;
  }
  FPrevSuccess = 0;
  uint32_t lowCount = Freq(state);
  for (int left = NumStats(FMinContext) - 1;;) {
    state += kStateSize;
    if (Symbol(state) == symbol) break;
    lowCount += Freq(state);
    if (--left == 0) {
      // The escape owns what the total holds beyond the symbols' frequencies: for 6, 3 and 1 in a
      // total of 12 it gets 10 to 12.
      FSubRange.LowCount = lowCount;
      FSubRange.HighCount = FSubRange.Scale;
      FNumMasked = NumStats(FMinContext);
      FFoundState = 0;
      for (TPpmdRef s = Stats(FMinContext); s <= state; s += kStateSize)
        FCharMask[Symbol(s)] = FEscCount;
      return;
    }
  }
  // Both bounds are fixed before Update1, which raises the frequency and may move the state.
  FSubRange.LowCount = lowCount;
  FSubRange.HighCount = lowCount + Freq(state);
  Update1(state);
}

// Mirrors EncodeSymbol1, finding the symbol by count instead of by value. Its updates must stay
// the same as the encoder's, or the two models drift apart and later symbols decode wrongly.
void TPpmdModel::DecodeSymbol1(TPpmdRangeDecoder& decoder) {
  FSubRange.Scale = SummFreq(FMinContext);
  const uint32_t count = decoder.CurrentCount(FSubRange.Scale);
  TPpmdRef state = Stats(FMinContext);
  uint32_t highCount = Freq(state);
  if (count < highCount) {
    FSubRange.HighCount = highCount;
    FPrevSuccess = 2 * highCount > FSubRange.Scale;
    FFoundState = state;
    SetFreq(state, highCount + 4);
    SetSummFreq(FMinContext, SummFreq(FMinContext) + 4);
    if (highCount + 4 > kPpmdMaxFreq) Rescale(FMinContext);
    FSubRange.LowCount = 0;
    return;
  }
  FPrevSuccess = 0;
  for (int left = NumStats(FMinContext) - 1;;) {
    state += kStateSize;
    highCount += Freq(state);
    if (highCount > count) break;
    if (--left == 0) {
      FSubRange.LowCount = highCount;
      FSubRange.HighCount = FSubRange.Scale;
      FNumMasked = NumStats(FMinContext);
      FFoundState = 0;
      for (TPpmdRef s = Stats(FMinContext); s <= state; s += kStateSize)
        FCharMask[Symbol(s)] = FEscCount;
      return;
    }
  }
  FSubRange.HighCount = highCount;
  FSubRange.LowCount = highCount - Freq(state);
  Update1(state);
}

// The secondary escape estimate of a context after escapes: by its unmasked count, whether
// its suffix has many more symbols, how low its total is, and how many were masked.
TPpmdModel::TSee2Context* TPpmdModel::MakeEscFreq2(int unmasked) {
  const int numStats = NumStats(FMinContext);
  // With 256 symbols, as in order 0, no further byte is possible, so the escape gets a single
  // slot. The dummy entry's Shift makes Update do nothing.
  if (numStats == 256) {
    FSubRange.Scale = 1;
    return &FSee2[43][0];
  }
  // For 5 symbols with 2 masked, a suffix of 12 and a total of 40: 3 < 7 adds 1, 40 < 55 adds 2,
  // and 2 > 3 adds nothing, giving column 3.
  const int column = (unmasked < NumStats(Suffix(FMinContext)) - numStats) +
                     2 * (SummFreq(FMinContext) < 11 * numStats) +
                     4 * (FNumMasked > unmasked);
  TSee2Context* see = &FSee2[kPpmdNs2Index[unmasked - 1]][column];
  // Mean also takes its share out of Summ; after an escape the caller adds the whole scale back.
  // It is at least 1, so an escape can always be coded.
  FSubRange.Scale = see->Mean();
  return see;
}

// A context with masked symbols: only the unmasked ones take part.
void TPpmdModel::EncodeSymbol2(int symbol) {
  // The masked symbols all recur in this shorter context, so the difference is the number still
  // possible.
  int left = NumStats(FMinContext) - FNumMasked;
  if (left <= 0) {
    FBroken = true;
    // Leaving no found state keeps the chunk loop escaping until the suffixes run out, where
    // FBroken turns the result into false.
    FFoundState = 0;
    FSubRange = {0, 1, 1};
    return;
  }
  TSee2Context* see = MakeEscFreq2(left);
  TPpmdRef state = Stats(FMinContext) - kStateSize;
  uint32_t highCount = 0;
  do {
    do state += kStateSize;
    while (FCharMask[Symbol(state)] == FEscCount);
    highCount += Freq(state);
    if (Symbol(state) == symbol) {
      FSubRange.HighCount = highCount;
      FSubRange.LowCount = highCount - Freq(state);
      // The scale needs the unmasked symbols after the found one too. With frequencies 3, 5, 2 and
      // an escape estimate of 4, the second symbol gets 3 to 8 of 14.
      for (TPpmdRef rest = state; --left > 0;) {
        do rest += kStateSize;
        while (FCharMask[Symbol(rest)] == FEscCount);
        highCount += Freq(rest);
      }
      FSubRange.Scale += highCount;
      see->Update();
      Update2(state);
      return;
    }
    // Marked while searching, so an escape finds them all masked. If the symbol turns up later,
    // Update2's new mark cancels these.
    FCharMask[Symbol(state)] = FEscCount;
  } while (--left);
  FSubRange.LowCount = highCount;
  FSubRange.Scale += highCount;
  FSubRange.HighCount = FSubRange.Scale;
  // Adding the whole scale raises the escape estimate for similar contexts.
  see->Summ = uint16_t(see->Summ + FSubRange.Scale);
  FNumMasked = NumStats(FMinContext);
}

void TPpmdModel::DecodeSymbol2(TPpmdRangeDecoder& decoder) {
  const int unmasked = NumStats(FMinContext) - FNumMasked;
  if (unmasked <= 0) {
    // Takes the same broken-model branch there, as the unmasked count is computed alike.
    EncodeSymbol2(-1);
    return;
  }
  TSee2Context* see = MakeEscFreq2(unmasked);
  // Keeps the unmasked states from the summing pass, since the count can be read only once the
  // full scale is known.
  std::array<TPpmdRef, 256> candidates;
  TPpmdRef state = Stats(FMinContext) - kStateSize;
  uint32_t total = 0;
  for (int i = 0; i < unmasked; ++i) {
    do state += kStateSize;
    while (FCharMask[Symbol(state)] == FEscCount);
    total += Freq(state);
    candidates[i] = state;
  }
  FSubRange.Scale += total;
  const uint32_t count = decoder.CurrentCount(FSubRange.Scale);
  if (count < total) {
    uint32_t highCount = 0;
    int i = 0;
    while ((highCount += Freq(candidates[i])) <= count) ++i;
    FSubRange.HighCount = highCount;
    FSubRange.LowCount = highCount - Freq(candidates[i]);
    see->Update();
    Update2(candidates[i]);
    return;
  }
  FSubRange.LowCount = total;
  FSubRange.HighCount = FSubRange.Scale;
  // Masking waits until the escape is certain; a found symbol needs none, as Update2 changes the
  // mark.
  for (int i = 0; i < unmasked; ++i) FCharMask[Symbol(candidates[i])] = FEscCount;
  see->Summ = uint16_t(see->Summ + FSubRange.Scale);
  FNumMasked = NumStats(FMinContext);
}

// Moves down the suffixes past the contexts whose every symbol is masked; false past
// order 0, which ends the chunk.
bool TPpmdModel::EscapeToSuffix() {
  do {
    // Skipped contexts count too, because FOrderFall measures the distance from the longest order,
    // not the number of escapes coded.
    ++FOrderFall;
    FMinContext = Suffix(FMinContext);
    if (FMinContext == 0) return false;
  } while (NumStats(FMinContext) == FNumMasked);
  return true;
}

void TPpmdModel::AfterSymbol() {
  // At the longest order with a filled successor, coding just moves on. An empty successor still
  // has to be built, which UpdateModel does through MakeRoot.
  if (FOrderFall == 0 && NumStats(Successor(FFoundState)) != 0) {
    FMinContext = FMedContext = Successor(FFoundState);
  } else {
    UpdateModel();
    if (FEscCount == 0) ClearMask();
  }
}

bool TPpmdModel::EncodeChunk(const uint8_t* data, size_t size, uint32_t order,
                             uint32_t megabytes, std::vector<uint8_t>& output) {
  if (!StartChunk(order, megabytes)) return false;
  TPpmdRangeEncoder encoder(output);
  for (size_t position = 0;; ++position) {
    // The loop runs one step past the data, where -1 escapes from every context and so codes the
    // end marker.
    const int symbol = position < size ? data[position] : -1;
    if (NumStats(FMinContext) != 1) {
      EncodeSymbol1(symbol);
      encoder.Encode(FSubRange);
    } else {
      EncodeBinSymbol(symbol);
      encoder.EncodeShift(FSubRange, kPpmdTotalBits);
    }
    while (FFoundState == 0) {
      encoder.Normalize();
      if (!EscapeToSuffix()) {
        encoder.Flush();
        // Leaving order 0 is right only for the end marker; a real byte ending here means the
        // model lacked it.
        return symbol == -1 && !FBroken && !encoder.Broken();
      }
      EncodeSymbol2(symbol);
      encoder.Encode(FSubRange);
    }
    AfterSymbol();
    encoder.Normalize();
    if (FBroken || encoder.Broken()) return false;
  }
}

// Bytes decoded before a failure stay in output, so a false answer does not mean that output is
// unchanged.
bool TPpmdModel::DecodeChunk(const uint8_t* data, size_t size, uint32_t order,
                             uint32_t megabytes, std::vector<uint8_t>& output, size_t limit) {
  if (!StartChunk(order, megabytes)) return false;
  TPpmdRangeDecoder decoder(data, size);
  for (;;) {
    if (NumStats(FMinContext) != 1)
      DecodeSymbol1(decoder);
    else
      DecodeBinSymbol(decoder);
    decoder.RemoveSubRange(FSubRange);
    while (FFoundState == 0) {
      decoder.Normalize();
      if (!EscapeToSuffix()) return !decoder.Overrun() && !FBroken;
      DecodeSymbol2(decoder);
      decoder.RemoveSubRange(FSubRange);
    }
    // Tested only when another byte arrives, so a chunk of exactly limit bytes can still reach its
    // end marker.
    if (output.size() >= limit) return false;
    // The symbol is read before AfterSymbol, which may restart the model and rebuild the heap that
    // FFoundState points into.
    output.push_back(Symbol(FFoundState));
    AfterSymbol();
    decoder.Normalize();
    if (decoder.Overrun() || FBroken) return false;
  }
}

}  // namespace ferrox
