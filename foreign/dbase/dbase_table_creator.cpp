// CreateDBaseTable: planning the columns and the level, cutting names, writing the
// header, an empty memo file and the .mdx with empty tags.
#include "foreign/dbase/dbase_table_creator.h"

#include <algorithm>
#include <ctime>

#include "foreign/dbase/dbase_format.h"
#include "foreign/dbase/dbase_header.h"
#include "foreign/dbase/dbase_language_driver.h"
#include "foreign/dbase/dbase_memo_file.h"
#include "foreign/dbase/mdx_file.h"
#include "foreign/dbase/mdx_format.h"
#include "foreign/foreign_database_name.h"
#include "platform/data/field_factory.h"
#include "platform/os/file_system.h"
#include "platform/os/os_file.h"
#include "platform/system/exception.h"
#include "platform/system/text_encoding.h"

namespace ferrox::dbase {

namespace {

// How one field will be stored. Length and Decimals go into the column descriptor as they are, and
// Level is what ChooseLevel compares with the level asked for.
struct TPlannedColumn {
  char Type;
  int Length;
  int Decimals;
  int Level;  // the lowest level that has the type
};

// Maps a field type to its column without regard to the level asked for; ChooseLevel judges that
// afterwards. A type without a column raises here, before a file has been touched.
TPlannedColumn PlanColumn(const TFieldDef& def, std::vector<std::string>& messages) {
  switch (def.DataType) {
    case ftString:
    case ftFixedChar:
    case ftWideString: {
      // A wide string's Size counts two for each character, so 100 means 50 characters. A size of
      // 0 still gets a column of one character.
      int characters = def.DataType == ftWideString ? def.Size / 2 : def.Size;
      if (characters > kMaxCharLength) {
        messages.push_back("Field " + def.Name + " of " + std::to_string(characters) +
                           " characters is stored as a memo");
        return {'M', 10, 0, 3};
      }
      return {'C', std::max(characters, 1), 0, 3};
    }
    case ftSmallint:
      // The widths of the integer columns are those of the longest value as text, sign included:
      // "-32768" takes 6, "65535" 5, "-2147483648" 11 and "-9223372036854775808" 20.
      return {'N', 6, 0, 3};
    case ftWord:
      return {'N', 5, 0, 3};
    case ftInteger:
      return {'N', 11, 0, 3};
    case ftLargeint:
      return {'N', 20, 0, 3};
    case ftCurrency:
      return {'N', 20, 4, 3};
    case ftBCD:
      // At most 18 decimals leave room in the 20 characters for the point and one digit before it.
      return {'N', 20, std::clamp(def.Size, 0, 18), 3};
    case ftBoolean:
      return {'L', 1, 0, 3};
    case ftDate:
      return {'D', 8, 0, 3};
    case ftMemo:
    case ftFmtMemo:
      return {'M', 10, 0, 3};
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary:
    case ftParadoxOle:
    case ftBytes:
    case ftVarBytes:
      // The column itself holds a ten-character block number, and the bytes go to the memo file.
      // This is what raises a table with binary fields to level 5.
      return {'B', 10, 0, 5};
    case ftDBaseOle:
      return {'G', 10, 0, 5};
    // Exact doubles, time stamps and numbering need dBASE 7's binary columns.
    case ftFloat:
      return {'O', 8, 0, 7};
    case ftTime:
    case ftDateTime:
      return {'@', 8, 0, 7};
    case ftAutoInc:
      return {'+', 4, 0, 7};
    default:
      throw Exception("Field " + def.Name + " of type " + FieldTypeName(def.DataType) +
                      " cannot be stored in a dBASE table");
  }
}

// Changes the letters a to z only, so bytes above 127 in a code page compare exactly as they are.
std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return text;
}

// name cut to limit bytes and made unique among taken (compared without regard to
// ASCII case) by a "_N" ending; the change is reported.
std::string FitName(const std::string& name, size_t limit, std::vector<std::string>& taken,
                    const std::string& what, int codePage, std::vector<std::string>& messages) {
  std::string fitted = name.substr(0, std::min(name.size(), limit));
  auto isTaken = [&](const std::string& candidate) {
    return std::find(taken.begin(), taken.end(), UpperAscii(candidate)) != taken.end();
  };
  // Each attempt starts again from the full name, so endings do not pile up, and shortens it to
  // make room for the ending. With a limit of 10, CUSTOMERNAME becomes CUSTOMERNA, or CUSTOMER_1
  // when that is taken.
  for (int n = 1; isTaken(fitted); ++n) {
    std::string suffix = std::to_string(n);
    suffix.insert(suffix.begin(), '_');
    fitted = name.substr(0, std::min(name.size(), limit - suffix.size())) + suffix;
  }
  if (fitted != name) {
    messages.push_back(what + " name " + AnsiToUtf8(name, codePage) + " is stored as " +
                       AnsiToUtf8(fitted, codePage));
  }
  taken.push_back(UpperAscii(fitted));
  return fitted;
}

// Levels 4 and 5 share their bytes, and without a memo they use the level 3 byte: only a memo file
// makes such a table differ here.
uint8_t VersionByte(int level, bool memo) {
  if (level == 7) return memo ? kVersionLevel7Memo : kVersionLevel7;
  if (level == 3) return memo ? kVersionLevel3Memo : kVersionLevel3;
  return memo ? kVersionLevel4Memo : kVersionLevel3;
}

// Returns the asked level, or the lowest fitting one when asked is 0. An integer and a blob field
// give 5, and a float field gives 7. Level 4 is never picked by itself, since no column type names
// it.
int ChooseLevel(const TFieldDefs& fieldDefs, const std::vector<TPlannedColumn>& columns,
                int codePage, int asked) {
  if (asked != 0 && asked != 3 && asked != 4 && asked != 5 && asked != 7) {
    throw Exception("There is no dBASE level " + std::to_string(asked) + " (3, 4, 5 or 7)");
  }
  int needed = 3;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (asked != 0 && columns[i].Level > asked) {
      throw Exception("Field " + fieldDefs[int(i)].Name + " needs dBASE level " +
                      std::to_string(columns[i].Level));
    }
    needed = std::max(needed, columns[i].Level);
    // Names are measured in the table's code page, because UTF-8 may need more bytes for the same
    // letters. A long name raises only the automatic choice; at an asked level below 7, FitName
    // cuts it instead.
    if (Utf8ToAnsi(fieldDefs[int(i)].Name, codePage).size() > size_t(kMaxNameLength)) needed = 7;
  }
  return asked != 0 ? asked : needed;
}

