// Searches of a table opened without a record cache, where the engine serves records
// through single-record pages and keeps copies of the records that index searches probe
// first: Locate (case-sensitive and case-insensitive) and FindKey, interleaved with Edit,
// Delete, Append and changes of the selected index, against a scan of a model.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "engine/database/korv_engine.h"
#include "engine/dataset/korv_dataset.h"
#include "platform/os/testing/temp_folder.h"

namespace ferrox {
namespace {

// The expected Key and Word of one row; its Tag is the key of the model map, not a member here.
struct TModelRow {
  int32_t Key;
  std::string Word;
};

// The cast matters because std::tolower is undefined for a negative char.
std::string Folded(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(KorvDatasetUncachedSearch, SearchesAfterChangesFindWhatAScanFinds) {
  TKorvEngine engine;
  TTempFolder folder;
  TKorvTable table(nullptr);
  table.SetDatabaseFileName(folder.File("search.kvd"));
  table.SetTableName("T");
  table.SetCacheEnabled(false);
  table.FieldDefs().Add("Tag", ftInteger);  // names the row in the model
  table.FieldDefs().Add("Key", ftInteger);
  table.FieldDefs().Add("Word", ftString, 10);
  table.IndexDefs().Add("ByKey", "Key", 0);
  table.IndexDefs().Add("ByWordCI", "Word", ixCaseInsensitive);
  table.CreateTable();
  table.Open();
  TField& tag = table.FieldByName("Tag");
  TField& key = table.FieldByName("Key");
  TField& word = table.FieldByName("Word");

  // The fixed seed and plain remainders repeat the same sequence of operations on every run, so a
  // reported step number can be reproduced.
  std::mt19937 random(1415);
  const char* const words[] = {"ab", "AB", "abc", "b", "Ba", "cd", "Cde", "x", "xy", "XYZ"};
  std::map<int32_t, TModelRow> model;  // by Tag
  int32_t nextTag = 0;
  // Braces evaluate left to right, so Key is drawn before Word. Keys run from 0 to 119, so 300
  // rows are bound to hold duplicates.
  auto randomRow = [&] { return TModelRow{int32_t(random() % 120), words[random() % 10]}; };
  // Needs the table already in edit or insert state. Tag is left alone, so an edited row keeps its
  // identity in the model.
  auto write = [&](const TModelRow& row) {
    key.SetAsInteger(row.Key);
    word.SetAsString(row.Word);
    table.Post();
  };
  // Tags start at 1 and are not reused after a delete, so a new row cannot overwrite another's
  // model entry.
  auto append = [&] {
    const TModelRow row = randomRow();
    table.Append();
    tag.SetAsInteger(++nextTag);
    write(row);
    model[nextTag] = row;
  };
  // Needs a non-empty model, and as many records in the table as in the model: the move of 0 to
  // size - 1 then stays inside the table in whatever order is selected.
  auto gotoRandomRow = [&] {
    table.First();
    table.MoveBy(int32_t(random() % model.size()));
    return tag.AsInteger();
  };
  for (int i = 0; i < 300; ++i) append();

  for (int step = 0; step < 400; ++step) {
    // Of ten draws, 0-4 edit, 5-6 delete, 7-8 append and 9 selects an order. With 100 rows or
    // fewer, 5 and 6 append instead, so the model never shrinks below 100.
    const uint32_t action = random() % 10;
    if (action < 5) {
      const int32_t changed = gotoRandomRow();
      const TModelRow row = randomRow();
      table.Edit();
      write(row);
      model[changed] = row;
    } else if (action < 7 && model.size() > 100) {
      // The call also places the cursor on the row that Delete then removes, so it must come
      // first.
      model.erase(gotoRandomRow());
      table.Delete();
    } else if (action < 9) {
      append();
    } else {
      const char* const orders[] = {"", "ByKey", "ByWordCI"};
      table.SetIndexName(orders[random() % 3]);
    }
    ASSERT_EQ(table.RecordCount(), int32_t(model.size())) << "step " << step;

    for (int search = 0; search < 4; ++search) {
      // Keys 120 to 129 are in no row, so a draw of 125 must fail.
      const int32_t soughtKey = int32_t(random() % 130);
      bool present = false;
      for (const auto& [t, row] : model) present = present || row.Key == soughtKey;
      ASSERT_EQ(table.Locate("Key", TVariant(soughtKey), 0), present)
          << "step " << step << ", key " << soughtKey;
      if (present) {
        ASSERT_EQ(key.AsInteger(), soughtKey) << "step " << step;
        // Duplicates make any matching row acceptable. The lookup by Tag throws for a row the
        // model no longer has.
        ASSERT_EQ(model.at(tag.AsInteger()).Key, soughtKey) << "step " << step;
      }

      // The whole word must match: "ab" finds "ab" or "AB", but not "abc".
      const std::string soughtWord = Folded(words[random() % 10]);
      present = false;
      for (const auto& [t, row] : model) present = present || Folded(row.Word) == soughtWord;
      ASSERT_EQ(table.Locate("Word", TVariant(soughtWord), loCaseInsensitive), present)
          << "step " << step << ", word " << soughtWord;
      if (present) {
        ASSERT_EQ(Folded(word.AsString()), soughtWord) << "step " << step;
        ASSERT_EQ(Folded(model.at(tag.AsInteger()).Word), soughtWord) << "step " << step;
      }
    }
    // FindKey takes its values for the selected index, so an integer key fits only while ByKey is
    // selected.
    if (table.IndexName() == "ByKey") {
      const int32_t soughtKey = int32_t(random() % 130);
      bool present = false;
      for (const auto& [t, row] : model) present = present || row.Key == soughtKey;
      ASSERT_EQ(table.FindKey({TVariant(soughtKey)}), present) << "step " << step;
      if (present) {
        ASSERT_EQ(model.at(tag.AsInteger()).Key, soughtKey) << "step " << step;
      }
    }
  }
}

}  // namespace
}  // namespace ferrox
