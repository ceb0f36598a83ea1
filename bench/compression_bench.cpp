// Block compression side by side with xz -1, xz -9 and gzip -1 in one run: compress and
// decompress 64 KiB, 1 MiB and 8 MiB of English text, a CSV export and random bytes.
// MiB/s is bytes_per_second; "ratio" is input size / compressed size. The peers run as
// processes over the same bytes in a file (their times include starting the process).
// English text is the packages' copyright files of this machine (each text once).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/tables/block_compression.h"
#include "engine/tables/testing/compression_samples.h"

namespace {

using ferrox::TBytes;

// Three kinds of sample in three sizes are each written to a file in one temporary folder, and
// main registers every codec for them under names such as "compress/text/1MiB/mode1". The engine's
// functions work on the bytes in memory, the peers on the file through RunCounting. Packing and
// unpacking both count uncompressed bytes, so their rates compare directly. The English text is
// joined from files in path order with repeated contents left out, filled up with generated prose
// when short, and cut to the exact size.
std::vector<uint8_t> EnglishText(size_t size) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // With the error code passed in, a missing folder gives an empty walk instead of an exception,
  // and the text then comes wholly from SampleText.
  for (const auto& entry : std::filesystem::recursive_directory_iterator("/usr/share/doc", error))
    if (entry.path().filename() == "copyright" && entry.is_regular_file()) files.push_back(entry.path());
  // A directory walk has no fixed order; sorting gives the same text on each run as long as the
  // files stay the same.
  std::sort(files.begin(), files.end());
  std::vector<uint8_t> text;
  std::set<size_t> seen;
  for (const auto& path : files) {
    std::ifstream file(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(file)), {});
    // Contents are compared by hash, whatever their paths. Repeated copies of one text would let a
    // compressor refer back to the first and raise the ratio above that of plain prose.
    if (!seen.insert(std::hash<std::string>()(content)).second) continue;
    text.insert(text.end(), content.begin(), content.end());
    if (text.size() >= size) break;
  }
  if (text.size() < size) {  // a machine with few packages: fill with generated prose
    const auto extra = ferrox::testing::SampleText(size - text.size());
    text.insert(text.end(), extra.begin(), extra.end());
  }
  text.resize(size);
  return text;
}

// Registered benchmarks hold bare pointers to these, so a sample must stay at its address, with
// Data and Path unchanged, until the run is over. That is why main keeps each behind a unique_ptr,
// which a growing vector does not move.
struct TSample {
  std::string Name;
  TBytes Data;
  std::string Path;  // the bytes in a file, for the peers
};

std::string TempFolder() {
  static const std::string folder = [] {
    // mkdtemp replaces the six X's in the buffer it is given, hence the writable string. The
    // static runs this once, so each later call answers the same folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "ferrox-compress-XXXXXX").string();
    return std::string(mkdtemp(pattern.data()));
  }();
  return folder;
}

void WriteFile(const std::string& path, const TBytes& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Runs a command and answers the number of bytes it wrote to standard output.
size_t RunCounting(const std::string& command) {
  // The shell started by popen carries out the "<" in the command. The output is read to its end
  // before pclose, so the tool can finish writing. A pipe that does not open gives 0, which
  // PeerCompress turns into a ratio of 0 and PeerDecompress into an error.
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  char buffer[1 << 16];
  size_t total = 0, got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) total += got;
  pclose(pipe);
  return total;
}

