// Container throughput: a 256 MiB file written and read through the store (normal
// geometry, plain and encrypted) against the same bytes through a plain file, reported as
// ratios in one run; and 10,000 small files created and then listed.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/os/os_file.h"
#include "storage/container/cofra_store.h"

namespace {

using namespace ferrox;

constexpr int64_t kFileBytes = 256LL << 20;
constexpr int32_t kChunk = 64 << 10;

std::string BenchFile(const std::string& name) {
  static const std::filesystem::path folder = [] {
    auto path = std::filesystem::temp_directory_path() / "ferrox-container-bench";
    std::filesystem::create_directories(path);
    return path;
  }();
  return (folder / name).string();
}

const std::vector<uint8_t>& Chunk() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(kChunk);
    std::mt19937 random(7);
    for (uint8_t& c : b) c = uint8_t(random());
    return b;
  }();
  return bytes;
}

std::unique_ptr<TCofraStore> MakeStore(const std::string& path, const std::string& password,
                                       uint16_t mode) {
  return std::make_unique<TCofraStore>(path, -1, 8, 4096, 0, "", "", password, false, mode);
}

void PlainFileWrite(benchmark::State& state) {
  const std::vector<uint8_t>& chunk = Chunk();
  for (auto _ : state) {
    TOSFile file = TOSFile::Open(BenchFile("plain.bin"), TFileAccess::ReadWrite,
                                 TFileShare::DenyWrite, TFileCreation::CreateAlways);
    for (int64_t done = 0; done < kFileBytes; done += kChunk) file.Write(chunk.data(), chunk.size());
    file.Flush();
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void PlainFileRead(benchmark::State& state) {
  std::vector<uint8_t> buffer(kChunk);
  for (auto _ : state) {
    TOSFile file = TOSFile::Open(BenchFile("plain.bin"), TFileAccess::Read, TFileShare::DenyNone,
                                 TFileCreation::OpenExisting);
    while (file.Read(buffer.data(), buffer.size()) > 0) {
    }
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void ContainerWrite(benchmark::State& state, std::string password) {
  const std::vector<uint8_t>& chunk = Chunk();
  const std::string path = BenchFile(password.empty() ? "plain.kvd" : "encrypted.kvd");
  // Opening is left out of the time: an encrypted container's password check alone lasts
  // a quarter of a second by design.
  auto store = MakeStore(path, password, kCofraCreateMode);
  for (auto _ : state) {
    const int32_t handle = store->FileOpen("big.dat", kCofraCreateMode);
    for (int64_t done = 0; done < kFileBytes; done += kChunk)
      if (store->FileWrite(handle, chunk.data(), kChunk) != kChunk) state.SkipWithError("short write");
    store->FileClose(handle);
    store->Flush();
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void ContainerRead(benchmark::State& state, std::string password) {
  std::vector<uint8_t> buffer(kChunk);
  const std::string path = BenchFile(password.empty() ? "plain.kvd" : "encrypted.kvd");
  auto store = MakeStore(path, password, kCofraOpenRead | kCofraShareDenyNone);
  for (auto _ : state) {
    const int32_t handle = store->FileOpen("big.dat", kCofraOpenRead);
    int64_t total = 0;
    for (int32_t n; (n = store->FileRead(handle, buffer.data(), kChunk)) > 0;) total += n;
    if (total != kFileBytes) state.SkipWithError("short read");
    store->FileClose(handle);
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void CreateAndListSmallFiles(benchmark::State& state) {
  const int32_t files = int32_t(state.range(0));
  const std::string text(100, 's');
  for (auto _ : state) {
    auto store = MakeStore(BenchFile("small.kvd"), "", kCofraCreateMode);
    for (int32_t i = 0; i < files; ++i) {
      std::string name = std::to_string(i);
      name += ".dat";
      const int32_t handle = store->FileOpen(name, kCofraCreateMode);
      store->FileWrite(handle, text.data(), int32_t(text.size()));
      store->FileClose(handle);
    }
    int32_t listed = 0;
    TCofraSearchRec rec;
    for (int32_t r = store->FindFirst("\\*", 63, rec); r == kFindOk; r = store->FindNext(rec)) ++listed;
    store->FindClose(rec);
    if (listed != files) state.SkipWithError("listing is short");
  }
  state.SetItemsProcessed(state.iterations() * files);
}

// Prints each container run's time as a multiple of the plain file's, after the table.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) FSeconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() {
    const std::pair<const char*, const char*> pairs[] = {
        {"ContainerWrite/plain", "PlainFileWrite"}, {"ContainerRead/plain", "PlainFileRead"},
        {"ContainerWrite/encrypted", "PlainFileWrite"}, {"ContainerRead/encrypted", "PlainFileRead"}};
    for (const auto& [container, plain] : pairs) {
      const auto c = Find(container);
      const auto p = Find(plain);
      if (c > 0 && p > 0) std::printf("%-28s %6.2f x the plain file\n", container, c / p);
    }
  }

private:
  double Find(const std::string& prefix) const {
    for (const auto& [name, seconds] : FSeconds)
      if (name.rfind(prefix, 0) == 0) return seconds;
    return 0;
  }
  std::map<std::string, double> FSeconds;
};

}  // namespace

BENCHMARK(PlainFileWrite)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainFileRead)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ContainerWrite, plain, std::string())->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ContainerRead, plain, std::string())->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ContainerWrite, encrypted, std::string("bench password"))->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ContainerRead, encrypted, std::string("bench password"))->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CreateAndListSmallFiles)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / "ferrox-container-bench");
  benchmark::Shutdown();
  return 0;
}
