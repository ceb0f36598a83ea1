// The directory entries in memory: keeping both indexes ordered through every change,
// resolving paths through them, and wildcard searches over the entries of one folder.
#include "storage/container/dir_array.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/locale/ansi_collation.h"
#include "platform/system/date_time.h"
#include "platform/system/exception.h"
#include "platform/system/text_encoding.h"
#include "platform/system/wildcard_mask.h"

namespace ferrox {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A live entry's name as the load sorts it.
struct TNameKey {
  uint64_t Prefix;  // the first eight ranks of the name, the first highest, zeros after a short name
  int32_t ItemNo;
  uint32_t At;      // all its ranks, in a buffer of the sort: from At, Length of them
  uint32_t Length;
};

// Orders keys by Prefix, keeping the order of equal ones: one counting pass per byte from the
// lowest, passing over a byte that every key has alike.
void SortByPrefix(std::vector<TNameKey>& keys) {
  std::vector<TNameKey> sorted(keys.size());
  for (int shift = 0; shift < 64; shift += 8) {
    std::array<size_t, 256> starts{};
    for (const TNameKey& key : keys) ++starts[(key.Prefix >> shift) & 0xFF];
    if (std::find(starts.begin(), starts.end(), keys.size()) != starts.end()) continue;
    size_t next = 0;
    for (size_t& start : starts) next += std::exchange(start, next);
    for (const TNameKey& key : keys) sorted[starts[(key.Prefix >> shift) & 0xFF]++] = key;
    keys.swap(sorted);
  }
}

bool CharsMatch(char a, char b) { return a == b || std::abs(int(uint8_t(a)) - int(uint8_t(b))) == 32; }

}  // namespace

TDIRArray::TDIRArray() : FNameIndex(16, 4096), FParentIndex(16, 4096) {}

void TDIRArray::Add(const TDirEntry& entry) {
  FEntries.push_back(entry);
  if (entry.Deleted)
    FDeleted.insert(Count() - 1);
  else
    IndexEntry(Count() - 1);
}

// Inserting one by one would move half an index for every entry; sorting once costs a
// bisection's worth of comparisons per entry.
void TDIRArray::AddLoaded(std::vector<TDirEntry> entries) {
  const int32_t first = Count();
  // At load the array is empty and takes the vector whole, without moving an entry.
  if (FEntries.empty())
    FEntries = std::move(entries);
  else
    FEntries.insert(FEntries.end(), std::make_move_iterator(entries.begin()),
                    std::make_move_iterator(entries.end()));
  for (int32_t itemNo = first; itemNo < Count(); ++itemNo) {
    if (FEntries[size_t(itemNo)].Deleted) {
      FDeleted.insert(itemNo);
    } else {
      FNameIndex.Add(itemNo);
      FParentIndex.Add(itemNo);
    }
  }
  SortIndexes();
}

void TDIRArray::SortIndexes() {
  std::vector<int32_t> names = FNameIndex.Items();
  const TAnsiCollation& collation = EngineCollation();
  if (collation.RanksArePermutation()) {
    SortNamesByRanks(names, collation);
  } else {
    std::sort(names.begin(), names.end(), [this, &collation](int32_t a, int32_t b) {
      const TDirEntry& entry = FEntries[size_t(b)];
      return NameBefore(collation, a, entry.Name, entry.ParentID, b);
    });
  }
  // The entries come in entry-number order, so a stable sort by parent alone gives the
  // order by parent and entry number.
  std::vector<int32_t> parents = FParentIndex.Items();
  const auto byParent = [this](int32_t a, int32_t b) {
    return FEntries[size_t(a)].ParentID < FEntries[size_t(b)].ParentID;
  };
  if (!std::is_sorted(parents.begin(), parents.end(), byParent))
    std::stable_sort(parents.begin(), parents.end(), byParent);
  for (int32_t i = 0; i < int32_t(names.size()); ++i) {
    FNameIndex[i] = names[size_t(i)];
    FParentIndex[i] = parents[size_t(i)];
  }
}

