// Container throughput and directory costs, each container figure timed side by side with
// its peers in the same repetition: a 256 MiB file written and read through the store in the
// three geometries, plain and encrypted, against a plain file (64 KiB calls, flushed),
// SQLite holding the same bytes as 1 MiB blobs in one transaction and, when encrypted, this
// machine's AES-256 (ECB deciphering for reads, CBC enciphering for writes); 10,000 files of
// 1 KiB against 10,000 SQLite inserts; and the opening of a container of 10,000 entries.
// Each repetition gives the ratios of its pairs; the medians are printed against the goals.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/os/os_file.h"
#include "storage/container/cofra_checker.h"
#include "storage/container/cofra_store.h"

namespace {

using namespace ferrox;

// A benchmark here times the container and its peers one after the other in the same iteration and
// stores their quotients as counters, so a slow moment of the machine tends to touch both sides.
// The helpers return seconds and throw through Require; the benchmark functions catch and mark the
// run as skipped. Write leaves its files in the scratch folder for Read, and SmallFiles leaves one
// for OpenLargeDirectory; the readers make them when absent. TGoalReporter collects the median of
// each counter and finds its goal by searching the benchmark's name, so the names given in
// Register are part of the logic.
constexpr int64_t kFileBytes = 256LL << 20;
// The loops write whole units until kFileBytes is reached, so it must stay a multiple of kChunk
// and kBlob: now 4096 chunks or 256 rows. Otherwise more is written than the readers' totals
// allow.
constexpr int32_t kChunk = 64 << 10;
constexpr int32_t kBlob = 1 << 20;  // SQLite's unit: 1 MiB a row
constexpr int32_t kSmallFiles = 10000;
constexpr int32_t kSmallFileBytes = 1024;
const char kPassword[] = "bench password";

struct TGeometry {
  const char* Name;
  int32_t ExtentPages;
  int32_t PageSize;
};
// The order matters: the small-file benchmarks take entry 1, "normal", by position. The names go
// into file and benchmark names, and Goal looks for "normal" and "large" in them.
constexpr TGeometry kGeometries[] = {{"compact", 2, 544}, {"normal", 8, 4096}, {"large", 16, 8192}};

std::string BenchFile(const std::string& name) {
  static const std::filesystem::path folder = [] {
    auto path = std::filesystem::temp_directory_path() / "ferrox-container-bench";
    std::filesystem::create_directories(path);
    return path;
  }();
  return (folder / name).string();
}

// The generator starts from a fixed value, so every run has the same 64 KiB, and the file is this
// block over and over. That lets ContainerRead check any chunk against it without keeping the
// whole file.
const std::vector<uint8_t>& Chunk() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(kChunk);
    std::mt19937 random(7);
    for (uint8_t& c : b) c = uint8_t(random());
    return b;
  }();
  return bytes;
}

// An exception from the action passes through and no time is returned, so a failed transfer never
// becomes a figure.
double SecondsOf(const std::function<void()>& action) {
  const auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The message is built before the condition is looked at, so the expression for it has to be valid
// on success as well.
void Require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error(what);
}

// --- the plain file -----------------------------------------------------------------------

void PlainWrite(const std::string& path) {
  // CreateAlways starts the file anew on each call. The flush is part of this function and so of
  // the time its callers take.
  TOSFile file = TOSFile::Open(path, TFileAccess::ReadWrite, TFileShare::DenyWrite,
                               TFileCreation::CreateAlways);
  for (int64_t done = 0; done < kFileBytes; done += kChunk) file.Write(Chunk().data(), kChunk);
  file.Flush();
}

void PlainRead(const std::string& path) {
  std::vector<uint8_t> buffer(kChunk);
  TOSFile file =
      TOSFile::Open(path, TFileAccess::Read, TFileShare::DenyNone, TFileCreation::OpenExisting);
  int64_t total = 0;
  // Read is called until it answers 0, so a short count in between is only added up; the total
  // then decides.
  for (size_t got; (got = file.Read(buffer.data(), buffer.size())) > 0;) total += int64_t(got);
  Require(total == kFileBytes, "plain read is short");
}

// --- the container ------------------------------------------------------------------------

std::unique_ptr<TCofraStore> MakeStore(const std::string& path, const TGeometry& g,
                                       const std::string& password, uint16_t mode) {
  return std::make_unique<TCofraStore>(path, -1, g.ExtentPages, g.PageSize, 0, "", "", password,
                                       false, mode);
}

