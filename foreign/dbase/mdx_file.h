// The production ".mdx" of a dBASE table: its tags read as index definitions (a field list
// for simple key expressions, the expression otherwise), and the whole file written from
// the table's records, which is how Flush keeps it up to date after appends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foreign/dbase/dbase_header.h"

namespace ferrox::dbase {

struct TMdxTag {
  std::string Name;        // code-page bytes, at most 10
  std::string Expression;  // as stored ("NAME", "LAST+FIRST", "UPPER(NAME)", ...)
  char KeyType = 'C';      // 'C', 'N' or 'D'
  int KeyLength = 0;
  bool Unique = false;
  bool Descending = false;
  // When the expression is a field, fields joined by "+", or UPPER of those: the
  // columns of the key (indexes into the header's fields) and whether it is upper-cased.
  std::vector<int> KeyFields;
  bool Upper = false;

  bool Maintainable() const { return !KeyFields.empty(); }
};

// The tags of the .mdx at path, their expressions resolved against header. Raises
// naming the file when the header, a tag entry or a tag's pages lie outside the file.
std::vector<TMdxTag> ReadMdxTags(const std::string& path, const TDBaseHeader& header);

// The key expression of KeyFields (and Upper), its key type and length; raises when the
// fields cannot form one key (mixed types, a type without a key form, too long).
void DescribeMdxKey(TMdxTag& tag, const TDBaseHeader& header);

// Writes path anew with tags (all maintainable) over recordCount records, record(i)
// giving the bytes of record i (deletion flag first). tableName is the table's file name
// without its extension; codePage upper-cases the keys of UPPER tags.
void WriteMdx(const std::string& path, const std::string& tableName, const TDBaseHeader& header,
              int codePage, const std::vector<TMdxTag>& tags, int64_t recordCount,
              const std::function<const uint8_t*(int64_t)>& record);

// The 12-byte numeric key of value (shared with the tests).
void EncodeMdxNumber(double value, uint8_t* key);

}  // namespace ferrox::dbase
