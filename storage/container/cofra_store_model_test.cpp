// A seeded random sequence of creates, writes at random positions, size changes, renames,
// deletes and folder operations, checked after each step against a simple in-memory model
// of the files. The container is reopened at random points, so that steps also run on lists
// read back from disk rather than cached; at the end it is checked again and given to the
// checker.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "platform/locale/use_locale.h"
#include "storage/container/cofra_checker.h"
#include "storage/container/cofra_store.h"
#include "storage/container/testing/container_test_support.h"
#include "storage/container/testing/store_fixture.h"

namespace ferrox {
namespace {

using testing::TStoreGeometry;

// Paths are lower case with "\" between components, as the model keys them.
class TStoreModel {
public:
  std::map<std::string, std::string> Files;  // path -> content
  // Each folder is kept together with its ancestors; the root, written as an empty string, is
  // never a member.
  std::set<std::string> Folders;

  // The parent of "a\b.dat" is "a"; a path without a separator lies in the root and gives "".
  static std::string Parent(const std::string& path) {
    const size_t cut = path.rfind('\\');
    return cut == std::string::npos ? "" : path.substr(0, cut);
  }
  bool Exists(const std::string& path) const { return Files.count(path) || Folders.count(path); }
  // Looking at direct children is enough, because anything deeper has its own parent folder listed
  // in Folders.
  bool IsEmptyFolder(const std::string& folder) const {
    for (const auto& [path, content] : Files)
      if (Parent(path) == folder) return false;
    for (const std::string& path : Folders)
      if (Parent(path) == folder) return false;
    return true;
  }
  // Climbs from the folder to the root, so "d1\d2" inserts "d1\d2" and then "d1"; folders already
  // present stay as they are.
  void AddFolders(const std::string& folder) {
    for (std::string f = folder; !f.empty(); f = Parent(f)) Folders.insert(f);
  }
};

// Applies each random step to the store and to the model alike, then compares the two. The steps
// assert inside void helpers, so a fatal failure leaves only the helper and Run has to look for
// it.
class TModelRun {
public:
  TModelRun(const TStoreGeometry& g, std::string password, uint32_t seed)
      : FGeometry(g), FPassword(std::move(password)), FRandom(seed),
        FPath(FFolder.File("model.kvd")) {
    FStore = testing::CreateStore(FPath, g, FPassword);
  }

  void Run(int steps) {
    for (int step = 0; step < steps && !::testing::Test::HasFatalFailure(); ++step) {
      FStep = step;
      Step();
      if (step % 25 == 0) CheckEverything();
      // Reopens after about one step in twenty, on top of the full check at steps 0, 25, 50 and so
      // on.
      if (FRandom() % 20 == 0) Reopen();
    }
    // Checking on both sides of the reopening separates a wrong state in memory from a wrong state
    // on disk.
    CheckEverything();
    Reopen();
    CheckEverything();
    FStore.reset();
    for (const TCofraProblem& problem : TCofraChecker(FPath, FPassword).Check())
      ADD_FAILURE() << FGeometry.Name << ": " << problem.ToString();
  }

private:
  // Out of ten draws two create, three write, and each other operation gets one.
  void Step() {
    switch (FRandom() % 10) {
      case 0: case 1: CreateFile(); break;
      case 2: case 3: case 4: WriteSomewhere(); break;
      case 5: ChangeSize(); break;
      case 6: RenameFile(); break;
      case 7: DeleteFile(); break;
      case 8: MakeFolders(); break;
      default: DeleteFolder(); break;
    }
  }

  void Reopen() {
    // The old store has to go first: a plain assignment would open the new one while the old one
    // still held the file.
    FStore.reset();
    FStore = testing::OpenStore(FPath, FPassword);
  }

  std::string Where() const { return std::string(FGeometry.Name) + " step " + std::to_string(FStep); }

  std::string RandomFolder() {
    // The root is picked when there are no folders, and otherwise one time in three.
    if (FModel.Folders.empty() || FRandom() % 3 == 0) return "";
    auto it = FModel.Folders.begin();
    std::advance(it, FRandom() % FModel.Folders.size());
    return *it;
  }
  std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "\\" + name;
  }
  // The counter never repeats and serves folders too, so a new name cannot meet an existing entry
  // and no create or rename replaces a file.
  std::string NewName(const char* prefix) { return prefix + std::to_string(FNames++) + ".dat"; }
  // The pointer refers to a key inside the map and dies with its entry, so callers copy the path
  // before they change the model.
  const std::string* RandomFile() {
    if (FModel.Files.empty()) return nullptr;
    auto it = FModel.Files.begin();
    std::advance(it, FRandom() % FModel.Files.size());
    return &it->first;
  }