// The store is made before the clock starts: an encrypted open lasts a quarter of a second
// by design, which is no part of the transfer. In a batch, the directory, the header and
// the free-space maps are written once, at its end.
double ContainerWrite(const std::string& path, const TGeometry& g, const std::string& password,
                      bool batch = false) {
  // The store outlives the timed action and is destroyed after the seconds are taken. That is why
  // Flush is called inside, where its cost counts.
  auto store = MakeStore(path, g, password, kCofraCreateMode);
  return SecondsOf([&] {
    // The batch has to open before the file is created and end after it is closed, so the
    // directory changes of both fall into it. Flush comes after EndBatch to cover what the batch
    // writes at its end.
    if (batch) store->BeginBatch();
    const int32_t handle = store->FileOpen("big.dat", kCofraCreateMode);
    for (int64_t done = 0; done < kFileBytes; done += kChunk)
      Require(store->FileWrite(handle, Chunk().data(), kChunk) == kChunk, "short write");
    store->FileClose(handle);
    if (batch) store->EndBatch();
    store->Flush();
  });
}

double ContainerRead(const std::string& path, const TGeometry& g, const std::string& password,
                     bool verify) {
  std::vector<uint8_t> buffer(kChunk);
  auto store = MakeStore(path, g, password, kCofraOpenRead | kCofraShareDenyNone);
  return SecondsOf([&] {
    const int32_t handle = store->FileOpen("big.dat", kCofraOpenRead);
    int64_t total = 0;
    for (int32_t n; (n = store->FileRead(handle, buffer.data(), kChunk)) > 0;) {
      // Each piece is compared from the start of Chunk(), which holds only while reads begin on 64
      // KiB boundaries. A short read in the middle would shift the next ones and show up as
      // differing bytes. Read turns this on only for its untimed pass, so comparing costs the
      // figures nothing.
      if (verify) Require(std::equal(buffer.begin(), buffer.begin() + n, Chunk().begin()), "bytes differ");
      total += n;
    }
    Require(total == kFileBytes, "short read");
    store->FileClose(handle);
  });
}

// The checker reads every page of the container on its own: a benchmark whose container it
// faults does not count.
void RequireClean(const std::string& path, const std::string& password) {
  const std::vector<TCofraProblem> problems = TCofraChecker(path, password).Check();
  // front() may not be called on an empty list, and the message is built even when there is no
  // problem, hence the second test.
  Require(problems.empty(), problems.empty() ? "" : "check: " + problems.front().ToString());
}

// --- SQLite -------------------------------------------------------------------------------

