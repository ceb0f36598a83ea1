// ferrox-sample-paradox FOLDER: writes the Paradox tables of the sample data through our
// own Paradox driver (no independent Paradox writer exists on Debian): products.db, with
// an auto-increment key that has gaps, a memo, a binary BLOB and dates, and suppliers.db,
// with a time stamp and Booleans. The same tables on every run.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "foreign/drivers/standard_drivers.h"
#include "foreign/foreign_session.h"
#include "foreign/foreign_table.h"
#include "platform/system/date_time.h"

namespace ferrox {
namespace {

// A fixed pseudo-random sequence (a 64-bit linear congruential generator), so that the
// sample tables never change between runs or machines.
class TSampleNumbers {
public:
  int Below(int limit) {
    // The multiplication wraps modulo 2^64 by design. The low bits of such a generator repeat
    // after short periods, so the shift drops 33 and keeps the upper 31. The result is 0 to limit
    // - 1; limit must be positive, as 0 would divide by zero.
    FState = FState * 6364136223846793005ull + 1442695040888963407ull;
    return int((FState >> 33) % uint64_t(limit));
  }
  // Takes one number from the sequence; the list must not be empty.
  template <typename T>
  const T& Pick(const std::vector<T>& items) { return items[size_t(Below(int(items.size())))]; }

private:
  // Another starting value would change the contents of both tables.
  uint64_t FState = 19;
};

// The length of each list is the limit of its draws, so adding an entry changes which items are
// picked, not just how many there are to pick from.
const std::vector<std::string> kProducts = {"Kaffeemühle", "Crêpe pan", "Teapot", "Olive oil",
                                            "Saffron", "Espresso cups", "Bread knife", "Tajine",
                                            "Wok", "Cheese slicer", "Pepper mill", "Carafe"};
const std::vector<std::string> kCategories = {"Kitchen", "Pantry", "Tableware", "Tools"};
const std::vector<std::string> kCountries = {"France", "Österreich", "España", "Italia",
                                             "Danmark", "Portugal", "Schweiz"};

// Each draw moves the shared generator on, so adding, removing or reordering one changes the
// values after it, those of suppliers.db included.
void WriteProducts(TForeignSession& session, const std::string& folder, TSampleNumbers& numbers) {
  TForeignTable table(nullptr, &session);
  table.SetDatabaseName(folder);
  table.SetTableName("products.db");
  // Clears away the table of an earlier run before it is created anew.
  table.DeleteTable();
  table.FieldDefs().Add("ID", ftAutoInc);
  table.FieldDefs().Add("NAME", ftString, 30);
  table.FieldDefs().Add("CATEGORY", ftString, 12);
  table.FieldDefs().Add("PRICE", ftCurrency);
  table.FieldDefs().Add("STOCK", ftSmallint);
  table.FieldDefs().Add("ADDED", ftDate);
  table.FieldDefs().Add("NOTES", ftMemo);
  table.FieldDefs().Add("LABEL", ftBlob);
  table.IndexDefs().Add("", "ID", ixPrimary);
  table.CreateTable();
  table.Open();
  int id = 0;
  for (int row = 1; row <= 320; ++row) {
    // Rows 1 to 4 get IDs 1 to 4, row 5 gets 7 and row 6 gets 8; row 320 ends at 448.
    id += row % 5 == 0 ? 3 : 1;  // gaps, as deleted records leave them
    const std::string name = numbers.Pick(kProducts) + " " + std::to_string(row);
    table.Append();
    table.FieldByName("ID").SetAsInteger(id);
    table.FieldByName("NAME").SetAsString(name);
    table.FieldByName("CATEGORY").SetAsString(numbers.Pick(kCategories));
    // 0.00 to 999.99, in whole cents.
    table.FieldByName("PRICE").SetAsFloat(numbers.Below(100000) / 100.0);
    // -20 to 479, so negative stock can occur.
    table.FieldByName("STOCK").SetAsInteger(numbers.Below(500) - 20);
    // Adds 0 to 3649 days, which reaches 2024-12-28 at the latest.
    table.FieldByName("ADDED").SetAsDateTime(EncodeDate(2015, 1, 1) + numbers.Below(3650));
    // Every fourth row sets no memo and draws no country. Where a memo is written, rows divisible
    // by three get a second line.
    if (row % 4 != 0)
      table.FieldByName("NOTES").SetAsString(name + ": ships from " + numbers.Pick(kCountries) +
                                             (row % 3 == 0 ? ".\r\nFragile; pack with care." : "."));
    // Every tenth row gets 27 bytes: the prefix and 24 bytes of any value, zero included, which
    // std::string carries by its length.
    if (row % 10 == 0) {
      std::string label = "LBL";
      for (int i = 0; i < 24; ++i) label += char(numbers.Below(256));
      table.FieldByName("LABEL").SetAsString(label);
    }
    table.Post();
  }
  table.Close();
}

void WriteSuppliers(TForeignSession& session, const std::string& folder, TSampleNumbers& numbers) {
  TForeignTable table(nullptr, &session);
  table.SetDatabaseName(folder);
  table.SetTableName("suppliers.db");
  table.DeleteTable();
  table.FieldDefs().Add("CODE", ftString, 8);
  table.FieldDefs().Add("COUNTRY", ftString, 20);
  table.FieldDefs().Add("RATING", ftFloat);
  table.FieldDefs().Add("PREFERRED", ftBoolean);
  table.FieldDefs().Add("CONTACTED", ftDateTime);
  table.IndexDefs().Add("", "CODE", ixPrimary);
  table.CreateTable();
  table.Open();
  for (int row = 1; row <= 200; ++row) {
    char code[16];
    // S0001 to S0200: unique, as the primary key needs, and five characters in a field of eight.
    std::snprintf(code, sizeof code, "S%04d", row);
    table.Append();
    table.FieldByName("CODE").SetAsString(code);
    table.FieldByName("COUNTRY").SetAsString(numbers.Pick(kCountries));
    // Every seventh row sets no rating; the others get 0.00 to 4.99.
    if (row % 7 != 0) table.FieldByName("RATING").SetAsFloat(numbers.Below(500) / 100.0);
    table.FieldByName("PREFERRED").SetAsBoolean(row % 3 == 0);
    // Days stop at 28 so that the date exists in every month.
    table.FieldByName("CONTACTED")
        .SetAsDateTime(EncodeDateTime(2024, 1 + numbers.Below(12), 1 + numbers.Below(28),
                                      numbers.Below(24), numbers.Below(60), numbers.Below(60), 0));
    table.Post();
  }
  table.Close();
}

}  // namespace
}  // namespace ferrox

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ferrox-sample-paradox FOLDER\n");
    return 2;
  }
  try {
    ferrox::TForeignSession session;
    ferrox::AddStandardDrivers(session);
    // Both writers share this one sequence, products first; swapping the calls would change both
    // tables.
    ferrox::TSampleNumbers numbers;
    ferrox::WriteProducts(session, argv[1], numbers);
    ferrox::WriteSuppliers(session, argv[1], numbers);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ferrox-sample-paradox: %s\n", error.what());
    return 1;
  }
}
