// TStringList: an ordered list of UTF-8 strings, each with an optional object pointer,
// optionally kept sorted and compared with or without regard to case, and the text
// comparisons it uses (exposed for names that are compared without regard to case).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/exception.h"

namespace ferrox {

// Raised for an index outside the list, a duplicate refused by dupError, or a change
// that would break the order of a sorted list.
class EStringListError : public Exception {
public:
  using Exception::Exception;
};

// Compares code point by code point after simple Unicode case folding: <0, 0 or >0.
// Bytes that are not well-formed UTF-8 compare after every code point, by byte value.
int Utf8CompareText(std::string_view a, std::string_view b);
// Compares code point by code point (the byte order of UTF-8): <0, 0 or >0.
int Utf8CompareStr(std::string_view a, std::string_view b);
// True when both strings are equal without regard to case.
bool Utf8SameText(std::string_view a, std::string_view b);

// What Add does with a string already in a sorted list (ignored by unsorted lists).
enum class TDuplicates { dupIgnore, dupAccept, dupError };

// The list owns its strings; the object pointers are the caller's and are never freed
// here. Not thread-safe: the caller serialises access.
class TStringList {
public:
  TStringList() = default;
  virtual ~TStringList() = default;
  TStringList(const TStringList&) = default;
  TStringList& operator=(const TStringList&) = default;
  TStringList(TStringList&&) = default;
  TStringList& operator=(TStringList&&) = default;

  int32_t Count() const { return int32_t(FItems.size()); }
  const std::string& operator[](int32_t index) const { return Strings(index); }
  const std::string& Strings(int32_t index) const;
  void SetStrings(int32_t index, std::string value);  // refused in a sorted list
  void* Objects(int32_t index) const;
  void SetObjects(int32_t index, void* object);

  // Appends (or, when sorted, inserts in order) and returns the index of the string.
  int32_t Add(std::string value);
  int32_t AddObject(std::string value, void* object);
  void AddStrings(const TStringList& other);
  void Insert(int32_t index, std::string value);  // refused in a sorted list
  void InsertObject(int32_t index, std::string value, void* object);
  void Delete(int32_t index);
  void Clear();

  // First index of an equal string (under CaseSensitive), or -1.
  int32_t IndexOf(std::string_view value) const;
  int32_t IndexOfObject(const void* object) const;
  // True when found; index is the first equal string, or where it would be inserted.
  // Binary search when sorted, a linear scan (index = Count when absent) otherwise.
  bool Find(std::string_view value, int32_t& index) const;

  bool Sorted() const { return FSorted; }
  void SetSorted(bool value);  // switching on sorts the list
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool value);  // a sorted list is sorted again
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates value) { FDuplicates = value; }
  void Sort();

  // Every string followed by CR LF. Setting splits at CR LF, LF or CR; a final line
  // break does not start another line.
  std::string Text() const;
  void SetText(std::string_view text);

  // Strings joined by Delimiter; a string holding a space, control character,
  // delimiter or quote is quoted with QuoteChar (inner quotes doubled). Setting also
  // splits at unquoted spaces, as the comma text of the platform does.
  char Delimiter() const { return FDelimiter; }
  void SetDelimiter(char value) { FDelimiter = value; }
  char QuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(char value) { FQuoteChar = value; }
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);
  std::string CommaText() const;  // DelimitedText with ',' and '"'
  void SetCommaText(std::string_view text);

  // "name=value" lines. Names(i) is empty when line i has no '='; Values(name) is empty
  // when no line has that name; SetValues with an empty value deletes the line.
  std::string Names(int32_t index) const;
  std::string ValueFromIndex(int32_t index) const;
  int32_t IndexOfName(std::string_view name) const;
  std::string Values(std::string_view name) const;
  void SetValues(std::string_view name, std::string_view value);

protected:
  // The one comparison behind sorting, searching and IndexOf.
  virtual int CompareStrings(std::string_view a, std::string_view b) const;

private:
  struct TItem {
    std::string Value;
    void* Object = nullptr;
  };

  void CheckIndex(int32_t index) const;
  bool FindSorted(std::string_view value, int32_t& index) const;
  void InsertItem(int32_t index, std::string value, void* object);

  std::vector<TItem> FItems;
  bool FSorted = false;
  bool FCaseSensitive = false;
  TDuplicates FDuplicates = TDuplicates::dupIgnore;
  char FDelimiter = ',';
  char FQuoteChar = '"';
};

}  // namespace ferrox
