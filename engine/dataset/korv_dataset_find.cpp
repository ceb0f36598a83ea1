// TKorvDataset's FindFirst, FindNext, FindLast and FindPrior: the Filter text used as a
// search expression over the whole table (whether or not Filtered is set), its matches
// kept in list order and walked from the current match; plain navigation without a text.
#include <algorithm>

#include "engine/dataset/korv_dataset.h"
#include "engine/tables/korv_data_manager.h"

namespace ferrox {

bool TKorvDataset::FindRecord(bool restart, bool goForward) {
  TOperationScope operation(*this);
  PrepareCursorMove();
  bool found = false;
  if (FFilter.empty() || (FBDELikeFilter && !Filtered())) {
    if (restart && goForward) First();
    else if (restart) Last();
    else if (goForward) Next();
    else Prior();
    found = goForward ? !Eof() : !Bof();
  } else {
    if (restart) {
      FFindMatchesStale = false;
      ComputeFindMatches();
    } else if (FFindMatchesStale) {
      FFindMatchesStale = false;
      ComputeFindMatches();
      FFindPos = std::min(FFindPos, int32_t(FFindMatches.size()));
    }
    const int32_t target = NextFindMatch(restart, goForward);
    if (target >= 0) {
      found = true;
      FListPos = target;
    }
    if (found && Active()) Resync(rmExact | rmCenter);
  }
  SetFound(found);
  if (found) DoAfterScroll();
  return found;
}

// The matches of the Filter text in list order. Strings compare whole unless the text ends
// with a value written with a trailing "*" (the parser drops that star).
void TKorvDataset::ComputeFindMatches() {
  TFilterOptions options = FFilterOptions;
  if ((options & foNoPartialCompare) == 0 && (FFilter.size() < 2 || FFilter[FFilter.size() - 2] != '*'))
    options |= foNoPartialCompare;
  FFindParser.SetTable(FDataManager);
  FFindParser.SetOptions(options);
  FFindParser.SetExpression(FFilter);
  FFindMatches.clear();
  if (FFindParser.Count() == 0) return;
  const TBitsArray& marks = FFindParser.Parse();
  for (int32_t physRecNo : FRecordList)
    if (marks[size_t(physRecNo)] != 0) FFindMatches.push_back(physRecNo);
}

// The list position of the match to move to, -1 when there is none; FFindPos follows.
int32_t TKorvDataset::NextFindMatch(bool restart, bool goForward) {
  const int32_t count = int32_t(FFindMatches.size());
  if (restart) {
    if (count == 0) return -1;
    FFindPos = goForward ? 0 : count - 1;
    return GetPositionByPhysRecNo(FFindMatches[size_t(FFindPos)]);
  }
  // A match that left the list since is passed over.
  if (goForward) {
    while (FFindPos < count - 1) {
      const int32_t position = GetPositionByPhysRecNo(FFindMatches[size_t(++FFindPos)]);
      if (position >= 0) return position;
    }
  } else {
    while (FFindPos >= 1) {
      const int32_t position = GetPositionByPhysRecNo(FFindMatches[size_t(--FFindPos)]);
      if (position >= 0) return position;
    }
  }
  return -1;
}

}  // namespace ferrox
