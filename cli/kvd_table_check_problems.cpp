// The problem lines of kvd check's table part: "table "T": FILE: [record N...: ]what".
#include "cli/kvd_table_check_problems.h"

namespace ferrox {

// Turns problems into display lines, keeping the first kShownPerFile of each file while the counts
// go on rising. AddRecord puts the record into the text and goes through Add, so both kinds share
// one limit.
void TKvdTableProblems::Add(const std::string& fileName, const std::string& what) {
  ++FCount;
  int64_t& inFile = FPerFile[fileName];
  if (inFile++ == 0) FFileOrder.push_back(fileName);
  if (inFile <= kShownPerFile) FLines.push_back("table \"" + FTable + "\": " + fileName + ": " + what);
}

void TKvdTableProblems::AddRecord(const std::string& fileName, int32_t recNo,
                                  const std::string& what, const std::string& detail) {
  Add(fileName, "record " + std::to_string(recNo) + detail + ": " + what);
}

std::vector<std::string> TKvdTableProblems::Lines() const {
  std::vector<std::string> lines = FLines;
  for (const std::string& fileName : FFileOrder) {
    // With 23 problems 3 are hidden; up to 20, this is zero or negative and no line is added.
    const int64_t hidden = FPerFile.at(fileName) - kShownPerFile;
    if (hidden > 0)
      lines.push_back("table \"" + FTable + "\": " + fileName + ": " + std::to_string(hidden) +
                      " more problems like these");
  }
  return lines;
}

}  // namespace ferrox