struct TSqlite {
  explicit TSqlite(const std::string& path) {
    Require(sqlite3_open(path.c_str(), &Db) == SQLITE_OK, "sqlite open");
  }
  // Statements from Prepare belong to the caller and have to be finalized before this runs, as
  // sqlite3_close does not close a connection that still has some.
  ~TSqlite() { sqlite3_close(Db); }
  void Exec(const char* sql) {
    Require(sqlite3_exec(Db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sqlite3_errmsg(Db));
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    Require(sqlite3_prepare_v2(Db, sql, -1, &statement, nullptr) == SQLITE_OK, sqlite3_errmsg(Db));
    return statement;
  }
  sqlite3* Db = nullptr;
};

// The same bytes as 1 MiB blobs, one transaction, SQLite's default durability.
double SqliteWrite(const std::string& path) {
  std::filesystem::remove(path);
  std::vector<uint8_t> blob;
  // Sixteen chunks of 64 KiB make the 1 MiB row. The row is put together before the clock starts.
  for (int32_t i = 0; i < kBlob / kChunk; ++i) blob.insert(blob.end(), Chunk().begin(), Chunk().end());
  return SecondsOf([&] {
    // The connection lives inside the timed action, so opening and closing the database count,
    // unlike the container's, whose store is made outside.
    TSqlite db(path);
    db.Exec("CREATE TABLE b(id INTEGER PRIMARY KEY, data BLOB)");
    db.Exec("BEGIN");
    sqlite3_stmt* insert = db.Prepare("INSERT INTO b(data) VALUES(?)");
    for (int64_t done = 0; done < kFileBytes; done += kBlob) {
      // SQLITE_STATIC spares a copy of 1 MiB a row and requires the buffer to stay unchanged while
      // bound; blob is declared outside the action and outlives the statement.
      sqlite3_bind_blob(insert, 1, blob.data(), kBlob, SQLITE_STATIC);
      Require(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    db.Exec("COMMIT");
  });
}

double SqliteRead(const std::string& path) {
  return SecondsOf([&] {
    TSqlite db(path);
    sqlite3_stmt* select = db.Prepare("SELECT data FROM b ORDER BY id");
    int64_t total = 0;
    uint8_t seen = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(select, 0));
      const int length = sqlite3_column_bytes(select, 0);
      // One byte of each row is used, and DoNotOptimize below keeps the result alive, so the
      // reading cannot be dropped as unused. A row has 1 MiB, so length - 1 is a valid index.
      seen ^= bytes[length - 1];
      total += length;
    }
    sqlite3_finalize(select);
    benchmark::DoNotOptimize(seen);
    Require(total == kFileBytes, "sqlite read is short");
  });
}

// --- AES-256 of this machine, as `openssl speed -evp` measures it --------------------------

double AesSeconds(const EVP_CIPHER* cipher, bool encrypt) {
  std::vector<uint8_t> buffer(Chunk());
  const uint8_t key[32] = {1, 2, 3};
  const uint8_t iv[16] = {};
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(context, cipher, nullptr, key, iv, encrypt ? 1 : 0);
  // With padding off, each 64 KiB call gives out exactly what it takes in, since 65,536 is a
  // multiple of the 16-byte block. So the buffer can be worked on in place, no final call is
  // needed, and the result of one round feeds the next.
  EVP_CIPHER_CTX_set_padding(context, 0);
  const double seconds = SecondsOf([&] {
    int written = 0;
    for (int64_t done = 0; done < kFileBytes; done += kChunk)
      EVP_CipherUpdate(context, buffer.data(), &written, buffer.data(), kChunk);
  });
  EVP_CIPHER_CTX_free(context);
  benchmark::DoNotOptimize(buffer.data());
  return seconds;
}

// --- the benchmarks -----------------------------------------------------------------------

// One repetition: the container's time is the benchmark's; each peer's rate is set beside
// it as the container's rate divided by the peer's (above 1: the container is faster).
void Report(benchmark::State& state, double container,
            const std::vector<std::pair<const char*, double>>& peers) {
  state.SetIterationTime(container);
  // Both sides move the same number of bytes, so the quotient of rates is the inverse quotient of
  // times: container 2 s and peer 1.5 s give 0.75, and 256 MiB in 2 s gives 128 MiB/s. A peer that
  // handled another amount could not be reported here.
  for (const auto& [name, seconds] : peers) state.counters[name] = seconds / container;
  state.counters["MiB/s"] = double(kFileBytes >> 20) / container;
}

void Write(benchmark::State& state, TGeometry g, bool encrypted, bool batch) {
  const std::string password = encrypted ? kPassword : "";
  // The batch variant uses the same file name as the plain call, so the later one replaces the
  // container, and Read finds whichever was written last.
  const std::string path = BenchFile(std::string("big-") + g.Name + (encrypted ? "-e" : "") + ".kvd");
  try {
    for (auto _ : state) {
      const double container = ContainerWrite(path, g, password, batch);
      const double plain = SecondsOf([] { PlainWrite(BenchFile("plain.bin")); });
      const double sqlite = SqliteWrite(BenchFile("blobs.sqlite"));
      std::vector<std::pair<const char*, double>> peers = {{"rate_vs_plain", plain},
                                                           {"rate_vs_sqlite", sqlite}};
      if (encrypted) peers.push_back({"rate_vs_aes_cbc_enc", AesSeconds(EVP_aes_256_cbc(), true)});
      Report(state, container, peers);
    }
    // The check follows the loop, outside every measured time. A problem throws and turns the
    // whole run into an error.
    RequireClean(path, password);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

void Read(benchmark::State& state, TGeometry g, bool encrypted) {
  const std::string password = encrypted ? kPassword : "";
  const std::string path = BenchFile(std::string("big-") + g.Name + (encrypted ? "-e" : "") + ".kvd");
  try {
    // Normally Write has left these three files. They are made here when Read runs alone, for
    // example under a filter.
    if (!std::filesystem::exists(path)) ContainerWrite(path, g, password);
    if (!std::filesystem::exists(BenchFile("plain.bin"))) PlainWrite(BenchFile("plain.bin"));
    if (!std::filesystem::exists(BenchFile("blobs.sqlite"))) SqliteWrite(BenchFile("blobs.sqlite"));
    // A container left incomplete by an earlier failure is caught here too, before anything is
    // measured.
    ContainerRead(path, g, password, true);  // once untimed: every byte as written
    for (auto _ : state) {
      const double container = ContainerRead(path, g, password, false);
      const double plain = SecondsOf([] { PlainRead(BenchFile("plain.bin")); });
      const double sqlite = SqliteRead(BenchFile("blobs.sqlite"));
      std::vector<std::pair<const char*, double>> peers = {{"rate_vs_plain", plain},
                                                           {"rate_vs_sqlite", sqlite}};
      if (encrypted) peers.push_back({"rate_vs_aes_ecb_dec", AesSeconds(EVP_aes_256_ecb(), false)});
      Report(state, container, peers);
    }
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

// In a batch, the directory, header and free-space maps are written once at its end.
double CreateSmallFiles(const std::string& path, bool batch) {
  const std::string content(kSmallFileBytes, 's');
  // As in ContainerWrite, the store is made before the clock and destroyed after it, with Flush
  // inside. The files are named "0.dat" to "9999.dat", as are the rows on SQLite's side.
  auto store = MakeStore(path, kGeometries[1], "", kCofraCreateMode);
  return SecondsOf([&] {
    if (batch) store->BeginBatch();
    for (int32_t i = 0; i < kSmallFiles; ++i) {
      std::string name = std::to_string(i);
      name += ".dat";
      const int32_t handle = store->FileOpen(name, kCofraCreateMode);
      Require(store->FileWrite(handle, content.data(), kSmallFileBytes) == kSmallFileBytes, "write");
      store->FileClose(handle);
    }
    if (batch) store->EndBatch();
    store->Flush();
  });
}

double SqliteSmallInserts(const std::string& path) {
  std::filesystem::remove(path);
  const std::string content(kSmallFileBytes, 's');
  return SecondsOf([&] {
    TSqlite db(path);
    // The text key makes SQLite keep an index of the names, so each insert also files a name, as
    // each new container file needs a directory entry.
    db.Exec("CREATE TABLE f(name TEXT PRIMARY KEY, data BLOB)");
    db.Exec("BEGIN");
    sqlite3_stmt* insert = db.Prepare("INSERT INTO f VALUES(?, ?)");
    for (int32_t i = 0; i < kSmallFiles; ++i) {
      std::string name = std::to_string(i);
      name += ".dat";
      // The name is gone after this round, so SQLite copies it; content outlives the statement and
      // is bound without a copy.
      sqlite3_bind_text(insert, 1, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert, 2, content.data(), kSmallFileBytes, SQLITE_STATIC);
      Require(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    db.Exec("COMMIT");
  });
}

// Time ratios here: the container's time over SQLite's (below 1: the container is faster).
void SmallFiles(benchmark::State& state, bool batch) {
  // The two variants have separate files, because OpenLargeDirectory opens the one written without
  // a batch.
  const std::string path = BenchFile(batch ? "small-batch.kvd" : "small.kvd");
  try {
    for (auto _ : state) {
      const double container = CreateSmallFiles(path, batch);
      const double sqlite = SqliteSmallInserts(BenchFile("small.sqlite"));
      state.SetIterationTime(container);
      // The division runs the other way round from Report: 3 s for the container and 2 s for
      // SQLite give 1.5.
      state.counters["time_vs_sqlite"] = container / sqlite;
    }
    RequireClean(path, "");
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

void OpenLargeDirectory(benchmark::State& state) {
  const std::string path = BenchFile("small.kvd");
  try {
    if (!std::filesystem::exists(path)) CreateSmallFiles(path, false);
    for (auto _ : state) {
      int32_t entries = 0;
      const double seconds = SecondsOf([&] {
        // The store lives inside the timed action, so opening it, counting the entries and closing
        // it are all measured.
        auto store = MakeStore(path, kGeometries[1], "", kCofraOpenRead | kCofraShareDenyNone);
        entries = store->Directory().EntryCount();
      });
      Require(entries == kSmallFiles, "entries missing");
      state.SetIterationTime(seconds);
      // PrintGoals finds this figure by the ending ":ms", so the counter's name must stay as it
      // is.
      state.counters["ms"] = seconds * 1000;
    }
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

// After the table, each goal with the median of its pairs.
class TGoalReporter : public benchmark::ConsoleReporter {
public:
  // Only the library's "median" rows are kept, under keys such as
  // "Write/normal/plain:rate_vs_plain". Since a counter is already the quotient of one repetition,
  // this is the median of quotients, not a quotient of medians. The call to the base class still
  // prints the table.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        for (const auto& [name, counter] : run.counters)
          FMedians[run.run_name.function_name + ":" + name] = counter.value;
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintGoals() const {
    std::printf("\nMedians of the pairs (container / peer; rate ratios above 1 and time ratios "
                "below 1 favour the container):\n");
    for (const auto& [key, value] : FMedians) {
      // Throughputs have no goal and are left out; the opening time is held back for the second
      // loop, which prints it in milliseconds.
      if (key.find("MiB/s") != std::string::npos || key.find(":ms") != std::string::npos) continue;
      std::printf("  %-50s %6.2f%s\n", key.c_str(), value, Goal(key, value).c_str());
    }
    for (const auto& [key, value] : FMedians)
      if (key.find(":ms") != std::string::npos)
        std::printf("  %-50s %6.2f ms%s\n", key.c_str(), value, value < 5 ? "  (goal < 5 ms: met)" : "  (goal < 5 ms: NOT met)");
  }

private:
  // Derives the goal from parts of the key. "Write/normal/plain:rate_vs_plain" with 0.82 gets
  // "(goal >= 0.7: met)"; the same counter for "compact" or an encrypted container has no goal and
  // gives an empty string. A limit left at 0 means none applies, and a value equal to its limit
  // counts as met.
  static std::string Goal(const std::string& key, double value) {
    const bool bigGeometry = key.find("normal") != std::string::npos || key.find("large") != std::string::npos;
    double least = 0;
    double most = 0;
    const bool unencrypted =
        key.find("/plain:") != std::string::npos || key.find("/plain/batch:") != std::string::npos;
    if (key.find(":rate_vs_plain") != std::string::npos && bigGeometry && unencrypted)
      least = key.rfind("Write", 0) == 0 ? 0.7 : 0.5;
    if (key.find(":rate_vs_aes_ecb_dec") != std::string::npos) least = 0.5;
    if (key.find(":rate_vs_aes_cbc_enc") != std::string::npos) least = 0.8;
    if (key.find(":time_vs_sqlite") != std::string::npos) most = 2.0;
    if (least > 0) return "  (goal >= " + Format(least) + (value >= least ? ": met)" : ": NOT met)");
    if (most > 0) return "  (goal <= " + Format(most) + (value <= most ? ": met)" : ": NOT met)");
    return "";
  }
  static std::string Format(double value) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
  }
  std::map<std::string, double> FMedians;
};

// One iteration a repetition, five repetitions, the median of each counter reported.
void Configure(benchmark::internal::Benchmark* benchmark) {
  // Each run must set its time through SetIterationTime, as manual time is all the library counts.
  // Of five repetitions the median is the third in order, so a single outlier does not decide a
  // goal.
  benchmark->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond)
      ->ReportAggregatesOnly(true);
}

// For each geometry and encryption, Write is registered before Read, and SmallFiles before
// OpenLargeDirectory, so in the usual order the files are there when the readers come. The
// "/plain", "/batch" and geometry parts of the names are what Goal searches for.
void Register() {
  for (const TGeometry& g : kGeometries) {
    for (const bool encrypted : {false, true}) {
      const std::string suffix = std::string(g.Name) + "/" + (encrypted ? "encrypted" : "plain");
      Configure(benchmark::RegisterBenchmark(("Write/" + suffix).c_str(), Write, g, encrypted, false));
      Configure(benchmark::RegisterBenchmark(("Write/" + suffix + "/batch").c_str(), Write, g,
                                             encrypted, true));
      Configure(benchmark::RegisterBenchmark(("Read/" + suffix).c_str(), Read, g, encrypted));
    }
  }
  Configure(benchmark::RegisterBenchmark("SmallFiles/10000x1KiB", SmallFiles, false));
  Configure(benchmark::RegisterBenchmark("SmallFiles/10000x1KiB/batch", SmallFiles, true));
  Configure(benchmark::RegisterBenchmark("OpenLargeDirectory/10000", OpenLargeDirectory));
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  // The reporter is passed to the run so that it is still at hand afterwards with the medians for
  // PrintGoals.
  TGoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintGoals();
  // The name repeats the one in BenchFile, and both have to change together.
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / "ferrox-container-bench");
  benchmark::Shutdown();
  return 0;
}
