// Sequential write and read of 256 MiB through a one-part container stream against the
// same bytes through plain POSIX calls, measured in one run and printed with their ratio.
// Usage: huge_file_bench [folder]   (default: the system's temporary folder)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "storage/container/cofra_huge_file.h"

namespace {

using namespace ferrox;

// 256 << 20 is 268,435,456 bytes. Both block sizes used by main divide it evenly (65,536 blocks of
// 4096, or 4,096 blocks of 65536), so the loops stop exactly on the total that MiBPerSecond
// divides by.
constexpr int64_t kTotalBytes = INT64_C(256) << 20;
constexpr int kRounds = 5;

std::vector<uint8_t> MakeChunk(size_t size) {
  std::vector<uint8_t> chunk(size);
  // The cast keeps the low eight bits, so the pattern repeats every 256 bytes: 5, 18, 31 and so
  // on. The size must be at least 8 for the signature copied over its start.
  for (size_t i = 0; i < size; ++i) chunk[i] = uint8_t(i * 13 + 5);
  // Like a real container, the stream starts with the container signature, so that
  // opening finds the part header at once.
  std::memcpy(chunk.data(), "CFRSTORE", 8);
  return chunk;
}

double Seconds(const std::function<void()>& body) {
  auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A failure ends the process at once, so Compare's removal of the two files is then skipped.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "huge_file_bench: %s failed\n", what);
    std::exit(1);
  }
}

struct TTimes {
  // The starting values are far above a real run, so the first std::min in each direction takes
  // the measured time.
  double Write = 1e9;
  double Read = 1e9;
};

// Times only the transfer loops; creating, opening and the closing flush stay outside.
void RunHugeFile(const std::string& path, const std::vector<uint8_t>& chunk, TTimes& best) {
  const int32_t size = int32_t(chunk.size());
  std::vector<uint8_t> back(chunk.size());
  {
    // The inner block destroys this writing object before the second one opens the same path for
    // reading.
    TCofraHugeFile file(path, TCofraHugeFile::kAutomaticPartSize, false, true, false);
    Check(file.Open(true), "creating the container stream");
    best.Write = std::min(best.Write, Seconds([&] {
      for (int64_t done = 0; done < kTotalBytes; done += size) file.WriteBuffer(chunk.data(), size);
    }));
    Check(file.PartCount() == 1, "keeping one part");
  }
  TCofraHugeFile file(path, TCofraHugeFile::kAutomaticPartSize, false, true, true);
  Check(file.Open(false), "opening the container stream");
  best.Read = std::min(best.Read, Seconds([&] {
    for (int64_t done = 0; done < kTotalBytes; done += size) file.ReadBuffer(back.data(), size);
  }));
  // Each read overwrites back, so this compares the last block only.
  Check(back == chunk, "reading back");
}

void RunPlainFile(const std::string& path, const std::vector<uint8_t>& chunk, TTimes& best) {
  std::vector<uint8_t> back(chunk.size());
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  Check(fd >= 0, "creating the plain file");
  // A short transfer counts as a failure here, since the loop advances by whole blocks and does
  // not resume a partial one.
  best.Write = std::min(best.Write, Seconds([&] {
    for (int64_t done = 0; done < kTotalBytes; done += int64_t(chunk.size()))
      Check(write(fd, chunk.data(), chunk.size()) == ssize_t(chunk.size()), "plain write");
  }));
  // The timer has already stopped, so the write figure covers handing the bytes to the kernel and
  // not this flush.
  fsync(fd);
  close(fd);
  fd = open(path.c_str(), O_RDONLY);
  Check(fd >= 0, "opening the plain file");
  best.Read = std::min(best.Read, Seconds([&] {
    for (int64_t done = 0; done < kTotalBytes; done += int64_t(chunk.size()))
      Check(read(fd, back.data(), back.size()) == ssize_t(back.size()), "plain read");
  }));
  close(fd);
  Check(back == chunk, "plain reading back");
}

double MiBPerSecond(double seconds) { return double(kTotalBytes) / (1 << 20) / seconds; }

// Both TTimes live across all rounds, so each figure printed is the fastest of kRounds, and the
// best write and best read may come from different rounds.
void Compare(const std::string& folder, size_t chunkSize) {
  std::vector<uint8_t> chunk = MakeChunk(chunkSize);
  std::string hugePath = folder + "/huge_file_bench.kvd";
  std::string plainPath = folder + "/huge_file_bench.raw";
  TTimes huge, plain;
  // Alternating which side goes first spreads the machine's write-back over both.
  for (int round = 0; round < kRounds; ++round) {
    if (round % 2 == 0) RunHugeFile(hugePath, chunk, huge);
    RunPlainFile(plainPath, chunk, plain);
    if (round % 2 == 1) RunHugeFile(hugePath, chunk, huge);
  }
  std::filesystem::remove(hugePath);
  std::filesystem::remove(plainPath);
  // Time is inverse to speed, so plain time over stream time gives the speed ratio: 0.20 s plain
  // against 0.25 s stream prints 0.80, a slower stream.
  std::printf("%7zu-byte blocks  write: stream %8.0f MiB/s  plain %8.0f MiB/s  ratio %.2f\n",
              chunkSize, MiBPerSecond(huge.Write), MiBPerSecond(plain.Write),
              plain.Write / huge.Write);
  std::printf("%7zu-byte blocks  read:  stream %8.0f MiB/s  plain %8.0f MiB/s  ratio %.2f\n",
              chunkSize, MiBPerSecond(huge.Read), MiBPerSecond(plain.Read),
              plain.Read / huge.Read);
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
  std::printf("256 MiB sequential, best of %d rounds, ratio = stream speed / plain speed\n",
              kRounds);
  Compare(folder, 4096);
  Compare(folder, 65536);
  return 0;
}
