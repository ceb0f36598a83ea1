// File reads and writes that move their pages in runs: odd-sized transfers over parts that
// cut pages in two, gaps after the end, and a write whose run fails part-way, against a
// model of the content and the checker.
#include "storage/container/cofra_store.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>

#include "platform/locale/use_locale.h"
#include "storage/container/cofra_checker.h"
#include "storage/container/testing/container_test_support.h"
#include "storage/container/testing/store_fixture.h"

namespace ferrox {
namespace {

using testing::kPartHeaderSize;

constexpr int32_t kD = 4064;

std::string Pattern(size_t length, int seed) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = char(i * 13 + size_t(seed) * 71 + i / 4064);
  return bytes;
}

void ExpectClean(const std::string& path, const std::string& password) {
  for (const TCofraProblem& problem : TCofraChecker(path, password).Check())
    ADD_FAILURE() << problem.ToString();
}

std::string ReadInChunks(TCofraStore& store, const std::string& name, int32_t chunk) {
  const int32_t handle = store.FileOpen(name, kCofraOpenRead);
  EXPECT_GE(handle, 0);
  std::string content;
  std::string buffer(size_t(chunk), '\0');
  for (int32_t got; (got = store.FileRead(handle, buffer.data(), chunk)) > 0;)
    content.append(buffer.data(), size_t(got));
  EXPECT_EQ(store.LastError(), 0);
  store.FileClose(handle);
  return content;
}

class CofraStoreRunsTest : public ::testing::TestWithParam<const char*> {
protected:
  void SetUp() override { UseLocale("en_US.UTF-8"); }
  TTempFolder Folder;
};

// Parts of two and a half pages and three bytes: almost every run crosses a part boundary
// inside a page. Writes of odd sizes, a gap left by a seek past the end, an overwrite in
// the middle; the model says what every byte must be.
TEST_P(CofraStoreRunsTest, OddTransfersAcrossPartsMatchTheModel) {
  const std::string password = GetParam();
  const std::string path = Folder.File("parts.kvd");
  const int64_t partSize = kPartHeaderSize + 2 * 4096 + 2048 + 3;
  auto store = std::make_unique<TCofraStore>(path, partSize, 8, 4096, 0, "", "", password, false,
                                             kCofraCreateMode);
  std::string model;
  const int32_t handle = store->FileOpen("f.dat", kCofraCreateMode);
  const std::string first = Pattern(9 * kD + 1234, 1);
  for (size_t at = 0; at < first.size(); at += 5000) {
    const std::string piece = first.substr(at, 5000);
    ASSERT_EQ(store->FileWrite(handle, piece.data(), int32_t(piece.size())), int32_t(piece.size()));
  }
  model = first;
  // A gap of three and a half pages after the end reads as zeros.
  const int64_t gapEnd = int64_t(model.size()) + 3 * kD + kD / 2;
  store->FileSeek(handle, 0, gapEnd);
  const std::string after = Pattern(2 * kD + 7, 2);
  ASSERT_EQ(store->FileWrite(handle, after.data(), int32_t(after.size())), int32_t(after.size()));
  model.resize(size_t(gapEnd), '\0');
  model += after;
  // An overwrite that begins and ends inside pages.
  const std::string middle = Pattern(4 * kD + 10, 3);
  store->FileSeek(handle, 0, 2 * kD + 100);
  ASSERT_EQ(store->FileWrite(handle, middle.data(), int32_t(middle.size())), int32_t(middle.size()));
  model.replace(size_t(2 * kD + 100), middle.size(), middle);
  store->FileClose(handle);
  ASSERT_GE(store->PageFile().Header().PageCount * 4096 / partSize, 6);  // many parts

  EXPECT_TRUE(ReadInChunks(*store, "f.dat", 65536) == model);
  EXPECT_TRUE(ReadInChunks(*store, "f.dat", 3001) == model);
  store.reset();
  store = std::make_unique<TCofraStore>(path, partSize, 8, 4096, 0, "", "", password, false,
                                        kCofraOpenRead | kCofraShareDenyNone);
  EXPECT_TRUE(ReadInChunks(*store, "f.dat", 1 << 20) == model);
  store.reset();
  ExpectClean(path, password);
}

// Writes in pieces go on in the page the previous piece left partly filled. Between them the
// file is cut inside that page, another file is written, the file is deleted and its pages
// taken by a new one, and a file replaces another: each write must start from the page as
// the file holds it then.
TEST_P(CofraStoreRunsTest, WritesInPiecesGoOnFromThePageAsTheFileHoldsIt) {
  const std::string password = GetParam();
  const std::string path = Folder.File("pieces.kvd");
  auto store = std::make_unique<TCofraStore>(path, -1, 8, 4096, 0, "", "", password, false,
                                             kCofraCreateMode);
  std::map<std::string, std::string> model;
  std::map<std::string, int32_t> handles;
  int seed = 10;
  const auto append = [&](const std::string& name, size_t length) {
    if (!handles.count(name)) handles[name] = store->FileOpen(name, kCofraCreateMode);
    const std::string piece = Pattern(length, seed++);
    store->FileSeek(handles[name], 2, 0);
    ASSERT_EQ(store->FileWrite(handles[name], piece.data(), int32_t(length)), int32_t(length)) << name;
    model[name] += piece;
  };
  const auto close = [&](const std::string& name) {
    store->FileClose(handles[name]);
    handles.erase(name);
  };
  for (int i = 0; i < 5; ++i) append("a", 1000);
  // Cut inside the last page: what follows the new end reads as zeros, not as the old bytes.
  ASSERT_EQ(store->FileSetSize(handles["a"], 4500), 4500);
  model["a"].resize(4500);
  append("a", 300);
  store->FileSeek(handles["a"], 0, 4900);  // a gap inside the last page
  const std::string late = Pattern(200, seed++);
  ASSERT_EQ(store->FileWrite(handles["a"], late.data(), 200), 200);
  model["a"].resize(4900, '\0');
  model["a"] += late;
  append("b", 700);   // another file's piece between two of a's
  append("a", 5000);
  append("b", 700);
  close("a");
  EXPECT_TRUE(ReadInChunks(*store, "a", 4096) == model["a"]);
  // a's pages, the one last written partly included, go to c.
  ASSERT_TRUE(store->DeleteFile("a"));
  model.erase("a");
  append("c", 6000);
  append("c", 100);
  append("d", 50);
  close("d");
  close("b");
  ASSERT_TRUE(store->ReplaceFile("d", "b"));  // b's pages are freed
  model["b"] = model["d"];
  model.erase("d");
  append("e", 9000);
  append("c", 3000);
  close("c");
  close("e");
  for (const auto& [name, content] : model) EXPECT_TRUE(ReadInChunks(*store, name, 4096) == content) << name;
  store.reset();
  store = std::make_unique<TCofraStore>(path, -1, 8, 4096, 0, "", "", password, false,
                                        kCofraOpenRead | kCofraShareDenyNone);
  for (const auto& [name, content] : model) EXPECT_TRUE(ReadInChunks(*store, name, 65536) == content) << name;
  store.reset();
  ExpectClean(path, password);
}

INSTANTIATE_TEST_SUITE_P(Modes, CofraStoreRunsTest, ::testing::Values("", "run password"),
                         [](const auto& info) {
                           return std::string(info.param[0] ? "encrypted" : "plain");
                         });

void WithWritesRefusedFrom(size_t limit, const std::function<void()>& action) {
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit refused = old;
  refused.rlim_cur = rlim_t(limit);
  setrlimit(RLIMIT_FSIZE, &refused);
  action();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previousHandler);
}