void OursCompress(benchmark::State& state, const TSample* sample, int mode) {
  TBytes out;
  for (auto _ : state) {
    if (!ferrox::kwCompressBuffer(sample->Data.data(), int32_t(sample->Data.size()), mode, out))
      state.SkipWithError("compression failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations() * sample->Data.size()));
  // 1 MiB packed into 262,144 bytes gives 4.0; a value below 1 means the output is larger than the
  // input.
  state.counters["ratio"] = double(sample->Data.size()) / double(out.size());
}

void OursDecompress(benchmark::State& state, const TSample* sample, int mode) {
  TBytes packed, out;
  // Packing is done once before the loop and stays out of the time. Both calls must get the same
  // mode, and the unpacked size is passed in because the decompressor is told it.
  ferrox::kwCompressBuffer(sample->Data.data(), int32_t(sample->Data.size()), mode, packed);
  for (auto _ : state) {
    if (!ferrox::kwDecompressBuffer(packed.data(), int32_t(packed.size()), mode,
                                    int32_t(sample->Data.size()), out) ||
        out.size() != sample->Data.size())
      state.SkipWithError("decompression failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations() * sample->Data.size()));
  state.counters["ratio"] = double(sample->Data.size()) / double(packed.size());
}

void PeerCompress(benchmark::State& state, const TSample* sample, std::string tool) {
  size_t packed = 0;
  for (auto _ : state) packed = RunCounting(tool + " -c < " + sample->Path);
  state.SetBytesProcessed(int64_t(state.iterations() * sample->Data.size()));
  state.counters["ratio"] = packed ? double(sample->Data.size()) / double(packed) : 0;
}

void PeerDecompress(benchmark::State& state, const TSample* sample, std::string tool) {
  // The hash covers the options too, so the packed files of "xz -1 -T1" and "xz -9 -T1" stay apart
  // and the path has no spaces.
  const std::string packedPath = sample->Path + "." + std::to_string(std::hash<std::string>()(tool));
  std::system((tool + " -c < " + sample->Path + " > " + packedPath).c_str());
  // Only the program's name is kept: "xz -9 -T1" becomes "xz -d -c" reading the packed file.
  const std::string decoder = tool.substr(0, tool.find(' ')) + " -d -c < " + packedPath;
  for (auto _ : state) {
    if (RunCounting(decoder) != sample->Data.size()) state.SkipWithError("peer output differs");
  }
  state.SetBytesProcessed(int64_t(state.iterations() * sample->Data.size()));
  state.counters["ratio"] = double(sample->Data.size()) / double(std::filesystem::file_size(packedPath));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::pair<const char*, size_t> sizes[] = {
      {"64KiB", 64 << 10}, {"1MiB", 1 << 20}, {"8MiB", 8 << 20}};
  std::vector<std::unique_ptr<TSample>> samples;
  for (auto [sizeName, size] : sizes) {
    samples.push_back(std::make_unique<TSample>(TSample{std::string("text/") + sizeName, EnglishText(size), ""}));
    samples.push_back(std::make_unique<TSample>(TSample{std::string("csv/") + sizeName, ferrox::testing::SampleCsv(size), ""}));
    samples.push_back(std::make_unique<TSample>(TSample{std::string("random/") + sizeName, ferrox::testing::SampleRandom(size), ""}));
  }
  int index = 0;
  for (auto& sample : samples) {
    sample->Path = TempFolder() + "/sample" + std::to_string(index++);
    WriteFile(sample->Path, sample->Data);
    // Only the 8 MiB samples are large. Their minimum time is 0.01 s instead of 0.3, which keeps
    // the slow codecs from repeating them many times.
    const bool large = sample->Data.size() > (1 << 20);
    auto configure = [&](benchmark::internal::Benchmark* b) {
      // Real time is needed because the peers work in child processes, whose processor time is not
      // charged to this one.
      b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(large ? 0.01 : 0.3);
    };
    for (int mode : {1, 2, 3}) {
      const std::string name = "mode" + std::to_string(mode);
      configure(benchmark::RegisterBenchmark(("compress/" + sample->Name + "/" + name).c_str(), OursCompress, sample.get(), mode));
      configure(benchmark::RegisterBenchmark(("decompress/" + sample->Name + "/" + name).c_str(), OursDecompress, sample.get(), mode));
    }
    for (const char* tool : {"gzip -1", "xz -1 -T1", "xz -9 -T1"}) {
      // "xz -9 -T1" is cut to "xz -9". "gzip -1" has no " -T", so find answers npos and substr
      // keeps it whole.
      std::string name = std::string(tool).substr(0, std::string(tool).find(" -T"));
      name.erase(name.find(' '), 1);  // "xz-1": benchmark names without spaces
      configure(benchmark::RegisterBenchmark(("compress/" + sample->Name + "/" + name).c_str(), PeerCompress, sample.get(), std::string(tool)));
      configure(benchmark::RegisterBenchmark(("decompress/" + sample->Name + "/" + name).c_str(), PeerDecompress, sample.get(), std::string(tool)));
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The folder goes only after the run, since the peers read their samples from it.
  std::filesystem::remove_all(TempFolder());
  return 0;
}