// Turns index definitions into tags and marks the indexed fields in header, so it must run before
// the header is written. An index that cannot be written costs only a message: the exception is
// caught for each definition and the loop goes on.
std::vector<TMdxTag> PlanTags(const TIndexDefs& indexDefs, TDBaseHeader& header,
                              const std::vector<std::string>& utf8Names, int codePage,
                              std::vector<std::string>& messages) {
  std::vector<TMdxTag> tags;
  std::vector<std::string> takenTags;
  for (const TIndexDef& def : indexDefs) {
    std::string label = def.Name.empty() ? def.Fields : def.Name;
    try {
      if (def.HasOption(ixExpression)) throw Exception("it is an expression");
      TMdxTag tag;
      for (const std::string& name : SplitFieldNames(def.Fields)) {
        // Fields are looked up by their original names, since the stored ones may have been cut.
        // The position found also serves as index into header.Fields, which is filled in the same
        // order.
        auto found = std::find_if(utf8Names.begin(), utf8Names.end(),
                                  [&](const std::string& n) { return SameText(n, name); });
        if (found == utf8Names.end()) throw Exception("it names the missing field " + name);
        tag.KeyFields.push_back(int(found - utf8Names.begin()));
      }
      tag.Unique = def.HasOption(ixPrimary) || def.HasOption(ixUnique);
      tag.Descending = def.HasOption(ixDescending);
      // The key is upper-cased as a whole, even when CaseInsFields lists just some of its fields.
      tag.Upper = def.HasOption(ixCaseInsensitive) || !def.CaseInsFields.empty();
      std::string name = Utf8ToAnsi(def.Name.empty() ? SplitFieldNames(def.Fields).front() : def.Name, codePage);
      tag.Name = name;
      DescribeMdxKey(tag, header);
      if (tags.size() == size_t(mdx::kMaxTags)) throw Exception("an .mdx holds at most 47 tags");
      // The name is fitted last, after the checks that may raise, so a rejected index does not use
      // up a name among the tags.
      tag.Name = FitName(name, kMaxNameLength, takenTags, "Index", codePage, messages);
      // Only a key of a single field marks that field; fields in a compound key stay unmarked by
      // it.
      if (tag.KeyFields.size() == 1) header.Fields[size_t(tag.KeyFields[0])].InMdx = true;
      tags.push_back(std::move(tag));
    } catch (const Exception& e) {
      messages.push_back("Index " + label + " is not written: " + e.Message());
    }
  }
  return tags;
}

