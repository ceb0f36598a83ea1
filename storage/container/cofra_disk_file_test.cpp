// The disk part's writes in whole cache blocks: the zeros it adds never change a byte or
// the size of the file, whatever came before (cuts, holes, reopening, a refused write), and
// a write into a stretch the part lengthened takes its whole block into the page cache.
#include "storage/container/cofra_disk_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/os/testing/file_size_limit.h"
#include "storage/container/testing/container_test_support.h"

namespace ferrox {
namespace {

using testing::ReadAll;

constexpr int64_t kBlock = kFileCacheBlock;

std::vector<uint8_t> Bytes(size_t length, int seed) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(1 + (i * 7 + size_t(seed) * 13) % 250);
  return bytes;
}

// The file as the operations say it must be: a write lays its bytes (zeros fill a gap
// before it), a size change cuts or adds zeros.
struct TModel {
  std::vector<uint8_t> Content;
  void Write(int64_t at, const std::vector<uint8_t>& bytes) {
    if (Content.size() < size_t(at) + bytes.size()) Content.resize(size_t(at) + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), Content.begin() + at);
  }
  void SetSize(int64_t size) { Content.resize(size_t(size), 0); }
};

// Operations that start and end on every side of block edges: inside what was written,
// just after it, in a lengthened stretch, past the end; cuts inside written blocks; a
// reopened part, which knows nothing of its zeros.
TEST(CofraDiskFileBlocks, ZerosAroundWritesNeverChangeWhatTheFileHolds) {
  TTempFolder folder;
  const std::string path = folder.File("part");
  std::mt19937 random(11);
  const auto near = [&](int64_t edge) { return std::max<int64_t>(0, edge + int64_t(random() % 9000) - 4500); };
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto part = std::make_unique<TCofraDiskFile>(path, false, false);
    ASSERT_TRUE(part->Open(true));
    TModel model;
    for (int step = 0; step < 300; ++step) {
      const int64_t size = int64_t(model.Content.size());
      const int64_t edge = kBlock * int64_t(random() % 8);
      const uint32_t kind = random() % 10;
      std::string what;
      if (kind < 5) {  // a write near a block edge, of up to two blocks
        const int64_t at = kind == 0 ? size : kind == 1 ? near(size) : near(edge);
        const std::vector<uint8_t> bytes = Bytes(1 + random() % size_t(2 * kBlock), step);
        part->SetPosition(at);
        ASSERT_EQ(part->Write(bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
        model.Write(at, bytes);
        what = "write of " + std::to_string(bytes.size()) + " at " + std::to_string(at);
      } else if (kind < 8) {  // lengthened, or cut
        const int64_t to = kind == 7 ? near(size / 2) : size + int64_t(random() % size_t(3 * kBlock));
        part->SetSize(to);
        model.SetSize(to);
        what = "size " + std::to_string(to);
      } else if (kind == 8) {  // a write of nothing ends the file at the position
        const int64_t at = near(size);
        part->SetPosition(at);
        EXPECT_EQ(part->Write(nullptr, 0), 0);
        model.SetSize(at);
        what = "end at " + std::to_string(at);
      } else {
        part = std::make_unique<TCofraDiskFile>(path, false, false);
        ASSERT_TRUE(part->Open(false));
        what = "reopen";
      }
      ASSERT_TRUE(ReadAll(path) == model.Content) << "after step " << step << ": " << what;
    }
  }
}

// A write the file system refuses part-way leaves the part knowing nothing more of its
// zeros than the file's size says: the writes after it add none over what it wrote.
TEST(CofraDiskFileBlocks, AfterARefusedWriteNoZerosGoOverWhatItLeft) {
  TTempFolder folder;
  const std::string path = folder.File("part");
  TCofraDiskFile part(path, false, false);
  ASSERT_TRUE(part.Open(true));
  TModel model;
  part.SetSize(4 * kBlock);
  model.SetSize(4 * kBlock);
  const std::vector<uint8_t> big = Bytes(size_t(kBlock), 1);
  {
    testing::TFileSizeLimit limit(size_t(kBlock + 3000));
    part.SetPosition(kBlock - 5000);
    EXPECT_EQ(part.Write(big.data(), int32_t(big.size())), 0);  // cut at the limit
  }
  // What the refused write left is the file's own business; the model takes it as it is.
  const std::vector<uint8_t> afterFailure = ReadAll(path);
  ASSERT_EQ(afterFailure.size(), size_t(4 * kBlock));
  model.Content = afterFailure;
  const std::vector<uint8_t> small = Bytes(100, 2);
  part.SetPosition(kBlock + 3500);  // its block's start lies before what the failure wrote
  ASSERT_EQ(part.Write(small.data(), 100), 100);
  model.Write(kBlock + 3500, small);
  EXPECT_TRUE(ReadAll(path) == model.Content);
}

// Which pages of the file the page cache holds, one flag a page.
std::vector<bool> CachedPages(const std::string& path, int64_t size) {
  const int descriptor = open(path.c_str(), O_RDONLY);
  void* map = mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, descriptor, 0);
  const size_t pageSize = size_t(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> flags((size_t(size) + pageSize - 1) / pageSize);
  const bool known = map != MAP_FAILED && mincore(map, size_t(size), flags.data()) == 0;
  if (map != MAP_FAILED) munmap(map, size_t(size));
  close(descriptor);
  std::vector<bool> cached;
  for (unsigned char flag : flags) cached.push_back(known && (flag & 1));
  return cached;
}

// Written out and dropped from the page cache, so that only later writes bring pages in.
void DropFromCache(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDWR);
  fsync(descriptor);
  posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
  close(descriptor);
}

int64_t CountCached(const std::vector<bool>& cached, int64_t from, int64_t to) {
  const int64_t pageSize = sysconf(_SC_PAGESIZE);
  int64_t count = 0;
  for (int64_t page = from / pageSize; page < to / pageSize; ++page) count += cached[size_t(page)];
  return count;
}

// A small write in the middle of a lengthened block brings the whole block in; the same
// write in a file the part did not lengthen (reopened) brings in only its own pages.
TEST(CofraDiskFileBlocks, AWriteIntoALengthenedStretchTakesItsWholeBlock) {
  TTempFolder folder;
  const std::string path = folder.File("part");
  const int64_t pageSize = sysconf(_SC_PAGESIZE);
  const std::vector<uint8_t> bytes = Bytes(size_t(pageSize), 3);
  {
    TCofraDiskFile part(path, false, false);
    ASSERT_TRUE(part.Open(true));
    part.SetSize(4 * kBlock);
    DropFromCache(path);
    part.SetPosition(kBlock + 1000);
    ASSERT_EQ(part.Write(bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
    const std::vector<bool> cached = CachedPages(path, 4 * kBlock);
    EXPECT_EQ(CountCached(cached, kBlock, 2 * kBlock), kBlock / pageSize);
    EXPECT_EQ(CountCached(cached, 2 * kBlock, 4 * kBlock), 0);
  }
  TCofraDiskFile reopened(path, false, false);
  ASSERT_TRUE(reopened.Open(false));
  DropFromCache(path);
  reopened.SetPosition(2 * kBlock + 1000);
  ASSERT_EQ(reopened.Write(bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
  const std::vector<bool> cached = CachedPages(path, 4 * kBlock);
  EXPECT_EQ(CountCached(cached, 2 * kBlock, 3 * kBlock), 2);  // the two pages it touches
}

}  // namespace
}  // namespace ferrox
