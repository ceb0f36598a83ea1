// Tests of master/detail through the dataset: a detail following its master's moves with
// the records a condition computed by hand selects (NULL links included), string links
// taken as prefixes, a new detail record getting the master's key, the link only through
// IndexName, and the messages of wrong use.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/database/korv_engine.h"
#include "engine/dataset/korv_dataset.h"
#include "platform/data/data_source.h"
#include "platform/os/testing/temp_folder.h"
#include "platform/system/date_time.h"
#include "platform/system/format_settings.h"
#include "platform/system/testing/exception_message.h"

namespace ferrox {
namespace {

class KorvDatasetMasterTest : public ::testing::Test {
protected:
  // Orders: OrderNo (integer), Cust (string 8), Id; Items: OrderNo, Cust, Item (string 8),
  // Id, with the indexes ByOrder (OrderNo), ByCust (Cust) and ByCustOrder (Cust;OrderNo).
  std::unique_ptr<TKorvTable> MakeTable(const std::string& name, bool items) {
    auto table = std::make_unique<TKorvTable>(nullptr);
    table->SetDatabaseFileName(FFolder.File("test.kvd"));
    table->SetTableName(name);
    table->FieldDefs().Add("OrderNo", ftInteger);
    table->FieldDefs().Add("Cust", ftString, 8);
    if (items) {
      table->FieldDefs().Add("Item", ftString, 8);
      table->IndexDefs().Add("ByOrder", "OrderNo", 0);
      table->IndexDefs().Add("ByCust", "Cust", 0);
      table->IndexDefs().Add("ByCustOrder", "Cust;OrderNo", 0);
    }
    table->FieldDefs().Add("Id", ftAutoInc);
    table->CreateTable();
    table->Open();
    return table;
  }

  static void Add(TKorvTable& table, std::optional<int32_t> orderNo, const std::string& cust,
                  const std::string& item = "") {
    table.Append();
    if (orderNo) table.FieldByName("OrderNo").SetAsInteger(*orderNo);
    if (!cust.empty()) table.FieldByName("Cust").SetAsString(cust);
    if (!item.empty()) table.FieldByName("Item").SetAsString(item);
    table.Post();
  }

