// TOdbcConnection: one connection to a data source name (an alias), with what the
// driver tells about itself that the rest of the layer needs: the identifier quote
// character and transactions.
#pragma once

#include <string>

#include "foreign/odbc/odbc_api.h"
#include "foreign/odbc/odbc_environment.h"
#include "foreign/odbc/odbc_error.h"

namespace ferrox {

// Owns one SQLHDBC, connected from the constructor to the destructor. The environment
// must outlive the connection, and every statement made on it must be freed first.
// Not shared between threads.
class TOdbcConnection {
public:
  // Connects to the data source named alias; the name is passed as the data source
  // argument, never pasted into a connection string. Raises EOdbcError naming the alias.
  TOdbcConnection(TOdbcEnvironment& environment, const std::string& alias);
  ~TOdbcConnection();
  TOdbcConnection(const TOdbcConnection&) = delete;
  TOdbcConnection& operator=(const TOdbcConnection&) = delete;

  SQLHDBC Handle() const { return FHandle; }
  const std::string& Alias() const { return FContext.Alias; }
  const TOdbcContext& Context() const { return FContext; }

  // The driver's identifier quote character; empty when it does not quote identifiers.
  const std::string& QuoteChar() const { return FQuoteChar; }
  // The driver's DBMS name ("SQLite", "PostgreSQL").
  const std::string& DbmsName() const { return FDbmsName; }

  // Autocommit off starts manual transactions, ended by Commit or Rollback.
  void SetAutoCommit(bool on);
  void Commit();
  void Rollback();

private:
  std::string GetInfoText(SQLUSMALLINT infoType);

  SQLHDBC FHandle = SQL_NULL_HDBC;
  TOdbcContext FContext;
  std::string FQuoteChar;
  std::string FDbmsName;
};

}  // namespace ferrox