// Names compare as their strings of upper-case ranks: each is made once, into one buffer for
// all, and its first eight ranks as one number order the keys in a few counting passes;
// only keys whose first eight ranks agree are compared further.
void TDIRArray::SortNamesByRanks(std::vector<int32_t>& names, const TAnsiCollation& collation) const {
  std::array<uint8_t, 256> rankOf;
  for (size_t c = 0; c < rankOf.size(); ++c) rankOf[c] = collation.Rank(collation.UpperCase(uint8_t(c)));
  size_t totalLength = 0;
  for (int32_t itemNo : names) totalLength += FEntries[size_t(itemNo)].Name.size();
  std::vector<uint8_t> keyBytes(totalLength);
  std::vector<TNameKey> order;
  order.reserve(names.size());
  uint32_t at = 0;
  for (int32_t itemNo : names) {
    const std::string& name = FEntries[size_t(itemNo)].Name;
    uint8_t* key = keyBytes.data() + at;
    for (size_t i = 0; i < name.size(); ++i) key[i] = rankOf[uint8_t(name[i])];
    uint64_t prefix = 0;
    for (size_t i = 0; i < 8; ++i) prefix = prefix << 8 | (i < name.size() ? key[i] : 0);
    order.push_back({prefix, itemNo, at, uint32_t(name.size())});
    at += uint32_t(name.size());
  }
  SortByPrefix(order);
  const auto before = [&](const TNameKey& a, const TNameKey& b) {
    const uint32_t common = std::min(a.Length, b.Length);
    const int byName =
        common == 0 ? 0 : std::memcmp(keyBytes.data() + a.At, keyBytes.data() + b.At, common);
    if (byName != 0) return byName < 0;
    if (a.Length != b.Length) return a.Length < b.Length;
    const int32_t pa = FEntries[size_t(a.ItemNo)].ParentID;
    const int32_t pb = FEntries[size_t(b.ItemNo)].ParentID;
    return pa != pb ? pa < pb : a.ItemNo < b.ItemNo;
  };
  for (size_t first = 0, last = 0; first < order.size(); first = last) {
    last = first + 1;
    while (last < order.size() && order[last].Prefix == order[first].Prefix) ++last;
    if (last - first > 1) std::sort(order.begin() + long(first), order.begin() + long(last), before);
  }
  for (size_t i = 0; i < order.size(); ++i) names[i] = order[i].ItemNo;
}

const TDirEntry& TDIRArray::ReadItem(int32_t itemNo) const {
  if (itemNo < 0 || itemNo >= Count())
    throw Exception("TDIRArray.ReadItem - invalid itemNo = " + std::to_string(itemNo));
  return FEntries[size_t(itemNo)];
}

void TDIRArray::SetSize(int32_t total) {
  if (total < Count())
    throw Exception("TDIRArray.SetSize - newSize < itemCount error.  newSize = " +
                    std::to_string(total) + " itemCount = " + std::to_string(Count()));
  FEntries.reserve(size_t(total));
}

void TDIRArray::UpdateItem(int32_t itemNo, const TDirEntry& entry) {
  if (itemNo < 0 || itemNo >= Count())
    throw Exception("TDIRArray.UpdateItem - invalid itemNo = " + std::to_string(itemNo));
  // A live entry that keeps its name and parent keeps its places in both indexes (a size
  // or a time stamp changed).
  TDirEntry& old = FEntries[size_t(itemNo)];
  if (!old.Deleted && !entry.Deleted && old.Name == entry.Name && old.ParentID == entry.ParentID) {
    old = entry;
    return;
  }
  // The old entry leaves the indexes while it is still in place, so that the bisection
  // searches see the order they were built with.
  if (!FEntries[size_t(itemNo)].Deleted) UnindexEntry(itemNo, FEntries[size_t(itemNo)]);
  FEntries[size_t(itemNo)] = entry;
  if (entry.Deleted) {
    FDeleted.insert(itemNo);
  } else {
    FDeleted.erase(itemNo);
    IndexEntry(itemNo);
  }
}