size_t PageOffset(int32_t pageNo) { return kPartHeaderSize + size_t(pageNo) * 4096; }

// Overwriting six pages and growing by six more, each write refused from its fourth page
// on: the bytes of the three pages before it are in the file, the count says so, the page
// named is the fourth, and after reopening the content and the container are sound.
TEST(CofraStoreRuns, WriteFailingInTheMiddleOfARunKeepsThePagesBeforeIt) {
  UseLocale("en_US.UTF-8");
  TTempFolder folder;
  const std::string path = folder.File("fail.kvd");
  auto store = testing::CreateStore(path);
  const std::string old = Pattern(6 * kD, 4);
  int32_t handle = store->FileOpen("f.dat", kCofraCreateMode);
  ASSERT_EQ(store->FileWrite(handle, old.data(), int32_t(old.size())), int32_t(old.size()));
  const TDirEntry entry = store->Directory().ReadEntry(store->Directory().FindEntry("f.dat"));
  const std::vector<int32_t> data = *store->PageMaps().GetMaps(entry).DataPages;
  ASSERT_EQ(data, (std::vector<int32_t>{6, 7, 8, 9, 10, 11}));  // one run of six pages

  const std::string fresh = Pattern(6 * kD, 5);
  store->FileSeek(handle, 0, 0);
  int32_t written = -1;
  WithWritesRefusedFrom(PageOffset(data[3]),
                        [&] { written = store->FileWrite(handle, fresh.data(), int32_t(fresh.size())); });
  EXPECT_EQ(written, 3 * kD);
  EXPECT_EQ(store->LastErrorPage(), data[3]);
  EXPECT_NE(store->LastError(), 0);
  std::string model = fresh.substr(0, 3 * kD) + old.substr(3 * kD);

  // Two free extents made beforehand (pages 17 to 32), so that the growth does not need to
  // lengthen the file, which the limit would refuse as well. The growth continues the file
  // on pages 12 to 16, the rest of its extent, and then on page 17.
  std::vector<int32_t> spare;
  ASSERT_TRUE(store->FreeSpace().GetPages(16, 17, spare, true));
  ASSERT_EQ(spare.front(), 17);
  store->FreeSpace().FreePages(spare);
  store->FileSeek(handle, 0, int64_t(model.size()));
  const int32_t firstNew = 12;
  WithWritesRefusedFrom(PageOffset(firstNew + 3),
                        [&] { written = store->FileWrite(handle, fresh.data(), int32_t(fresh.size())); });
  EXPECT_EQ(written, 3 * kD);
  EXPECT_EQ(store->LastErrorPage(), firstNew + 3);
  model += fresh.substr(0, 3 * kD);
  EXPECT_EQ(store->FileSize(handle), int64_t(model.size()));
  store->FileClose(handle);
  store.reset();

  store = testing::OpenStore(path);
  EXPECT_TRUE(ReadInChunks(*store, "f.dat", 1 << 16) == model);
  store.reset();
  ExpectClean(path, "");
}

}  // namespace
}  // namespace ferrox
