// What the engine's benchmark programs share: a scratch folder per program, the dataset
// settings an engine object opened directly is given, the process's resident memory, and a
// reporter that keeps each benchmark's seconds for the ratios printed after the run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/tables/korv_table_dataset.h"

namespace ferrox::bench {

// The file name inside the program's scratch folder (made on first use).
inline std::string BenchFile(const std::string& folderName, const std::string& name) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / folderName;
  std::filesystem::create_directories(folder);
  return (folder / name).string();
}

// A dataset as the engine sees one: writable, on disk, the password making it encrypted.
class TBenchDataset : public TKorvTableDataset {
public:
  bool InMemory() const override { return false; }
  bool Temporary() const override { return false; }
  bool ReadOnly() const override { return false; }
  void ForceReadOnly() override {}
  std::string TablePassword() const override { return FPassword; }
  bool Encrypted() const override { return !FPassword.empty(); }
  int32_t RecordsPerPage() const override { return FRecordsPerPage; }
  bool CacheEnabled() const override { return true; }
  int32_t BLOBBlockSize() const override { return FBlobBlockSize; }
  void BuildIndexesProgress(double, bool, bool) override {}

  std::string FPassword;          // empty: a table in clear
  int32_t FRecordsPerPage = -1;   // -1: the engine's default
  int32_t FBlobBlockSize = 512;
};

// Kilobytes of a /proc/self/status item ("VmHWM:", "VmRSS:"), 0 when it is not there.
inline int64_t StatusKiB(const char* item) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(item, 0) == 0) return std::stoll(line.substr(std::strlen(item)));
  return 0;
}
inline int64_t PeakResidentKiB() { return StatusKiB("VmHWM:"); }
inline int64_t ResidentKiB() { return StatusKiB("VmRSS:"); }
// Starts the peak (VmHWM) again from the present resident size.
inline void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Prints the console report and keeps each run's real time in seconds.
class TSecondsReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // The runs report in their own time units; seconds are what the ratios compare.
      FSeconds[run.benchmark_name()] =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The seconds of the first run whose name begins with prefix, 0 when none ran.
  double Seconds(const std::string& prefix) const {
    for (const auto& [name, seconds] : FSeconds)
      if (name.rfind(prefix, 0) == 0) return seconds;
    return 0;
  }
  // "name  R x the time of what" for each pair that both ran.
  void PrintRatios(const std::vector<std::pair<std::string, std::string>>& pairs,
                   const char* what) const {
    for (const auto& [ours, peer] : pairs) {
      const double a = Seconds(ours), b = Seconds(peer);
      if (a > 0 && b > 0) std::printf("%-22s %6.2f x the time of %s\n", ours.c_str(), a / b, what);
    }
  }

private:
  std::map<std::string, double> FSeconds;
};

}  // namespace ferrox::bench
