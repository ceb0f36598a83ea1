// TFakeDriver: a driver for the tests of the foreign interface. Its tables live in memory
// as rows of values; a row can be marked deleted so that the cursor skips it, and the
// table's code page is chosen by the test.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foreign/foreign_driver.h"
#include "platform/system/exception.h"

namespace ferrox::testing {

struct TFakeTable {
  TFieldDefs Fields;
  TIndexDefs Indexes;
  int CodePage = 1252;
  // One value per column, already in the driver's form; "" with Null true is NULL.
  struct TValue {
    bool Null = true;
    std::string Text;  // strings and BLOBs
    double Number = 0;  // integers, floats, Booleans and dates
  };
  struct TRow {
    bool Deleted = false;
    std::vector<TValue> Values;
  };
  std::vector<TRow> Rows;
  bool Flushed = false;
  // Set by a test: the flush at close raises, as a buffered writer whose last write fails.
  std::string FlushError;
};

class TFakeCursor : public TForeignCursor {
public:
  // A record holding refusedText in a string column is refused, as a database refuses a
  // value it cannot hold.
  explicit TFakeCursor(TFakeTable& table, std::string refusedText = "")
      : FTable(table), FRefusedText(std::move(refusedText)) {}
  void GetFieldDefs(TFieldDefs& defs) override { defs = FTable.Fields; }
  void GetIndexDefs(TIndexDefs& defs) override { defs = FTable.Indexes; }
  int CodePage() override { return FTable.CodePage; }
  int RecordCount() override {
    int count = 0;
    for (const auto& row : FTable.Rows) count += row.Deleted ? 0 : 1;
    return count;
  }
  int64_t NextRecord(int64_t position) override {
    for (int64_t p = position + 1; p < int64_t(FTable.Rows.size()); ++p) {
      if (!FTable.Rows[size_t(p)].Deleted) return p;
    }
    return -1;
  }
  int64_t PriorRecord(int64_t position) override {
    for (int64_t p = (position < 0 ? int64_t(FTable.Rows.size()) : position) - 1; p >= 0; --p) {
      if (!FTable.Rows[size_t(p)].Deleted) return p;
    }
    return -1;
  }
  void ReadRecord(int64_t position, TForeignRow& row) override {
    const auto& values = FTable.Rows[size_t(position)].Values;
    for (int c = 0; c < row.ColumnCount(); ++c) {
      const auto& value = values[size_t(c)];
      if (value.Null) continue;
      switch (row.Layout().Type(c)) {
        case ftString:
          row.SetText(c, value.Text);
          break;
        case ftInteger:
          row.SetInteger(c, int64_t(value.Number));
          break;
        case ftFloat:
        case ftBCD:
          row.SetFloat(c, value.Number);
          break;
        case ftDate:
        case ftDateTime:
          row.SetDateTime(c, value.Number);
          break;
        case ftBoolean:
          row.SetBoolean(c, value.Number != 0);
          break;
        default:  // BLOBs: the reference names the row
          row.SetBlobReference(c, position);
          break;
      }
    }
  }
  std::string ReadBlob(int column, int64_t reference) override {
    return FTable.Rows[size_t(reference)].Values[size_t(column)].Text;
  }
  int64_t AppendRecord(const TForeignRow& row, const std::vector<std::string>& blobs) override {
    TFakeTable::TRow stored;
    for (int c = 0; c < row.ColumnCount(); ++c) {
      TFakeTable::TValue value;
      value.Null = row.IsNull(c);
      if (!value.Null) {
        switch (row.Layout().Type(c)) {
          case ftString:
            value.Text = std::string(row.Text(c));
            if (!FRefusedText.empty() && value.Text == FRefusedText)
              throw Exception("Value refused: " + value.Text);
            break;
          case ftInteger:
            value.Number = double(row.Integer(c));
            break;
          case ftFloat:
          case ftBCD:
            value.Number = row.Float(c);
            break;
          case ftDate:
          case ftDateTime:
            value.Number = row.DateTime(c);
            break;
          case ftBoolean:
            value.Number = row.Boolean(c) ? 1 : 0;
            break;
          default:
            value.Text = blobs[size_t(c)];
            break;
        }
      }
      stored.Values.push_back(value);
    }
    FTable.Rows.push_back(std::move(stored));
    return int64_t(FTable.Rows.size()) - 1;
  }
  void Flush() override {
    if (!FTable.FlushError.empty()) throw Exception(FTable.FlushError);
    FTable.Flushed = true;
  }

private:
  TFakeTable& FTable;
  std::string FRefusedText;
};

// Tables are keyed by "DatabaseName|TableName".
class TFakeDriver : public TForeignDriver {
public:
  TFakeDriver(std::string name, TTableType type, std::vector<std::string> extensions,
              bool aliases = false)
      : FName(std::move(name)), FType(type), FExtensions(std::move(extensions)), FAliases(aliases) {}

  std::string Name() const override { return FName; }
  TTableType TableType() const override { return FType; }
  std::vector<std::string> Extensions() const override { return FExtensions; }
  bool ServesAliases() const override { return FAliases; }
  void GetAliasNames(TStringList& list) override {
    for (const auto& alias : AliasNames) list.Add(alias);
  }
  void GetAliasTableNames(const std::string& alias, bool, TStringList& list) override {
    bool known = false;
    for (const auto& name : AliasNames) known = known || name == alias;
    if (!known) throw Exception("Alias " + alias + " cannot be opened");
    for (const auto& [key, table] : Tables) {
      if (key.rfind(alias + "|", 0) == 0) list.Add(key.substr(alias.size() + 1));
    }
  }
  bool TableExists(const TForeignTableName& name) override { return Tables.count(Key(name)) > 0; }
  void DeleteTable(const TForeignTableName& name) override { Tables.erase(Key(name)); }
  void CreateTable(const TForeignTableName& name, const TFieldDefs& fieldDefs,
                   const TIndexDefs& indexDefs, const TForeignTableOptions& options,
                   std::vector<std::string>& messages) override {
    if (TableExists(name)) throw Exception("Table exists");
    TFakeTable& table = Tables[Key(name)];
    table.Fields = fieldDefs;
    table.Indexes = indexDefs;
    if (options.CodePage != 0) table.CodePage = options.CodePage;
    table.FlushError = FlushErrorForNewTables;
    messages.push_back("created " + name.TableName);
  }
  std::unique_ptr<TForeignCursor> OpenTable(const TForeignTableName& name,
                                            const TForeignTableOptions&) override {
    auto found = Tables.find(Key(name));
    if (found == Tables.end()) throw Exception("Table " + name.TableName + " not found");
    return std::make_unique<TFakeCursor>(found->second, RefusedText);
  }

  static std::string Key(const TForeignTableName& name) {
    return name.DatabaseName + "|" + name.TableName;
  }

  std::map<std::string, TFakeTable> Tables;
  std::string RefusedText;  // records holding this text are refused (see TFakeCursor)
  std::string FlushErrorForNewTables;  // the FlushError of the tables CreateTable makes
  std::vector<std::string> AliasNames;

private:
  std::string FName;
  TTableType FType;
  std::vector<std::string> FExtensions;
  bool FAliases;
};

}  // namespace ferrox::testing
