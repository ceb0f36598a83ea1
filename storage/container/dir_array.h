// TDIRArray: every directory entry of the container in memory, in entry-number order, with
// two sorted indexes of the live entries (by name ignoring case, by parent), path
// resolution, and the match lists of open wildcard searches.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "storage/container/cofra_search_rec.h"
#include "storage/container/dir_entry.h"
#include "storage/container/integer_array.h"

namespace ferrox {

class TAnsiCollation;

// Paths and masks here are code-page bytes; components are separated by "\" or "/". The
// name index is ordered by name ignoring case, then parent, then entry number, so that one
// bisection finds a name in a folder however many folders hold that name; the parent index
// by parent, then entry number.
class TDIRArray {
public:
  TDIRArray();

  int32_t Count() const { return int32_t(FEntries.size()); }
  int32_t IndexedCount() const { return FNameIndex.Count(); }

  // Appends entry under the next entry number, indexing it unless it is deleted.
  void Add(const TDirEntry& entry);
  // Appends all of entries and sorts both indexes once: the directory as it is loaded.
  void AddLoaded(std::vector<TDirEntry> entries);
  // The lowest entry number of a deleted entry, -1 when none is.
  int32_t FirstDeleted() const { return FDeleted.empty() ? -1 : *FDeleted.begin(); }
  void UpdateItem(int32_t itemNo, const TDirEntry& entry);
  const TDirEntry& ReadItem(int32_t itemNo) const;
  // Reserves room for total entries.
  void SetSize(int32_t total);

  // The entry reached from start (-1 the root): -1 for the root itself, -2 when a name
  // is not found at all or the path is malformed, -3 when a name exists elsewhere only.
  int32_t FindPath(std::string_view path, int32_t start) const;

  int32_t FindFirst(std::string_view mask, int32_t attributes, int32_t start, TCofraSearchRec& rec);
  int32_t FindNext(TCofraSearchRec& rec);
  void FindClose(TCofraSearchRec& rec);

  // Live children of folder (-1 the root), in parent-index order.
  std::vector<int32_t> Children(int32_t folder) const;

  // Whether mask ("*", "?" and characters equal or differing by 32) matches name.
  static bool MatchesMask(std::string_view name, std::string_view mask);

private:
  struct TFindSlot {
    bool Open = false;
    std::vector<int32_t> Matches;  // entry numbers
    size_t Next = 0;               // the next match FindNext reports
  };

  // The first place in the name index not before (name, parent, itemNo).
  int32_t NameLowerBound(std::string_view name, int32_t parent, int32_t itemNo) const;
  // The first place in the parent index not before (parent, itemNo).
  int32_t ParentLowerBound(int32_t parent, int32_t itemNo) const;
  bool NameBefore(const TAnsiCollation& collation, int32_t indexed, std::string_view name,
                  int32_t parent, int32_t itemNo) const;
  void SortIndexes();
  void SortNamesByRanks(std::vector<int32_t>& names, const TAnsiCollation& collation) const;
  void IndexEntry(int32_t itemNo);
  void UnindexEntry(int32_t itemNo, const TDirEntry& old);
  int32_t LookUpChild(int32_t folder, std::string_view name) const;
  int32_t ResolveMaskFolder(std::string_view folderPart, bool hasSeparator, int32_t start) const;
  void FillRecord(int32_t itemNo, TCofraSearchRec& rec) const;

  std::vector<TDirEntry> FEntries;   // by entry number
  TIntegerArray FNameIndex;          // live entries by name, ignoring case
  TIntegerArray FParentIndex;        // live entries by parent entry number
  std::vector<TFindSlot> FFindSlots; // one per search; closed slots are reused
  std::set<int32_t> FDeleted;        // entry numbers of the deleted entries
};

}  // namespace ferrox
