// Tests of the session lock between threads: datasets of one session used on two threads,
// each thread with its own dataset. An operation running on one thread keeps the other
// thread's dataset waiting, and appends and reads on both threads leave the table as a
// simple model of both says.
#include "engine/dataset/korv_dataset.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/database/korv_engine.h"
#include "platform/os/testing/temp_folder.h"

namespace ferrox {
namespace {

class KorvDatasetThreadsTest : public ::testing::Test {
protected:
  // "Name" (string 20) and "Age" (integer), on the default session like every dataset here.
  std::unique_ptr<TKorvTable> CreateTable(const std::string& name) {
    auto table = OpenTable(name, false);
    table->FieldDefs().Add("Name", ftString, 20);
    table->FieldDefs().Add("Age", ftInteger);
    table->CreateTable();
    table->Open();
    return table;
  }

  std::unique_ptr<TKorvTable> OpenTable(const std::string& name, bool open = true) {
    auto table = std::make_unique<TKorvTable>(nullptr);
    table->SetDatabaseFileName(FFolder.File("threads.kvd"));
    table->SetTableName(name);
    if (open) table->Open();
    return table;
  }

  static void AddPerson(TKorvTable& table, const std::string& name, int age) {
    table.Append();
    table.FieldByName("Name").SetAsString(name);
    table.FieldByName("Age").SetAsInteger(age);
    table.Post();
  }

  TKorvEngine FEngine;
  TTempFolder FFolder;
};

// While one thread's Post runs (its BeforePost handler waits a while inside it), the other
// thread's dataset, on another table of the same session, must not get in: its own Post
// comes after the first one has finished.
TEST_F(KorvDatasetThreadsTest, AnOperationKeepsAnotherThreadsDatasetOfTheSessionWaiting) {
  auto first = CreateTable("First");
  auto second = CreateTable("Second");
  std::mutex mutex;
  std::condition_variable changed;
  bool firstInside = false;
  std::atomic<bool> firstDone{false};
  std::atomic<bool> secondSawFirstDone{false};
  first->BeforePost = [&](TDataSet&) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      firstInside = true;
    }
    changed.notify_all();
    // Room for a lock that does not exclude to let the other thread in.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    firstDone = true;
  };
  second->BeforePost = [&](TDataSet&) { secondSawFirstDone = firstDone.load(); };
  std::thread other([&] {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return firstInside; });
    lock.unlock();
    AddPerson(*second, "second", 2);
  });
  AddPerson(*first, "first", 1);
  other.join();
  EXPECT_TRUE(secondSawFirstDone);
  EXPECT_EQ(first->RecordCount(), 1);
  EXPECT_EQ(second->RecordCount(), 1);
}

// Two threads append to one table, each through its own dataset, reading back what they
// posted and moving about the table between appends; the table then holds every record of
// both exactly once with its values.
TEST_F(KorvDatasetThreadsTest, TwoThreadsAppendAndReadOneTableThroughTheirOwnDatasets) {
  constexpr int kPerThread = 1500;
  CreateTable("Shared")->Close();
  auto work = [&](TKorvTable& table, char letter, std::map<std::string, int>& model, std::string& fault) {
    for (int i = 0; i < kPerThread && fault.empty(); ++i) {
      std::string name(1, letter);
      name += std::to_string(i);
      AddPerson(table, name, i * 3);
      model[name] = i * 3;
      if (table.FieldByName("Name").AsString() != name || table.FieldByName("Age").AsInteger() != i * 3)
        fault = "the posted record " + name + " did not read back";
      if (table.RecordCount() < i + 1) fault = "records of " + name + "'s thread are missing";
      if (i % 50 == 0) {
        // The other thread may append meanwhile: a scan sees at least the records there
        // were before it and at most those there are after it.
        const int before = table.RecordCount();
        int seen = 0;
        for (table.First(); !table.Eof(); table.Next()) ++seen;
        if (seen < before || seen > table.RecordCount()) fault = "a scan missed records or saw too many";
      } else if (i % 7 == 0) {
        table.Last();
        table.Prior();
      }
    }
  };
  auto left = OpenTable("Shared");
  auto right = OpenTable("Shared");
  std::map<std::string, int> leftModel, rightModel;
  std::string leftFault, rightFault;
  std::thread other([&] { work(*right, 'R', rightModel, rightFault); });
  work(*left, 'L', leftModel, leftFault);
  other.join();
  EXPECT_EQ(leftFault, "");
  EXPECT_EQ(rightFault, "");

  std::map<std::string, int> model = leftModel;
  model.insert(rightModel.begin(), rightModel.end());
  std::map<std::string, int> stored;
  auto check = OpenTable("Shared");
  for (check->First(); !check->Eof(); check->Next()) {
    const std::string name = check->FieldByName("Name").AsString();
    EXPECT_EQ(stored.count(name), 0u) << name << " is stored twice";
    stored[name] = check->FieldByName("Age").AsInteger();
  }
  EXPECT_EQ(stored.size(), size_t(2 * kPerThread));
  EXPECT_EQ(stored, model);
}

}  // namespace
}  // namespace ferrox
