// The string list and the UTF-8 comparisons it sorts and searches with: code point order,
// optionally after ICU's simple case folding.
#include "platform/system/string_list.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "platform/system/format.h"

namespace ferrox {

// ---- Comparisons ----

namespace {

// Ill-formed bytes rank after every code point, each byte by its value.
constexpr int32_t kIllFormedBase = 0x110000;

// The next code point of text at offset (advancing offset), case-folded when asked. An
// ill-formed sequence counts one byte at a time, so that different bytes never compare
// equal.
int32_t NextCodePoint(std::string_view text, int32_t& offset, bool fold) {
  // The offset must lie inside the text on entry; CompareCodePoints checks this before each call.
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t start = offset;
  UChar32 c = 0;
  U8_NEXT(bytes, offset, int32_t(text.size()), c);
  if (c < 0) {
    // U8_NEXT may have stepped over several bytes of a broken sequence, so the offset is set back
    // to one past its start. The cut-off pair E2 82 gives 0x1100E2 and then 0x110082.
    offset = start + 1;
    return kIllFormedBase + bytes[start];
  }
  // Simple folding maps one code point to exactly one, so a sharp s does not match "ss".
  return fold ? int32_t(u_foldCase(c, U_FOLD_CASE_DEFAULT)) : int32_t(c);
}

int CompareCodePoints(std::string_view a, std::string_view b, bool fold) {
  int32_t i = 0;
  int32_t j = 0;
  while (i < int32_t(a.size()) && j < int32_t(b.size())) {
    int32_t ca = NextCodePoint(a, i, fold);
    int32_t cb = NextCodePoint(b, j, fold);
    // The first differing code point decides. If one text runs out first it ranks lower, so "ab"
    // comes before "abc".
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  bool aDone = i >= int32_t(a.size());
  bool bDone = j >= int32_t(b.size());
  if (aDone && bDone) return 0;
  return aDone ? -1 : 1;
}

}  // namespace

int Utf8CompareText(std::string_view a, std::string_view b) {
  return CompareCodePoints(a, b, true);
}

int Utf8CompareStr(std::string_view a, std::string_view b) {
  return CompareCodePoints(a, b, false);
}

bool Utf8SameText(std::string_view a, std::string_view b) { return Utf8CompareText(a, b) == 0; }

// ---- Items ----

int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  return FCaseSensitive ? Utf8CompareStr(a, b) : Utf8CompareText(a, b);
}

void TStringList::CheckIndex(int32_t index) const {
  if (index < 0 || index >= Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

const std::string& TStringList::Strings(int32_t index) const {
  CheckIndex(index);
  return FItems[size_t(index)].Value;
}

void TStringList::SetStrings(int32_t index, std::string value) {
  // A replaced value could break the order that the binary search relies on. SetObjects has no
  // such check because objects play no part in the order.
  if (FSorted) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(index);
  FItems[size_t(index)].Value = std::move(value);
}

void* TStringList::Objects(int32_t index) const {
  CheckIndex(index);
  return FItems[size_t(index)].Object;
}

void TStringList::SetObjects(int32_t index, void* object) {
  CheckIndex(index);
  FItems[size_t(index)].Object = object;
}

int32_t TStringList::Add(std::string value) { return AddObject(std::move(value), nullptr); }

// An unsorted list appends and never looks for duplicates. A sorted one takes the position from
// FindSorted: adding "b" to "a", "c" gives index 1.
int32_t TStringList::AddObject(std::string value, void* object) {
  if (!FSorted) {
    InsertItem(Count(), std::move(value), object);
    return Count() - 1;
  }
  int32_t index = 0;
  if (FindSorted(value, index)) {
    // The item already present is kept with its own object, and the object passed in is not
    // stored.
    if (FDuplicates == TDuplicates::dupIgnore) return index;
    if (FDuplicates == TDuplicates::dupError)
      throw EStringListError("String list does not allow duplicates");
  }
  // When duplicates are accepted, the index is that of the first equal item, so the new one goes
  // in front of its equals.
  InsertItem(index, std::move(value), object);
  return index;
}

void TStringList::AddStrings(const TStringList& other) {
  // Going through AddObject applies this list's own order and duplicate rule to each item.
  for (const TItem& item : other.FItems) AddObject(item.Value, item.Object);
}

void TStringList::Insert(int32_t index, std::string value) {
  InsertObject(index, std::move(value), nullptr);
}

void TStringList::InsertObject(int32_t index, std::string value, void* object) {
  if (FSorted) throw EStringListError("Operation not allowed on sorted list");
  // An index equal to Count() is allowed here, unlike in CheckIndex, and appends.
  if (index < 0 || index > Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  InsertItem(index, std::move(value), object);
}

// Checks nothing itself: callers must pass an index from 0 to Count() and, in a sorted list, one
// that keeps the order.
void TStringList::InsertItem(int32_t index, std::string value, void* object) {
  FItems.insert(FItems.begin() + index, TItem{std::move(value), object});
}

void TStringList::Delete(int32_t index) {
  CheckIndex(index);
  FItems.erase(FItems.begin() + index);
}

void TStringList::Clear() { FItems.clear(); }

// ---- Searching and order ----

int32_t TStringList::IndexOf(std::string_view value) const {
  int32_t index = 0;
  return Find(value, index) ? index : -1;
}

int32_t TStringList::IndexOfObject(const void* object) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (FItems[size_t(i)].Object == object) return i;
  return -1;
}

// Answers the first match. On a miss the index is Count() in an unsorted list, and the place where
// the value would be inserted in a sorted one.
bool TStringList::Find(std::string_view value, int32_t& index) const {
  if (FSorted) return FindSorted(value, index);
  for (index = 0; index < Count(); ++index)
    if (CompareStrings(FItems[size_t(index)].Value, value) == 0) return true;
  return false;
}

bool TStringList::FindSorted(std::string_view value, int32_t& index) const {
  // Finds the first item not less than the value, in a binary search that works only while the
  // items are ordered by CompareStrings.
  auto first = std::lower_bound(FItems.begin(), FItems.end(), value,
                                [this](const TItem& item, std::string_view key) {
                                  return CompareStrings(item.Value, key) < 0;
                                });
  index = int32_t(first - FItems.begin());
  return first != FItems.end() && CompareStrings(first->Value, value) == 0;
}

void TStringList::SetSorted(bool value) {
  // The items are put in order before the flag is set, because FindSorted trusts the flag.
  // Switching it off leaves the items as they stand, and duplicates already present are not
  // removed.
  if (value && !FSorted) Sort();
  FSorted = value;
}

void TStringList::SetCaseSensitive(bool value) {
  if (value == FCaseSensitive) return;
  FCaseSensitive = value;
  // The comparison has just changed, so the old order may no longer suit the binary search.
  if (FSorted) Sort();
}

void TStringList::Sort() {
  // The stable sort keeps items that compare equal in their earlier order: without case, "b", "A",
  // "a" becomes "A", "a", "b".
  std::stable_sort(FItems.begin(), FItems.end(), [this](const TItem& a, const TItem& b) {
    return CompareStrings(a.Value, b.Value) < 0;
  });
}

// ---- Text forms ----

std::string TStringList::Text() const {
  std::string text;
  for (const TItem& item : FItems) {
    text += item.Value;
    // The last item gets a line break too, so an empty last item survives: "a" and "" give two
    // breaks after the "a", which SetText reads back as two items.
    text += "\r\n";
  }
  return text;
}

void TStringList::SetText(std::string_view text) {
  Clear();
  size_t start = 0;
  while (start < text.size()) {
    // Accepts CR LF, a lone CR or a lone LF as one line break. A break at the very end adds no
    // empty item, while two in a row give an empty item between them.
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    Add(std::string(text.substr(start, end - start)));
    start = end;
    if (start < text.size() && text[start] == '\r') {
      ++start;
      if (start < text.size() && text[start] == '\n') ++start;
    } else if (start < text.size()) {
      ++start;
    }
  }
}

namespace {

// Spaces and control characters need quotes because SetDelimitedText also splits at them. The cast
// keeps bytes of 0x80 and above from counting as negative, and so as blanks.
bool NeedsQuotes(std::string_view value, char delimiter, char quote) {
  return std::any_of(value.begin(), value.end(), [&](char c) {
    return uint8_t(c) <= ' ' || c == delimiter || c == quote;
  });
}

bool IsBlank(char c) { return uint8_t(c) <= ' '; }

// The quoted item starting at text[pos] (the opening quote), inner quotes undoubled;
// pos ends after the closing quote (or at the end when it is missing).
std::string ReadQuoted(std::string_view text, size_t& pos, char quote) {
  std::string value;
  ++pos;
  while (pos < text.size()) {
    if (text[pos] == quote) {
      // Two quotes together stand for one and do not close the item: with double quotes, "a""b"
      // reads as a"b.
      if (pos + 1 < text.size() && text[pos + 1] == quote) {
        value += quote;
        pos += 2;
        continue;
      }
      ++pos;
      break;
    }
    value += text[pos++];
  }
  return value;
}

}  // namespace

std::string TStringList::DelimitedText() const {
  // A lone empty string is written as two quotes, so that it reads back as one item.
  if (Count() == 1 && FItems[0].Value.empty()) return std::string(2, FQuoteChar);
  std::string text;
  for (int32_t i = 0; i < Count(); ++i) {
    // An empty item among others is written as nothing between delimiters, so two empty items give
    // a single delimiter, which reads back as two.
    if (i > 0) text += FDelimiter;
    const std::string& value = FItems[size_t(i)].Value;
    text += NeedsQuotes(value, FDelimiter, FQuoteChar) ? AnsiQuotedStr(value, FQuoteChar) : value;
  }
  return text;
}

void TStringList::SetDelimitedText(std::string_view text) {
  Clear();
  size_t pos = 0;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  while (pos < text.size()) {
    std::string value;
    if (text[pos] == FQuoteChar) {
      value = ReadQuoted(text, pos, FQuoteChar);
    } else {
      size_t start = pos;
      while (pos < text.size() && !IsBlank(text[pos]) && text[pos] != FDelimiter) ++pos;
      value = std::string(text.substr(start, pos - start));
    }
    Add(std::move(value));
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    // The delimiter is optional after an item, since blanks or a closing quote have already ended
    // it. One step takes only one delimiter, so the next begins a new item.
    if (pos < text.size() && text[pos] == FDelimiter) {
      ++pos;
      // A delimiter at the very end still separates off one empty item.
      if (pos == text.size()) Add(std::string());
      while (pos < text.size() && IsBlank(text[pos])) ++pos;
    }
  }
}

std::string TStringList::CommaText() const {
  // Works on a copy, so this list's own delimiter and quote character stay untouched.
  TStringList copy(*this);
  copy.SetDelimiter(',');
  copy.SetQuoteChar('"');
  return copy.DelimitedText();
}

void TStringList::SetCommaText(std::string_view text) {
  char delimiter = FDelimiter;
  char quote = FQuoteChar;
  FDelimiter = ',';
  FQuoteChar = '"';
  SetDelimitedText(text);
  FDelimiter = delimiter;
  FQuoteChar = quote;
}

// ---- Name=value lines ----

std::string TStringList::Names(int32_t index) const {
  const std::string& line = Strings(index);
  // The first equals sign splits the line, so "a=b=c" has the name "a" and the value "b=c". A line
  // without one has an empty name.
  size_t separator = line.find('=');
  return separator == std::string::npos ? std::string() : line.substr(0, separator);
}

std::string TStringList::ValueFromIndex(int32_t index) const {
  const std::string& line = Strings(index);
  size_t separator = line.find('=');
  return separator == std::string::npos ? std::string() : line.substr(separator + 1);
}

int32_t TStringList::IndexOfName(std::string_view name) const {
  // Looks at the lines one by one even when the list is sorted, since the order is that of whole
  // lines: "a-=1" sorts before "a=1". Lines without an equals sign are skipped.
  for (int32_t i = 0; i < Count(); ++i) {
    const std::string& line = FItems[size_t(i)].Value;
    size_t separator = line.find('=');
    if (separator != std::string::npos &&
        CompareStrings(std::string_view(line).substr(0, separator), name) == 0)
      return i;
  }
  return -1;
}

std::string TStringList::Values(std::string_view name) const {
  int32_t index = IndexOfName(name);
  return index < 0 ? std::string() : ValueFromIndex(index);
}

void TStringList::SetValues(std::string_view name, std::string_view value) {
  int32_t index = IndexOfName(name);
  // Setting an empty value removes the line, or does nothing when the name is absent.
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  // Built before the list changes, because the name or value may be a view into one of its
  // strings.
  std::string line = std::string(name) + "=" + std::string(value);
  if (index < 0) {
    Add(std::move(line));
  } else if (FSorted) {
    // The new text may sort elsewhere, so the line is removed and added again. Its object is
    // fetched first, as Delete drops it with the item.
    void* object = FItems[size_t(index)].Object;
    Delete(index);
    AddObject(std::move(line), object);
  } else {
    // Only the text is replaced, so the index and the object stay the same.
    FItems[size_t(index)].Value = std::move(line);
  }
}

}  // namespace ferrox
