// Navigation and bookmarks of TDataSet: First, Last and MoveBy over the buffer window,
// and bookmarks taken from the active buffer and followed through the descendant.
#include <algorithm>
#include <cstdlib>

#include "platform/data/database_error.h"
#include "platform/data/dataset.h"

namespace ferrox {

using namespace data_messages;

void TDataSet::First() {
  TOperationScope operation(*this);
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  // Also when a fetch fails: the records fetched before it are shown.
  try {
    InternalFirst();
    GetNextRecords();
  } catch (...) {
    FBOF = true;
    FEOF = FRecordCount == 0;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  FBOF = true;
  FEOF = FRecordCount == 0;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Last() {
  TOperationScope operation(*this);
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  // Also when a fetch fails: the records fetched before it are shown.
  try {
    InternalLast();
    GetPriorRecords();
  } catch (...) {
    ShowLastRecords();
    throw;
  }
  ShowLastRecords();
  DoAfterScroll();
}

void TDataSet::ShowLastRecords() {
  FActiveRecord = std::max(FRecordCount - 1, 0);
  FEOF = true;
  FBOF = FRecordCount == 0;
  DataEvent(deDataSetChange, 0);
}

// The links hear how far the buffer indexes moved (deDataSetScroll with that distance),
// or a whole change when the window was replaced.
int TDataSet::MoveBy(int distance) {
  TOperationScope operation(*this);
  CheckBrowseMode();
  if ((distance > 0 && FEOF) || (distance < 0 && FBOF) || distance == 0) return 0;
  DoBeforeScroll();
  FBOF = false;
  FEOF = false;
  FWindowShift = 0;
  int moved = 0;
  try {
    while (distance > 0) {
      if (FActiveRecord < FRecordCount - 1) {
        ++FActiveRecord;
      } else if (GetNextRecord()) {
        FActiveRecord = FRecordCount - 1;
      } else {
        FEOF = true;
        break;
      }
      --distance;
      ++moved;
    }
    while (distance < 0) {
      if (FActiveRecord > 0) {
        --FActiveRecord;
      } else if (GetPriorRecord()) {
        FActiveRecord = 0;
      } else {
        FBOF = true;
        break;
      }
      ++distance;
      --moved;
    }
  } catch (...) {
    DataEvent(deDataSetChange, 0);
    throw;
  }
  if (std::abs(FWindowShift) >= FBufferCount) {
    DataEvent(deDataSetChange, 0);
  } else {
    DataEvent(deDataSetScroll, FWindowShift);
  }
  DoAfterScroll();
  return moved;
}

TBookmark TDataSet::GetBookmark() {
  TOperationScope operation(*this);
  bool available = (FState == dsBrowse || FState == dsEdit || FState == dsInsert) &&
                   FBookmarkSize > 0 && FRecordCount > 0 &&
                   GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
  if (!available) return {};
  TBookmark bookmark(size_t(FBookmarkSize), 0);
  GetBookmarkData(ActiveBuffer(), bookmark.data());
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  TOperationScope operation(*this);
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

int TDataSet::RecNo() {
  TOperationScope operation(*this);
  return GetRecNo();
}

int TDataSet::RecordCount() {
  TOperationScope operation(*this);
  return GetRecordCount();
}

// The base cannot tell whether a record still exists; descendants answer.
bool TDataSet::BookmarkValid(const uint8_t*) { return false; }

int TDataSet::CompareBookmarks(const uint8_t* bookmark1, const uint8_t* bookmark2) {
  if (bookmark1 == nullptr && bookmark2 == nullptr) return 0;
  if (bookmark2 == nullptr) return -1;
  if (bookmark1 == nullptr) return 1;
  return 0;
}

}  // namespace ferrox