  void CreateFile() {
    const std::string path = Join(RandomFolder(), NewName("f"));
    ASSERT_GE(FStore->FileCreate(path), 0) << Where();
    FModel.Files[path] = "";
    CheckFile(path);
  }

  void WriteSomewhere() {
    const std::string* file = RandomFile();
    if (!file) return CreateFile();
    const std::string path = *file;
    std::string& content = FModel.Files[path];
    // Data bytes in one page: 4064 for a page of 4096.
    const int64_t d = FGeometry.PageSize - 32;
    // The position runs from 0 to two pages past the end, so some writes leave a gap. With 100
    // bytes of content and 4096-byte pages the highest is 8228.
    const int64_t position = int64_t(FRandom() % uint32_t(content.size() + 2 * d + 1));
    std::string bytes(1 + FRandom() % uint32_t(3 * d), '\0');
    // Only letters are written, so the zeros of a gap cannot be taken for written data.
    for (char& c : bytes) c = char('a' + FRandom() % 26);
    const int32_t h = FStore->FileOpen(path, kCofraOpenReadWrite);
    ASSERT_GE(h, 0) << Where();
    FStore->FileSeek(h, 0, position);
    ASSERT_EQ(FStore->FileWrite(h, bytes.data(), int32_t(bytes.size())), int32_t(bytes.size())) << Where();
    FStore->FileClose(h);
    // The model grows first, since replace throws for a position beyond the end. Five bytes at 20
    // in a 10-byte file make 25 bytes, with zeros at 10 to 19.
    if (content.size() < size_t(position) + bytes.size()) content.resize(size_t(position) + bytes.size(), '\0');
    content.replace(size_t(position), bytes.size(), bytes);
    CheckFile(path);
  }

  void ChangeSize() {
    const std::string* file = RandomFile();
    if (!file) return;
    const std::string path = *file;
    std::string& content = FModel.Files[path];
    const int64_t d = FGeometry.PageSize - 32;
    // One time in three the file is emptied; otherwise the new size may cut it or add up to three
    // pages.
    const int64_t size = FRandom() % 3 == 0 ? 0 : int64_t(FRandom() % uint32_t(content.size() + 3 * d + 1));
    const int32_t h = FStore->FileOpen(path, kCofraOpenReadWrite);
    ASSERT_EQ(FStore->FileSetSize(h, size), size) << Where();
    FStore->FileClose(h);
    content.resize(size_t(size), '\0');
    CheckFile(path);
  }

  void RenameFile() {
    const std::string* file = RandomFile();
    if (!file) return;
    const std::string from = *file;
    std::string folder = RandomFolder();
    // One time in three the target folder does not exist yet and the rename itself must make it,
    // which AddFolders then records in the model.
    if (FRandom() % 3 == 0) folder = Join(folder, "d" + std::to_string(FNames++));
    const std::string to = Join(folder, NewName("r"));
    ASSERT_TRUE(FStore->RenameFile(from, to)) << Where() << " " << from << " -> " << to;
    FModel.Files[to] = FModel.Files[from];
    FModel.Files.erase(from);
    FModel.AddFolders(folder);
    CheckFile(to);
    EXPECT_FALSE(FStore->FileExists(from)) << Where();
  }

  void DeleteFile() {
    const std::string* file = RandomFile();
    if (!file) return;
    const std::string path = *file;
    ASSERT_TRUE(FStore->DeleteFile(path)) << Where();
    FModel.Files.erase(path);
    EXPECT_FALSE(FStore->FileExists(path)) << Where();
  }

  void MakeFolders() {
    std::string folder = Join(RandomFolder(), "d" + std::to_string(FNames++));
    // Half of the time two new levels are asked for at once, so the parent has to be made as well.
    if (FRandom() % 2) folder = Join(folder, "d" + std::to_string(FNames++));
    ASSERT_TRUE(FStore->ForceDirectories(folder)) << Where() << " " << folder;
    FModel.AddFolders(folder);
    EXPECT_TRUE(FStore->DirectoryExists(folder)) << Where();
  }

