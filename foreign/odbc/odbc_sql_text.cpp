// Quoting and the statement texts.
#include "foreign/odbc/odbc_sql_text.h"

namespace ferrox {

namespace {

// Builds the SQL text for creating, filling, reading and dropping a table by plain string
// assembly, without calling the driver. The names that go into a statement pass through
// QuoteIdentifier, directly or by way of QuotedList, so that one function decides whether a name
// is acceptable and raises through OdbcFail if it is not. An empty quote string switches it from
// quoting to the check for plain names. Names keep the order of the caller's lists, so the nth
// result column or parameter marker belongs to the nth name.
bool IsPlainName(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // The bytes of a non-ASCII UTF-8 character fall outside these ranges, so a name with an
    // accented letter is not plain.
    if (!letter && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

}  // namespace

std::string QuoteIdentifier(const std::string& name, const std::string& quote,
                            const TOdbcContext& context) {
  if (name.empty()) OdbcFail(context, "an empty name cannot be used");
  // SQL sent as NUL-terminated text would be cut short at this character.
  if (name.find('\0') != std::string::npos) OdbcFail(context, "a name holds a NUL character");
  if (quote.empty()) {
    if (!IsPlainName(name)) {
      OdbcFail(context, "the driver cannot quote names, and \"" + name + "\" is not a plain name");
    }
    return name;
  }
  std::string quoted = quote;
  for (size_t i = 0; i < name.size();) {
    // The quote may be longer than one character, so its whole length is compared and skipped.
    // With a backtick as quote, a`b becomes `a``b`, which the database reads back as the name a`b.
    if (name.compare(i, quote.size(), quote) == 0) {
      quoted += quote + quote;
      i += quote.size();
    } else {
      quoted += name[i++];
    }
  }
  return quoted + quote;
}

std::string QuotedList(const std::vector<std::string>& names, const std::string& quote,
                       const TOdbcContext& context) {
  std::string list;
  for (const std::string& name : names) {
    if (!list.empty()) list += ", ";
    list += QuoteIdentifier(name, quote, context);
  }
  return list;
}

std::string CreateTableSql(const std::string& table, const std::vector<TOdbcColumnSpec>& columns,
                           const std::vector<std::string>& primaryKey, const std::string& quote,
                           const TOdbcContext& context) {
  std::string sql = "CREATE TABLE " + QuoteIdentifier(table, quote, context) + " (";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) sql += ", ";
    // The type text goes in unquoted, as in varchar(3), so the caller must supply valid SQL here.
    sql += QuoteIdentifier(columns[i].Name, quote, context) + " " + columns[i].Type;
    if (columns[i].Required) sql += " NOT NULL";
  }
  if (!primaryKey.empty()) sql += ", PRIMARY KEY (" + QuotedList(primaryKey, quote, context) + ")";
  return sql + ")";
}

std::string CreateIndexSql(const std::string& index, const std::string& table,
                           const std::vector<std::string>& fields,
                           const std::vector<bool>& descending, bool unique,
                           const std::string& quote, const TOdbcContext& context) {
  std::string sql = unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
  sql += QuoteIdentifier(index, quote, context) + " ON " + QuoteIdentifier(table, quote, context) +
         " (";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += QuoteIdentifier(fields[i], quote, context);
    // The list of directions may be shorter than the list of fields; a field without an entry gets
    // no DESC.
    if (i < descending.size() && descending[i]) sql += " DESC";
  }
  return sql + ")";
}

std::string SelectSql(const std::string& table, const std::vector<std::string>& columns,
                      const std::string& quote, const TOdbcContext& context) {
  return "SELECT " + QuotedList(columns, quote, context) + " FROM " +
         QuoteIdentifier(table, quote, context);
}

std::string InsertSql(const std::string& table, const std::vector<std::string>& columns,
                      const std::string& quote, const TOdbcContext& context, size_t rows) {
  std::string marks = "(";
  for (size_t i = 0; i < columns.size(); ++i) marks += i == 0 ? "?" : ", ?";
  marks += ")";
  std::string sql = "INSERT INTO " + QuoteIdentifier(table, quote, context) + " (" +
                    QuotedList(columns, quote, context) + ") VALUES " + marks;
  // Expects rows to be at least 1, as the first marker list is already in the text. Three columns
  // give "(?, ?, ?)", 9 characters, so each further row adds 11 with its separator.
  sql.reserve(sql.size() + (rows - 1) * (marks.size() + 2));
  for (size_t row = 1; row < rows; ++row) sql.append(", ").append(marks);
  return sql;
}

std::string DropTableSql(const std::string& table, const std::string& quote,
                         const TOdbcContext& context) {
  return "DROP TABLE " + QuoteIdentifier(table, quote, context);
}

}  // namespace ferrox