  // The ids the dataset shows, sorted.
  static std::vector<int32_t> ShownIds(TKorvTable& table) {
    std::vector<int32_t> ids;
    for (table.First(); !table.Eof(); table.Next()) ids.push_back(table.FieldByName("Id").AsInteger());
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  static std::string Items(TKorvTable& table) {
    std::string text;
    for (table.First(); !table.Eof(); table.Next()) text += table.FieldByName("Item").AsString() + " ";
    return text;
  }

  TKorvEngine FEngine;
  TTempFolder FFolder;
};

// A random detail table: at every master record, reached by moving the master in both
// directions and by jumps, the detail shows exactly the records whose OrderNo equals the
// master's (both NULL counting as equal), and its record count says so.
TEST_F(KorvDatasetMasterTest, TheDetailFollowsTheMastersMoves) {
  auto orders = MakeTable("Orders", false);
  auto items = MakeTable("Items", true);
  for (int32_t no = 1; no <= 12; ++no) Add(*orders, no, "c");
  Add(*orders, std::nullopt, "n");  // a master without a linking value
  std::mt19937 random(1515);
  std::vector<std::pair<std::optional<int32_t>, int32_t>> stored;  // OrderNo, Id
  for (int i = 0; i < 250; ++i) {
    const std::optional<int32_t> no =
        random() % 12 == 0 ? std::nullopt : std::optional<int32_t>(int32_t(1 + random() % 14));
    Add(*items, no, "c", "i");
    stored.emplace_back(no, items->FieldByName("Id").AsInteger());
  }
  auto byHand = [&](const std::optional<int32_t>& no) {
    std::vector<int32_t> ids;
    for (const auto& [itemNo, id] : stored)
      if (itemNo == no) ids.push_back(id);
    return ids;
  };
  auto masterNo = [&]() -> std::optional<int32_t> {
    if (orders->FieldByName("OrderNo").IsNull()) return std::nullopt;
    return orders->FieldByName("OrderNo").AsInteger();
  };

  TDataSource ordersSource(nullptr);
  ordersSource.SetDataSet(orders.get());
  items->SetIndexName("ByOrder");
  items->SetMasterSource(&ordersSource);
  items->SetMasterFields("OrderNo");
  EXPECT_EQ(items->MasterSource(), &ordersSource);
  EXPECT_EQ(items->MasterFields(), "OrderNo");
  int visited = 0;
  for (orders->First(); !orders->Eof(); orders->Next(), ++visited) {
    SCOPED_TRACE(visited);
    EXPECT_EQ(items->RecordCount(), int(byHand(masterNo()).size()));
    EXPECT_EQ(ShownIds(*items), byHand(masterNo()));
  }
  EXPECT_EQ(visited, 13);
  for (orders->Last(); !orders->Bof(); orders->Prior()) EXPECT_EQ(ShownIds(*items), byHand(masterNo()));
  for (int jump = 0; jump < 20; ++jump) {
    orders->SetRecNo(1 + int(random() % 13));
    EXPECT_EQ(ShownIds(*items), byHand(masterNo()));
  }
  // Without the link every record shows again.
  items->SetMasterSource(nullptr);
  EXPECT_EQ(items->RecordCount(), 250);
}

TEST_F(KorvDatasetMasterTest, ANewDetailRecordGetsTheMastersKey) {
  auto orders = MakeTable("Orders", false);
  auto items = MakeTable("Items", true);
  Add(*orders, 7, "x");
  Add(*orders, 8, "y");
  Add(*items, 8, "y", "old");
  TDataSource ordersSource(nullptr);
  ordersSource.SetDataSet(orders.get());
  items->SetIndexName("ByCustOrder");
  items->SetMasterSource(&ordersSource);
  items->SetMasterFields("Cust;OrderNo");
  orders->First();
  EXPECT_EQ(items->RecordCount(), 0);
  int newRecordEvents = 0;
  items->OnNewRecord = [&](TDataSet&) { ++newRecordEvents; };
  items->Append();
  EXPECT_EQ(items->FieldByName("Cust").AsString(), "x");
  EXPECT_EQ(items->FieldByName("OrderNo").AsInteger(), 7);
  EXPECT_EQ(newRecordEvents, 1);
  items->FieldByName("Item").SetAsString("new");
  items->Post();
  EXPECT_EQ(Items(*items), "new ");
  orders->Next();
  EXPECT_EQ(Items(*items), "old ");
  orders->Prior();
  EXPECT_EQ(Items(*items), "new ");
  // A record posted with another key leaves the detail's list.
  items->First();
  items->Edit();
  items->FieldByName("OrderNo").SetAsInteger(8);
  items->Post();
  EXPECT_EQ(items->RecordCount(), 0);
}

TEST_F(KorvDatasetMasterTest, AStringLinkSelectsTheValuesThatBeginWithTheMasters) {
  auto orders = MakeTable("Orders", false);
  auto items = MakeTable("Items", true);
  Add(*orders, 1, "AB");
  Add(*orders, 2, "O'N");
  Add(*orders, 3, "");  // NULL: the detail records without a customer
  for (const char* cust : {"A", "AB", "ABC", "ABD", "B", "O'N", "O'Neil", ""}) Add(*items, 1, cust, cust[0] ? cust : "none");
  TDataSource ordersSource(nullptr);
  ordersSource.SetDataSet(orders.get());
  items->SetIndexName("ByCust");
  items->SetMasterSource(&ordersSource);
  items->SetMasterFields("Cust");
  orders->First();
  EXPECT_EQ(Items(*items), "AB ABC ABD ");
  orders->Next();
  EXPECT_EQ(Items(*items), "O'N O'Neil ");
  orders->Next();
  EXPECT_EQ(Items(*items), "none ");
  // Editing the master's linking field moves the detail with it.
  orders->First();
  orders->Edit();
  orders->FieldByName("Cust").SetAsString("B");
  EXPECT_EQ(Items(*items), "B ");
  orders->Cancel();
  EXPECT_EQ(Items(*items), "AB ABC ABD ");
}

// Values that are not strings go into the condition as the master field shows them: a
// float with the locale's decimal comma and a Boolean must read back as the same value.
TEST_F(KorvDatasetMasterTest, FloatAndBooleanLinksReadBackInTheLocalesForm) {
  const TFormatSettings saved = FormatSettings();
  TFormatSettings settings = saved;
  settings.DecimalSeparator = ',';
  SetFormatSettings(settings);
  auto makeTable = [&](const std::string& name, bool detail) {
    auto table = std::make_unique<TKorvTable>(nullptr);
    table->SetDatabaseFileName(FFolder.File("test.kvd"));
    table->SetTableName(name);
    table->FieldDefs().Add("Price", ftFloat);
    table->FieldDefs().Add("Paid", ftBoolean);
    if (detail) table->IndexDefs().Add("ByPricePaid", "Price;Paid", 0);
    table->CreateTable();
    table->Open();
    return table;
  };
  auto add = [](TKorvTable& table, double price, bool paid) {
    table.Append();
    table.FieldByName("Price").SetAsFloat(price);
    table.FieldByName("Paid").SetAsBoolean(paid);
    table.Post();
  };
  auto master = makeTable("M", false);
  auto detail = makeTable("D", true);
  add(*master, 2.5, true);
  add(*master, 2.5, false);
  for (const auto& [price, paid] : std::vector<std::pair<double, bool>>{{2.5, true}, {2.5, false}, {2.5, true}, {25, true}, {0.25, false}})
    add(*detail, price, paid);
  TDataSource source(nullptr);
  source.SetDataSet(master.get());
  detail->SetIndexName("ByPricePaid");
  detail->SetMasterSource(&source);
  detail->SetMasterFields("Price;Paid");
  master->First();
  const int paidCount = detail->RecordCount();
  master->Next();
  const int unpaidCount = detail->RecordCount();
  SetFormatSettings(saved);
  EXPECT_EQ(paidCount, 2);
  EXPECT_EQ(unpaidCount, 1);
}

// A date and a time stamp go into the condition as the master field shows them too, under
// a day-first short date format, and must select the detail records of the same moment.
TEST_F(KorvDatasetMasterTest, DateAndDateTimeLinksReadBackInTheLocalesForm) {
  const TFormatSettings saved = FormatSettings();
  TFormatSettings settings = saved;
  settings.ShortDateFormat = "dd/mm/yyyy";
  settings.DateSeparator = '/';
  SetFormatSettings(settings);
  auto makeTable = [&](const std::string& name, bool detail) {
    auto table = std::make_unique<TKorvTable>(nullptr);
    table->SetDatabaseFileName(FFolder.File("test.kvd"));
    table->SetTableName(name);
    table->FieldDefs().Add("Day", ftDate);
    table->FieldDefs().Add("Stamp", ftDateTime);
    if (detail) table->IndexDefs().Add("ByDayStamp", "Day;Stamp", 0);
    table->CreateTable();
    table->Open();
    return table;
  };
  auto add = [](TKorvTable& table, TDateTime day, TDateTime stamp) {
    table.Append();
    table.FieldByName("Day").SetAsDateTime(day);
    table.FieldByName("Stamp").SetAsDateTime(stamp);
    table.Post();
  };
  const TDateTime may3 = EncodeDate(2024, 5, 3);
  const TDateTime march5 = EncodeDate(2024, 3, 5);  // the same digits the other way round
  const TDateTime noon = may3 + EncodeTime(12, 0, 0, 0);
  const TDateTime evening = may3 + EncodeTime(18, 30, 15, 0);
  auto master = makeTable("M", false);
  auto detail = makeTable("D", true);
  add(*master, may3, noon);
  add(*master, may3, evening);
  add(*detail, may3, noon);
  add(*detail, may3, noon);
  add(*detail, may3, evening);
  add(*detail, march5, march5 + EncodeTime(12, 0, 0, 0));
  TDataSource source(nullptr);
  source.SetDataSet(master.get());
  detail->SetIndexName("ByDayStamp");
  detail->SetMasterSource(&source);
  detail->SetMasterFields("Day;Stamp");
  master->First();
  const int noonCount = detail->RecordCount();
  master->Next();
  const int eveningCount = detail->RecordCount();
  SetFormatSettings(saved);
  EXPECT_EQ(noonCount, 2);
  EXPECT_EQ(eveningCount, 1);
}

TEST_F(KorvDatasetMasterTest, AnEditedDetailRecordIsPostedBeforeTheMasterMoves) {
  auto orders = MakeTable("Orders", false);
  auto items = MakeTable("Items", true);
  Add(*orders, 1, "a");
  Add(*orders, 2, "b");
  Add(*items, 1, "a", "first");
  TDataSource ordersSource(nullptr);
  ordersSource.SetDataSet(orders.get());
  items->SetIndexName("ByOrder");
  items->SetMasterSource(&ordersSource);
  items->SetMasterFields("OrderNo");
  orders->First();
  items->Edit();
  items->FieldByName("Item").SetAsString("edited");
  orders->Next();
  EXPECT_EQ(items->State(), dsBrowse);
  EXPECT_EQ(items->RecordCount(), 0);
  orders->Prior();
  EXPECT_EQ(Items(*items), "edited ");
}

TEST_F(KorvDatasetMasterTest, TheLinkActsThroughIndexNameOnly) {
  auto orders = MakeTable("Orders", false);
  auto items = MakeTable("Items", true);
  Add(*orders, 1, "a");
  Add(*items, 1, "a", "one");
  Add(*items, 2, "a", "two");
  TDataSource ordersSource(nullptr);
  ordersSource.SetDataSet(orders.get());
  items->SetMasterSource(&ordersSource);
  items->SetMasterFields("OrderNo");
  orders->First();
  // The record id order: its key is no OrderNo, so the link is not usable.
  EXPECT_FALSE(items->IsMasterDetailActive());
  EXPECT_EQ(items->RecordCount(), 2);
  items->SetIndexFieldNames("OrderNo");
  EXPECT_TRUE(items->IsMasterDetailActive());
  EXPECT_EQ(items->RecordCount(), 2);
  items->SetIndexName("ByOrder");
  EXPECT_EQ(Items(*items), "one ");
  // A Cust index does not match the integer master field.
  items->SetIndexName("ByCust");
  EXPECT_FALSE(items->IsMasterDetailActive());
  EXPECT_EQ(items->RecordCount(), 2);
}

// The master, its source and the detail may go in any order (the sanitizer build sees a
// link left pointing at a freed one).
TEST_F(KorvDatasetMasterTest, MasterSourceAndDetailMayBeDestroyedInAnyOrder) {
  for (int order = 0; order < 3; ++order) {
    SCOPED_TRACE(order);
    auto orders = MakeTable("Orders", false);
    auto items = MakeTable("Items", true);
    Add(*orders, 1, "a");
    Add(*items, 1, "a", "one");
    Add(*items, 2, "b", "two");
    auto source = std::make_unique<TDataSource>(nullptr);
    source->SetDataSet(orders.get());
    items->SetIndexName("ByOrder");
    items->SetMasterSource(source.get());
    items->SetMasterFields("OrderNo");
    orders->First();
    ASSERT_EQ(Items(*items), "one ");
    if (order == 0) {
      orders.reset();  // the detail shows every record once the master is gone
      EXPECT_EQ(Items(*items), "one two ");
      source.reset();
    } else if (order == 1) {
      source.reset();
      EXPECT_EQ(items->MasterSource(), nullptr);
      EXPECT_EQ(Items(*items), "one two ");
    } else {
      items.reset();
      orders->Next();
      EXPECT_EQ(source->LinkCount(), 0);
    }
  }
}

TEST_F(KorvDatasetMasterTest, WrongUseGetsItsMessage) {
  auto orders = MakeTable("Orders", false);
  auto items = MakeTable("Items", true);
  Add(*orders, 1, "a");
  Add(*orders, 2, "b");
  TDataSource itemsSource(nullptr);
  itemsSource.SetDataSet(items.get());
  EXPECT_EQ(MessageOf([&] { items->SetMasterSource(&itemsSource); }),
            "TKorvDataSet.SetDataSource - Invalid DataSource");
  // A master of the master is refused too.
  TDataSource ordersSource(nullptr);
  ordersSource.SetDataSet(orders.get());
  items->SetMasterSource(&ordersSource);
  EXPECT_EQ(MessageOf([&] { orders->SetMasterSource(&itemsSource); }),
            "TKorvDataSet.SetDataSource - Invalid DataSource");
  // More master fields than the index has key fields: each master change says which is missing.
  items->SetIndexName("ByOrder");
  EXPECT_EQ(MessageOf([&] { items->SetMasterFields("OrderNo;Cust"); }),
            "Error in TKorvDataSet.GetIndexField - invalid index, index = 1.");
  EXPECT_EQ(MessageOf([&] { orders->Next(); }),
            "Error in TKorvDataSet.GetIndexField - invalid index, index = 1.");
  EXPECT_EQ(MessageOf([&] { items->SetMasterFields("Nope"); }), "Field 'Nope' not found");
  EXPECT_FALSE(items->IsMasterDetailActive());
}

}  // namespace
}  // namespace ferrox