  void DeleteFolder() {
    const std::string folder = RandomFolder();
    if (folder.empty()) return;
    const bool empty = FModel.IsEmptyFolder(folder);
    // Deleting must succeed for an empty folder and be refused for any other; a refused one stays
    // in the model.
    EXPECT_EQ(FStore->DeleteFile(folder), empty) << Where() << " " << folder;
    if (empty) FModel.Folders.erase(folder);
  }

  void CheckFile(const std::string& path) {
    const int32_t h = FStore->FileOpen(path, kCofraOpenRead);
    ASSERT_GE(h, 0) << Where() << " " << path;
    const std::string& expected = FModel.Files[path];
    ASSERT_EQ(FStore->FileSize(h), int64_t(expected.size())) << Where() << " " << path;
    // Ten bytes more than the file holds are requested, so a read that runs past the end shows in
    // the count. The filler is neither a letter nor zero, so a byte left unfilled shows as a
    // difference.
    std::string actual(expected.size() + 10, '\x7F');
    const int32_t read = FStore->FileRead(h, actual.data(), int32_t(actual.size()));
    FStore->FileClose(h);
    ASSERT_EQ(read, int32_t(expected.size())) << Where() << " " << path;
    actual.resize(size_t(read));
    // Comparing inside ASSERT_TRUE keeps whole file contents out of the failure message.
    ASSERT_TRUE(actual == expected) << Where() << " " << path << " differs";
  }

  // Every file and folder listed, with the right sizes and contents.
  void CheckEverything() {
    std::map<std::string, int64_t> listedFiles;
    std::set<std::string> listedFolders;
    // Folders still to be listed, starting with the root; each one found is added, so the walk
    // needs no recursion.
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
      const std::string folder = pending.back();
      pending.pop_back();
      TCofraSearchRec rec;
      for (int32_t r = FStore->FindFirst(Join(folder, "*"), 63, rec); r == kFindOk; r = FStore->FindNext(rec)) {
        const std::string path = Join(folder, rec.Name);
        if (rec.Attr & kAttrDirectory) {
          listedFolders.insert(path);
          pending.push_back(path);
        } else {
          listedFiles[path] = rec.Size;
        }
      }
      FStore->FindClose(rec);
    }
    // Comparing whole sets reports entries the store lost as well as entries it should not have.
    EXPECT_EQ(listedFolders, FModel.Folders) << Where();
    std::map<std::string, int64_t> expectedFiles;
    for (const auto& [path, content] : FModel.Files) expectedFiles[path] = int64_t(content.size());
    EXPECT_EQ(listedFiles, expectedFiles) << Where();
    for (const auto& [path, content] : FModel.Files) CheckFile(path);
  }

  TStoreGeometry FGeometry;
  std::string FPassword;
  // The standard fixes this generator's output, and the draws use only the remainder operator, so
  // a seed gives the same steps with any library.
  std::mt19937 FRandom;
  // Must stay ahead of FPath, which is initialised from it, and of FStore, which is destroyed
  // before the folder.
  TTempFolder FFolder;
  std::string FPath;
  std::unique_ptr<TCofraStore> FStore;
  TStoreModel FModel;
  int FNames = 0;
  int FStep = 0;
};

class CofraStoreModelTest : public ::testing::TestWithParam<std::tuple<TStoreGeometry, bool>> {
protected:
  void SetUp() override { UseLocale("en_US.UTF-8"); }
};

TEST_P(CofraStoreModelTest, RandomOperationsMatchTheModelBeforeAndAfterReopening) {
  const auto [geometry, withPassword] = GetParam();
  // The seed depends on the page size alone, so the plain and encrypted runs of a geometry take
  // the same steps, and a failure in just one of them points to the password.
  TModelRun run(geometry, withPassword ? "model password" : "", 20261220u + uint32_t(geometry.PageSize));
  run.Run(1000);
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, CofraStoreModelTest,
    ::testing::Combine(::testing::Values(testing::kCompact, testing::kNormal, testing::kLarge),
                       ::testing::Bool()),
    [](const auto& info) {
      // GoogleTest accepts only unique names of letters, digits and underscores here, which binds
      // the geometry names too.
      return std::string(std::get<0>(info.param).Name) + (std::get<1>(info.param) ? "Encrypted" : "Plain");
    });

}  // namespace
}  // namespace ferrox