void TDIRArray::IndexEntry(int32_t itemNo) {
  const TDirEntry& entry = FEntries[size_t(itemNo)];
  FNameIndex.Insert(NameLowerBound(entry.Name, entry.ParentID, itemNo), itemNo);
  FParentIndex.Insert(ParentLowerBound(entry.ParentID, itemNo), itemNo);
}

void TDIRArray::UnindexEntry(int32_t itemNo, const TDirEntry& old) {
  const int32_t namePos = NameLowerBound(old.Name, old.ParentID, itemNo);
  if (namePos >= FNameIndex.Count() || FNameIndex[namePos] != itemNo)
    throw Exception("TDIRArray.UpdateItem - old name position not found. Position = " +
                    std::to_string(itemNo) + ", ItemCount = " + std::to_string(Count()) +
                    ", FileName = \"" + AnsiToUtf8(old.Name) + "\"");
  const int32_t parentPos = ParentLowerBound(old.ParentID, itemNo);
  if (parentPos >= FParentIndex.Count() || FParentIndex[parentPos] != itemNo)
    throw Exception("TDIRArray.UpdateItem - old parentID position not found. Position = " +
                    std::to_string(itemNo) + ", ItemCount = " + std::to_string(Count()) +
                    ", ParentID = " + std::to_string(old.ParentID));
  FNameIndex.Delete(namePos);
  FParentIndex.Delete(parentPos);
}

// Whether the indexed entry sorts before (name, parent, itemNo).
bool TDIRArray::NameBefore(const TAnsiCollation& collation, int32_t indexed, std::string_view name,
                           int32_t parent, int32_t itemNo) const {
  const TDirEntry& entry = FEntries[size_t(indexed)];
  const int order = collation.CompareNames(entry.Name, name);
  if (order != 0) return order < 0;
  if (entry.ParentID != parent) return entry.ParentID < parent;
  return indexed < itemNo;
}

