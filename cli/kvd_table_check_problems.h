// The problems kvd check finds in one table, each naming the table, the file and, where
// one is to blame, the record. A badly damaged file could yield a line per record, so only
// the first few of each file are shown and the rest are counted.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ferrox {

// Collects in the order found; not thread-safe.
class TKvdTableProblems {
public:
  explicit TKvdTableProblems(std::string table) : FTable(std::move(table)) {}

  // A problem of the file as a whole.
  void Add(const std::string& fileName, const std::string& what);
  // A problem of record recNo's part of the file; detail (", field ...") follows the number.
  void AddRecord(const std::string& fileName, int32_t recNo, const std::string& what,
                 const std::string& detail = "");
  bool Any() const { return FCount > 0; }
  int64_t Count() const { return FCount; }
  // The lines shown, then one line per file whose further problems were only counted.
  std::vector<std::string> Lines() const;

  static constexpr int64_t kShownPerFile = 20;

private:
  std::string FTable;
  std::vector<std::string> FLines;               // shown, in the order found
  std::map<std::string, int64_t> FPerFile;       // problems of each file
  std::vector<std::string> FFileOrder;           // files in the order of their first problem
  int64_t FCount = 0;
};

}  // namespace ferrox
