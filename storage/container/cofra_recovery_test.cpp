// Salvaging damaged containers: the corruption trials (a random byte flipped, or a run of
// 512 bytes zeroed, in each mode, plain and encrypted), after which neither the store nor
// the recovery may hand out wrong bytes and every file whose own pages are sound comes back
// whole; and the free-space maps rebuilt from the pages in use.
#include "storage/container/cofra_recovery.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "platform/locale/use_locale.h"
#include "storage/container/cofra_checker.h"
#include "storage/container/cofra_store.h"
#include "storage/container/free_space_rebuild.h"
#include "storage/container/testing/container_test_support.h"
#include "storage/container/testing/store_fixture.h"

namespace ferrox {
namespace {

using testing::CreateStore;
using testing::kPartHeaderSize;
using testing::OpenStore;
using testing::ReadAll;
using testing::TStoreGeometry;
using testing::WriteAll;

std::string Content(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = char('a' + random() % 26);
  return bytes;
}

// A small tree of files: empty, one byte, one page, several pages, beyond one map page in
// the compact mode, in folders two deep.
std::map<std::string, std::string> SampleFiles(int32_t dataSize) {
  return {{"empty.dat", ""},
          {"one.dat", "1"},
          {"docs/page.txt", Content(size_t(dataSize), 1)},
          {"docs/deep/pages.bin", Content(size_t(5 * dataSize + 17), 2)},
          {"docs/deep/long.bin", Content(size_t(130 * 512 + 5), 3)},
          {"top.txt", Content(700, 4)}};
}

struct TSample {
  std::map<std::string, std::string> Files;
  std::map<std::string, std::set<int32_t>> OwnPages;  // each file's map and data pages (an
                                                      // empty file's directory page)
};

TSample MakeSample(const std::string& path, const TStoreGeometry& g, const std::string& password) {
  TSample sample{SampleFiles(g.PageSize - 32), {}};
  auto store = CreateStore(path, g, password);
  for (const auto& [name, bytes] : sample.Files) {
    const size_t cut = name.rfind('/');
    if (cut != std::string::npos) {
      EXPECT_TRUE(store->ForceDirectories(name.substr(0, cut)));
    }
    const int32_t h = store->FileOpen(name, kCofraCreateMode);
    EXPECT_EQ(store->FileWrite(h, bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
    store->FileClose(h);
    const TDirEntry& entry = store->Directory().ReadEntry(store->Directory().FindEntry(name));
    std::set<int32_t>& own = sample.OwnPages[name];
    if (entry.FirstMapPageNo == -1) {
      // Only its entry tells of an empty file.
      const int32_t entryNo = store->Directory().FindEntry(name);
      own.insert(store->Directory().DirPages()[size_t(entryNo / store->Directory().EntriesPerPage())]);
      continue;
    }
    const auto maps = store->PageMaps().GetMaps(entry);
    own.insert(maps.MapPages->begin(), maps.MapPages->end());
    own.insert(maps.DataPages->begin(), maps.DataPages->end());
  }
  return sample;
}

// Reads every file through the store, when it opens: a read that reports the whole size
// must give exactly the stored bytes.
void ExpectNoWrongBytesFromTheStore(const std::string& path, const std::string& password,
                                    const TSample& sample, const std::string& trial) {
  std::unique_ptr<TCofraStore> store;
  try {
    store = OpenStore(path, password, kCofraOpenRead | kCofraShareDenyNone);
  } catch (const Exception&) {
    return;  // refused with a message: nothing handed out
  }
  for (const auto& [name, bytes] : sample.Files) {
    try {
      const int32_t h = store->FileOpen(name, kCofraOpenRead);
      if (h < 0) continue;
      std::string back(bytes.size() + 1, '\0');
      const int32_t read = store->FileRead(h, back.data(), int32_t(back.size()));
      store->FileClose(h);
      if (read == int32_t(bytes.size()))
        EXPECT_TRUE(back.substr(0, bytes.size()) == bytes) << trial << ": wrong bytes of " << name;
      else
        EXPECT_NE(store->LastError(), 0) << trial << ": " << name << " came back short, no error";
    } catch (const Exception&) {
      // a damaged map chain is refused with a message
    }
  }
}

// What the recovery brings back: whole files with exactly their bytes, partial ones with a
// prefix; a file found only by its map chain holds its bytes and then zeros. Answers the
// sample files that came back whole.
std::set<std::string> Recovered(const std::string& path, const std::string& password,
                                const TSample& sample, const std::string& trial) {
  std::set<std::string> whole;
  std::unique_ptr<TCofraRecovery> recovery;
  try {
    recovery = std::make_unique<TCofraRecovery>(path, password);
  } catch (const Exception&) {
    return whole;
  }
  for (const TRecoveredFile& file : recovery->Files()) {
    std::string bytes;
    const std::string problem = recovery->Read(file, [&](const uint8_t* data, size_t count) {
      bytes.append(reinterpret_cast<const char*>(data), count);
    });
    if (file.IsFolder) continue;
    if (file.Path.rfind("lost/map-", 0) == 0) {
      for (const auto& [name, original] : sample.Files)
        if (problem.empty() && !original.empty() && bytes.size() >= original.size() &&
            bytes.compare(0, original.size(), original) == 0 &&
            bytes.find_first_not_of('\0', original.size()) == std::string::npos)
          whole.insert(name);
      continue;
    }
    const size_t cut = file.Path.rfind('/');
    const std::string leaf = cut == std::string::npos ? file.Path : file.Path.substr(cut + 1);
    for (const auto& [name, original] : sample.Files) {
      const size_t at = name.rfind('/');
      if ((at == std::string::npos ? name : name.substr(at + 1)) != leaf) continue;
      if (problem.empty()) {
        EXPECT_TRUE(bytes == original) << trial << ": wrong bytes recovered for " << file.Path;
        if (bytes == original) whole.insert(name);
      } else {
        EXPECT_EQ(original.compare(0, bytes.size(), bytes), 0)
            << trial << ": " << file.Path << " recovered in part is no prefix of it";
      }
    }
  }
  return whole;
}

class CofraRecoveryTest : public ::testing::Test {
protected:
  void SetUp() override { UseLocale("en_US.UTF-8"); }
  TTempFolder Folder;
};

TEST_F(CofraRecoveryTest, CorruptionTrialsHandOutNoWrongBytesAndRecoverEverySoundFile) {
  const struct {
    TStoreGeometry Geometry;
    std::string Password;
    int Trials;
  } runs[] = {
      {testing::kCompact, "", 80}, {testing::kNormal, "", 80}, {testing::kLarge, "", 60},
      {testing::kCompact, "trial", 10}, {testing::kNormal, "trial", 10},
  };
  std::mt19937 random(20261221u);
  for (const auto& run : runs) {
    const std::string base = Folder.File(std::string("base-") + run.Geometry.Name + ".kvd");
    const TSample sample = MakeSample(base, run.Geometry, run.Password);
    const std::vector<uint8_t> good = ReadAll(base);
    const std::string path = Folder.File("trial.kvd");
    int cameBack = 0;
    int owed = 0;
    for (int trial = 0; trial < run.Trials; ++trial) {
      std::vector<uint8_t> bytes = good;
      const bool zeroRun = trial % 5 == 4;
      const size_t at = kPartHeaderSize + random() % (bytes.size() - kPartHeaderSize - (zeroRun ? 512 : 1));
      if (zeroRun)
        std::fill(bytes.begin() + long(at), bytes.begin() + long(at + 512), 0);
      else
        bytes[at] ^= uint8_t(1 + random() % 255);
      if (bytes == good) continue;
      WriteAll(path, bytes);
      const std::string what = std::string(run.Geometry.Name) + (run.Password.empty() ? "" : " encrypted") +
                               (zeroRun ? " zeroed run at " : " flip at ") + std::to_string(at);
      ExpectNoWrongBytesFromTheStore(path, run.Password, sample, what);
      const std::set<int32_t> hit = {
          int32_t((at - kPartHeaderSize) / size_t(run.Geometry.PageSize)),
          int32_t((at + (zeroRun ? 511 : 0) - kPartHeaderSize) / size_t(run.Geometry.PageSize))};
      // The master key lives only in the header's password record.
      const size_t inHeader = at - kPartHeaderSize;
      const bool keyLost = !run.Password.empty() && inHeader < 256 && inHeader + (zeroRun ? 512 : 1) > 52;
      const std::set<std::string> whole = Recovered(path, run.Password, sample, what);
      for (const auto& [name, own] : sample.OwnPages) {
        if (keyLost || std::any_of(hit.begin(), hit.end(), [&](int32_t p) { return own.count(p); }))
          continue;
        ++owed;
        if (whole.count(name))
          ++cameBack;
        else
          ADD_FAILURE() << what << ": " << name << " has sound pages but was not recovered whole";
      }
    }
    std::printf("%s%s: %d of %d files with sound pages recovered whole over %d trials\n",
                run.Geometry.Name, run.Password.empty() ? "" : " encrypted", cameBack, owed, run.Trials);
  }
}

// A flipped byte in each kind of free-space map page: the store refuses to open, the maps
// are rebuilt from what the checker finds in use, and everything reads back.
TEST_F(CofraRecoveryTest, FreeSpaceMapsAreRebuiltFromThePagesInUse) {
  for (const int32_t mapPage : {1, 2, 3}) {
    const std::string path = Folder.File("maps.kvd");
    const TSample sample = MakeSample(path, testing::kNormal, "");
    std::vector<uint8_t> bytes = ReadAll(path);
    bytes[kPartHeaderSize + size_t(mapPage) * 4096 + 40] ^= 0x10;
    WriteAll(path, bytes);
    EXPECT_THROW(OpenStore(path), Exception) << mapPage;
    TCofraChecker checker(path, "");
    const std::vector<TCofraProblem> problems = checker.Check();
    ASSERT_FALSE(problems.empty()) << mapPage;
    for (const TCofraProblem& problem : problems) EXPECT_TRUE(problem.InMaps) << problem.ToString();
    {
      TPageFileManager pages(path, -1, 8, 4096, false, "", "", "", kCofraOpenReadWrite | kCofraShareExclusive);
      RebuildFreeSpaceMaps(pages, checker.PagesInUse());
    }
    for (const TCofraProblem& problem : TCofraChecker(path, "").Check()) ADD_FAILURE() << problem.ToString();
    auto store = OpenStore(path);
    for (const auto& [name, content] : sample.Files) {
      const int32_t h = store->FileOpen(name, kCofraOpenRead);
      std::string back(content.size(), '\0');
      EXPECT_EQ(store->FileRead(h, back.data(), int32_t(back.size())), int32_t(content.size()));
      EXPECT_TRUE(back == content) << name;
      store->FileClose(h);
    }
  }
}

}  // namespace
}  // namespace ferrox