// The collation is looked up once per search, not once per comparison.
int32_t TDIRArray::NameLowerBound(std::string_view name, int32_t parent, int32_t itemNo) const {
  const TAnsiCollation& collation = EngineCollation();
  int32_t low = 0;
  int32_t high = FNameIndex.Count();
  while (low < high) {
    const int32_t middle = (low + high) / 2;
    if (NameBefore(collation, FNameIndex[middle], name, parent, itemNo))
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

int32_t TDIRArray::ParentLowerBound(int32_t parent, int32_t itemNo) const {
  int32_t low = 0;
  int32_t high = FParentIndex.Count();
  while (low < high) {
    const int32_t middle = (low + high) / 2;
    const int32_t indexed = FParentIndex[middle];
    const int32_t indexedParent = FEntries[size_t(indexed)].ParentID;
    if (indexedParent < parent || (indexedParent == parent && indexed < itemNo))
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

int32_t TDIRArray::FindPath(std::string_view path, int32_t start) const {
  if (path.empty() || start < -1 || start >= Count()) return -2;
  if (path == "\\" || path == "/") return -1;
  int32_t current = start;
  // Component by component, each ending at a separator or at the end of the path.
  for (size_t begin = 0;;) {
    size_t end = begin;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string_view part = path.substr(begin, end - begin);
    if (part.empty()) {
      if (begin != 0) return -2;
      current = -1;  // a leading separator starts at the root
    } else if (part == "..") {
      if (current >= Count()) return -3;
      if (current >= 0) current = FEntries[size_t(current)].ParentID;  // the root stays
    } else {
      current = LookUpChild(current, part.substr(0, kDirEntry::kMaxNameLength));
      if (current < -1) return current;
    }
    if (end == path.size()) return current;
    begin = end + 1;
  }
}

// The child of folder named name: -2 when no entry has that name, -3 when only entries of
// other folders have it. Entries of one name lie together, ordered by parent, so the entry
// just before the place of (name, folder) tells whether another folder holds the name.
int32_t TDIRArray::LookUpChild(int32_t folder, std::string_view name) const {
  const TAnsiCollation& collation = EngineCollation();
  const int32_t position = NameLowerBound(name, folder, INT32_MIN);
  if (position < FNameIndex.Count()) {
    const TDirEntry& entry = FEntries[size_t(FNameIndex[position])];
    if (collation.CompareNames(entry.Name, name) == 0)
      return entry.ParentID == folder ? FNameIndex[position] : -3;
  }
  if (position > 0 &&
      collation.CompareNames(FEntries[size_t(FNameIndex[position - 1])].Name, name) == 0)
    return -3;
  return -2;
}

std::vector<int32_t> TDIRArray::Children(int32_t folder) const {
  std::vector<int32_t> children;
  for (int32_t position = ParentLowerBound(folder, INT32_MIN); position < FParentIndex.Count();
       ++position) {
    const int32_t itemNo = FParentIndex[position];
    if (FEntries[size_t(itemNo)].ParentID != folder) break;
    children.push_back(itemNo);
  }
  return children;
}

int32_t TDIRArray::FindFirst(std::string_view mask, int32_t attributes, int32_t start,
                             TCofraSearchRec& rec) {
  size_t slot = 0;
  while (slot < FFindSlots.size() && FFindSlots[slot].Open) ++slot;
  if (slot == FFindSlots.size()) FFindSlots.emplace_back();
  TFindSlot& find = FFindSlots[slot];
  find = TFindSlot{true, {}, 0};
  rec.FindHandle = int32_t(slot);
  rec.ExcludeAttr = (attributes & 0x1E) ^ 0x1E;

  const size_t cut = mask.find_last_of("\\/");
  const bool hasSeparator = cut != std::string_view::npos;
  const std::string_view namePart = hasSeparator ? mask.substr(cut + 1) : mask;
  const int32_t folder =
      ResolveMaskFolder(hasSeparator ? mask.substr(0, cut) : std::string_view(), hasSeparator, start);
  if (folder < -1) {
    FindClose(rec);
    return kFindNoFolder;
  }
  for (int32_t itemNo : Children(folder)) {
    const TDirEntry& entry = FEntries[size_t(itemNo)];
    if (entry.Attributes & rec.ExcludeAttr) continue;
    if (namePart == "*.*" || MatchesMask(entry.Name, namePart)) find.Matches.push_back(itemNo);
  }
  return FindNext(rec);
}

int32_t TDIRArray::ResolveMaskFolder(std::string_view folderPart, bool hasSeparator,
                                     int32_t start) const {
  if (!hasSeparator) return start < Count() ? start : -2;
  if (folderPart.empty()) return -1;
  return FindPath(folderPart, start);
}

int32_t TDIRArray::FindNext(TCofraSearchRec& rec) {
  if (rec.FindHandle < 0 || size_t(rec.FindHandle) >= FFindSlots.size()) return kFindNoMore;
  TFindSlot& find = FFindSlots[size_t(rec.FindHandle)];
  if (!find.Open) return kFindClosed;
  if (find.Next >= find.Matches.size()) return kFindNoMore;
  FillRecord(find.Matches[find.Next++], rec);
  return kFindOk;
}

void TDIRArray::FindClose(TCofraSearchRec& rec) {
  if (rec.FindHandle < 0 || size_t(rec.FindHandle) >= FFindSlots.size()) return;
  FFindSlots[size_t(rec.FindHandle)] = TFindSlot();
}

void TDIRArray::FillRecord(int32_t itemNo, TCofraSearchRec& rec) const {
  const TDirEntry& entry = FEntries[size_t(itemNo)];
  rec.Time = FileTimeToFileDate(entry.LastWriteTime);
  rec.Size = entry.Size;
  rec.Attr = entry.Attributes;
  rec.Name = AnsiToUtf8(entry.Name);
  rec.CreationTime = entry.CreationTime;
  rec.LastAccessTime = entry.LastAccessTime;
  rec.LastWriteTime = entry.LastWriteTime;
}

bool TDIRArray::MatchesMask(std::string_view name, std::string_view mask) {
  return MatchesWildcardMask(name, mask, CharsMatch);
}

}  // namespace ferrox
