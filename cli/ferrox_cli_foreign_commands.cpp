// aliases, tables, schema and dump: each opens the foreign session with the standard
// drivers and prints one item a line (schema also as JSON, dump as CSV).
#include "cli/ferrox_cli_foreign_commands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cli/dump_cells.h"
#include "foreign/drivers/standard_drivers.h"
#include "foreign/foreign_table.h"
#include "platform/data/field_factory.h"
#include "platform/system/exception.h"

namespace ferrox {
namespace {

// Prints what a foreign source holds to standard output. The list commands ask the session for
// names and pass them to PrintList; schema and dump open a TForeignTable through PrepareTable and
// build text from its definitions or records. Session adds the standard drivers to the shared
// ForeignSession() on its first call only, so commands must reach the session through it. WriteOut
// and FinishOutput raise on failure, and a command returns success only after its output was
// flushed.
TForeignSession& Session() {
  static bool installed = false;
  if (!installed) {
    AddStandardDrivers(ForeignSession());
    installed = true;
  }
  return ForeignSession();
}

void WriteOut(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    throw Exception("cannot write to standard output");
  }
}

void FinishOutput() {
  // fwrite may only have filled stdio's buffer, so a full disk can first show here; without this
  // check the command would report success with output lost.
  if (std::fflush(stdout) != 0) throw Exception("cannot write to standard output");
}

void PrintList(const TStringList& list) {
  std::string text;
  for (int i = 0; i < list.Count(); ++i) text += list[i] + "\n";
  WriteOut(text);
  FinishOutput();
}

void PrepareTable(TForeignTable& table, const TFerroxCliRequest& request) {
  table.SetDatabaseName(request.Source);
  table.SetTableName(request.Table);
  table.Options().CodePage = request.CodePage;
  table.Open();
}

// Names follow the order of kNames, whatever the bit order: ixUnique with ixPrimary gives
// "primary", "unique". No options give an empty list.
std::vector<std::string> OptionNames(TIndexOptions options) {
  static const std::pair<TIndexOption, const char*> kNames[] = {
      {ixPrimary, "primary"},          {ixUnique, "unique"},
      {ixDescending, "descending"},    {ixCaseInsensitive, "caseinsensitive"},
      {ixExpression, "expression"},    {ixNonMaintained, "nonmaintained"}};
  std::vector<std::string> names;
  for (const auto& [option, name] : kNames) {
    if (options & option) names.push_back(name);
  }
  return names;
}

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  // The bytes must be unsigned: as signed chars, UTF-8 bytes from 0x80 up would be negative, pass
  // the c < 0x20 test and be escaped. As it is they are copied unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          quoted += escape;
        } else {
          quoted += char(c);
        }
    }
  }
  return quoted + "\"";
}

std::string SchemaLines(TForeignTable& table) {
  std::string text;
  for (const TFieldDef& def : table.FieldDefs()) {
    // A line has four tab-separated columns; a required field adds a fifth.
    text += "field\t" + def.Name + "\t" + FieldTypeName(def.DataType) + "\t" +
            std::to_string(def.Size) + (def.Required ? "\trequired" : "") + "\n";
  }
  for (const TIndexDef& def : table.IndexDefs()) {
    // The third column holds the expression for an expression index and the field list for others;
    // the options follow, a column each.
    text += "index\t" + def.Name + "\t" +
            (def.HasOption(ixExpression) ? def.Source : def.Fields);
    for (const std::string& option : OptionNames(def.Options)) text += "\t" + option;
    text += "\n";
  }
  return text;
}

std::string SchemaJson(TForeignTable& table) {
  std::string text = "{\"table\":" + JsonString(table.TableName()) + ",\"fields\":[";
  bool first = true;
  for (const TFieldDef& def : table.FieldDefs()) {
    // The std::string is needed because two C string pointers cannot be added with +. The first
    // item gets no comma before it.
    text += std::string(first ? "" : ",") + "{\"name\":" + JsonString(def.Name) +
            ",\"type\":" + JsonString(FieldTypeName(def.DataType)) +
            ",\"size\":" + std::to_string(def.Size) +
            ",\"required\":" + (def.Required ? "true" : "false") + "}";
    first = false;
  }
  text += "],\"indexes\":[";
  first = true;
  for (const TIndexDef& def : table.IndexDefs()) {
    text += std::string(first ? "" : ",") + "{\"name\":" + JsonString(def.Name) +
            ",\"fields\":" + JsonString(def.Fields) + ",\"expression\":" + JsonString(def.Source) +
            ",\"options\":[";
    bool firstOption = true;
    for (const std::string& option : OptionNames(def.Options)) {
      text += std::string(firstOption ? "" : ",") + JsonString(option);
      firstOption = false;
    }
    text += "]}";
    first = false;
  }
  return text + "]}\n";
}

bool IsTextType(TFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftMemo || type == ftFmtMemo;
}

}  // namespace

int CliAliases(const TFerroxCliRequest&) {
  TStringList list;
  Session().GetAliasNames(list);
  PrintList(list);
  return kFerroxCliExitSuccess;
}

int CliTables(const TFerroxCliRequest& request) {
  TStringList list;
  Session().GetTableNames(request.Source, "", true, true, list);
  PrintList(list);
  return kFerroxCliExitSuccess;
}

int CliSchema(const TFerroxCliRequest& request) {
  TForeignTable table(nullptr, &Session());
  PrepareTable(table, request);
  // The whole text is built before anything is written, so a failure while reading the definitions
  // leaves no partial schema on standard output.
  WriteOut(request.Json ? SchemaJson(table) : SchemaLines(table));
  FinishOutput();
  return kFerroxCliExitSuccess;
}

// Streams the records: one line is built and written at a time, so memory does not grow
// with the table.
int CliDump(const TFerroxCliRequest& request) {
  TForeignTable table(nullptr, &Session());
  PrepareTable(table, request);
  std::vector<TField*> fields;
  std::vector<bool> textFields;
  std::string line;
  for (int i = 0; i < table.FieldCount(); ++i) {
    TField* field = table.Fields()[i];
    fields.push_back(field);
    // Worked out once here, so that the record loop need not look up each field's type again.
    textFields.push_back(IsTextType(field->DataType()));
    if (i > 0) line += ',';
    AppendCsvText(line, field->FieldName());
  }
  line += '\n';
  // Written before the first record is read, so a table without records still prints its header.
  WriteOut(line);
  std::string text;
  for (table.First(); !table.Eof(); table.Next()) {
    line.clear();
    for (size_t i = 0; i < fields.size(); ++i) {
      // The comma goes in before the NULL test below, so a skipped cell keeps its column: a record
      // of eight NULLs prints as seven commas.
      if (i > 0) line += ',';
      if (textFields[i]) {
        table.FieldAsUtf8(fields[i], text);
        // A BLOB holds no empty value apart from NULL: an empty memo is a NULL cell.
        if (text.empty() && (fields[i]->IsBlob() || fields[i]->IsNull())) continue;
        // An empty string that is not NULL gets here too, unlike an empty memo.
        AppendCsvText(line, text);
      } else {
        AppendFieldCell(line, *fields[i]);
      }
    }
    line += '\n';
    WriteOut(line);
  }
  FinishOutput();
  return kFerroxCliExitSuccess;
}

}  // namespace ferrox
