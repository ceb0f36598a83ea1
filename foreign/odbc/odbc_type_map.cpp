// Column types to field types and back. The preferences below put the exact kind first
// and a wider one after it, for drivers that lack the exact kind.
#include "foreign/odbc/odbc_type_map.h"

#include <initializer_list>

namespace ferrox {

namespace {

// Text and byte columns longer than this are shown as BLOBs (their values can be long).
constexpr int64_t kLongestFixedColumn = 8000;

TFieldDef Def(TFieldType type, int size = 0) {
  TFieldDef def;
  def.DataType = type;
  def.Size = size;
  return def;
}

}  // namespace

// Each case replaces def as a whole. A type that no case names becomes ftUnknown, for which
// PreferredSqlTypes has no entry, so ColumnTypeFor fails on such a field.
TFieldDef FieldDefForColumn(const TOdbcColumn& column) {
  TFieldDef def;
  switch (column.SqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
      // Size is twice the character count, and FieldLength halves it again: 40 characters give
      // Size 80. A size of 0 or less counts as unbounded, so 8000 still gives ftWideString, while
      // 0 and 8001 give ftMemo.
      def = column.ColumnSize > 0 && column.ColumnSize <= kLongestFixedColumn
                ? Def(ftWideString, int(column.ColumnSize) * 2)
                : Def(ftMemo);
      break;
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
      def = Def(ftMemo);
      break;
    case SQL_BIT:
      def = Def(ftBoolean);
      break;
    case SQL_TINYINT:
    case SQL_SMALLINT:
      // A one-byte integer fits ftSmallint whether the driver treats it as signed or unsigned.
      def = Def(ftSmallint);
      break;
    case SQL_INTEGER:
      def = Def(ftInteger);
      break;
    case SQL_BIGINT:
      def = Def(ftLargeint);
      break;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      def = Def(ftFloat);
      break;
    case SQL_TYPE_DATE:
    // The ODBC 2 code, accepted beside its ODBC 3 form as for times and timestamps below.
    case SQL_DATE:
      def = Def(ftDate);
      break;
    case SQL_TYPE_TIME:
    case SQL_TIME:
      def = Def(ftTime);
      break;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
      def = Def(ftDateTime);
      break;
    case SQL_BINARY:
      def = column.ColumnSize > 0 && column.ColumnSize <= kLongestFixedColumn
                ? Def(ftBytes, int(column.ColumnSize))
                : Def(ftBlob);
      break;
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      def = Def(ftBlob);
      break;
    case SQL_GUID:
      // The hyphenated text form has 36 characters: 8+4+4+4+12 digits with 4 hyphens.
      def = Def(ftWideString, 36 * 2);
      break;
    default:
      def = Def(ftUnknown);
      break;
  }
  // Set after the switch, because the assignments to def above would overwrite them.
  def.Name = column.Name;
  def.Required = !column.Nullable;
  return def;
}

namespace {

// The SQL types that can hold a field type, best first.
std::vector<SQLSMALLINT> PreferredSqlTypes(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      return {SQL_WVARCHAR, SQL_VARCHAR, SQL_WLONGVARCHAR, SQL_LONGVARCHAR};
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob:
      return {SQL_WLONGVARCHAR, SQL_LONGVARCHAR, SQL_WVARCHAR, SQL_VARCHAR};
    case ftBoolean:
      return {SQL_BIT, SQL_TINYINT, SQL_SMALLINT, SQL_INTEGER};
    case ftSmallint:
      return {SQL_SMALLINT, SQL_INTEGER, SQL_BIGINT};
    case ftInteger:
    case ftWord:
    case ftAutoInc:
      return {SQL_INTEGER, SQL_BIGINT};
    case ftLargeint:
      return {SQL_BIGINT, SQL_NUMERIC, SQL_DECIMAL};
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
      return {SQL_DOUBLE, SQL_FLOAT, SQL_REAL};
    case ftDate:
      // In a timestamp column the field reads back as ftDateTime.
      return {SQL_TYPE_DATE, SQL_TYPE_TIMESTAMP};
    case ftTime:
      return {SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP};
    case ftDateTime:
    case ftTimeStamp:
      return {SQL_TYPE_TIMESTAMP};
    case ftBytes:
    case ftVarBytes:
      return {SQL_VARBINARY, SQL_BINARY, SQL_LONGVARBINARY};
    case ftBlob:
    case ftGraphic:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
      return {SQL_LONGVARBINARY, SQL_VARBINARY};
    default:
      return {};
  }
}

// The length a sized type is created with: characters of text, bytes of binary.
int64_t FieldLength(const TFieldDef& field) {
  // Rounds up, so an odd Size loses no character: 80 gives 40, 81 gives 41.
  if (field.DataType == ftWideString) return (field.Size + 1) / 2;
  // Two more than the 36 of a SQL_GUID column, which leaves room for braces.
  if (field.DataType == ftGuid) return 38;
  return field.Size;
}

bool IsLongType(SQLSMALLINT type) {
  return type == SQL_LONGVARCHAR || type == SQL_WLONGVARCHAR || type == SQL_LONGVARBINARY;
}

}  // namespace

// The preference order decides first; the order of types matters only among entries of one SQL
// type.
std::string ColumnTypeFor(const TFieldDef& field, const std::vector<TOdbcTypeInfo>& types,
                          const TOdbcContext& context) {
  int64_t length = FieldLength(field);
  for (SQLSMALLINT wanted : PreferredSqlTypes(field.DataType)) {
    for (const TOdbcTypeInfo& type : types) {
      // Self-numbering types are passed over even for ftAutoInc, which gets a plain integer
      // column.
      if (type.SqlType != wanted || type.AutoUnique) continue;
      bool takesLength = type.CreateParams.find("length") != std::string::npos;
      // Long types are named bare even when the driver lists a length parameter for them.
      if (takesLength && !IsLongType(wanted)) {
        // Tries the driver's next entry, then the next preferred type: a ftWideString field of
        // Size 0 passes over a VARCHAR that takes a length and can end at a long text type. A
        // ColumnSize of 0 sets no limit.
        if (length <= 0 || (type.ColumnSize > 0 && length > type.ColumnSize)) continue;
        return type.TypeName + "(" + std::to_string(length) + ")";
      }
      return type.TypeName;
    }
  }
  // Reached when no entry fits or the field type has no preferences. No return follows, so
  // OdbcFail must not come back.
  OdbcFail(context, "the driver has no column type for field \"" + field.Name + "\"");
}

}  // namespace ferrox