void WriteEmptyTable(const std::string& path, const TDBaseHeader& header) {
  std::vector<uint8_t> bytes = BuildDBaseHeader(header);
  bytes.push_back(kEndOfFile);
  TOSFile file = TOSFile::Open(path, TFileAccess::Write, TFileShare::Exclusive, TFileCreation::CreateNew);
  file.Write(bytes.data(), bytes.size());
  file.Flush();
  file.Close();
}

}  // namespace

// Plans and checks everything in memory first, then writes the memo file, the .mdx and finally the
// table, so the .dbf appears only once its companions exist.
void CreateDBaseTable(const std::string& path, const TFieldDefs& fieldDefs,
                      const TIndexDefs& indexDefs, const TDBaseCreateRequest& request,
                      std::vector<std::string>& messages) {
  if (FileExists(path)) throw Exception("dBASE table " + path + " exists already");
  if (fieldDefs.Count() == 0) throw Exception("A dBASE table needs at least one field");
  int codePage = request.CodePage != 0 ? request.CodePage : EngineCodePage();
  std::vector<TPlannedColumn> columns;
  for (const TFieldDef& def : fieldDefs) columns.push_back(PlanColumn(def, messages));
  int level = ChooseLevel(fieldDefs, columns, codePage, request.Level);
  // The limit depends on the level, so it can be checked only after ChooseLevel.
  if (int(columns.size()) > (level == 7 ? kMaxLevel7Fields : kMaxFields)) {
    throw Exception("A dBASE table of level " + std::to_string(level) + " holds at most " +
                    std::to_string(level == 7 ? kMaxLevel7Fields : kMaxFields) + " fields");
  }

  TDBaseHeader header;
  header.Flavor = level == 7 ? TDBaseFlavor::Level7 : level == 3 ? TDBaseFlavor::Level3 : TDBaseFlavor::Level4;
  header.LanguageDriver = LanguageDriverOfCodePage(codePage);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  header.UpdateYear = 1900 + local.tm_year;
  header.UpdateMonth = local.tm_mon + 1;
  header.UpdateDay = local.tm_mday;
  std::vector<std::string> takenNames;
  std::vector<std::string> utf8Names;
  bool memo = false;
  for (size_t i = 0; i < columns.size(); ++i) {
    TDBaseField field;
    // Converted before fitting, because the limit counts bytes as stored in the descriptor.
    std::string name = Utf8ToAnsi(fieldDefs[int(i)].Name, codePage);
    field.Name = FitName(name, level == 7 ? kMaxLevel7NameLength : kMaxNameLength, takenNames,
                         "Field", codePage, messages);
    field.Type = columns[i].Type;
    field.Length = columns[i].Length;
    field.Decimals = columns[i].Decimals;
    // The first record appended to a level 7 table takes this value, and the counter moves on from
    // there.
    field.NextAutoInc = field.Type == '+' ? 1 : 0;
    // These three column types keep a block number into the .dbt, so one of them is enough to need
    // a memo file.
    memo = memo || field.Type == 'M' || field.Type == 'B' || field.Type == 'G';
    utf8Names.push_back(fieldDefs[int(i)].Name);
    header.Fields.push_back(field);
  }
  header.HasMemo = memo;
  header.Version = VersionByte(level, memo);
  // The record length checked next comes from this layout, so the fields must be complete by now.
  LayOutDBaseFields(header);
  if (header.RecordLength > kMaxRecordSize) {
    throw Exception("The fields need records of " + std::to_string(header.RecordLength) +
                    " bytes, more than a dBASE table holds");
  }
  std::vector<TMdxTag> tags = PlanTags(indexDefs, header, utf8Names, codePage, messages);
  header.ProductionMdx = !tags.empty();

  std::string memoPath = ReplaceFileExtension(path, ".dbt");
  std::string mdxPath = ReplaceFileExtension(path, ".mdx");
  try {
    if (memo) {
      // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is taken as
      // the name.
      std::string base = ReplaceFileExtension(path.substr(path.rfind('/') + 1), "");
      TDBaseMemoFile::Create(memoPath, level == 3 ? TMemoFormat::Level3 : TMemoFormat::Level4, base).Flush();
    }
    if (!tags.empty()) {
      std::string base = ReplaceFileExtension(path.substr(path.rfind('/') + 1), "");
      // The table has no records yet, hence the count of 0 and a reader that has nothing to
      // return.
      WriteMdx(mdxPath, base, header, codePage, tags, 0, [](int64_t) -> const uint8_t* { return nullptr; });
    }
    WriteEmptyTable(path, header);
  } catch (...) {
    if (memo) DeleteFile(memoPath);
    if (!tags.empty()) DeleteFile(mdxPath);
    throw;
  }
}

}  // namespace ferrox::dbase
