// TKorvTableDataset: what the table engine asks of a dataset that opens a table: its
// modes and settings, and where index-building progress goes. The engine's table dataset
// implements it beside the database layer's dataset interface.
#pragma once

#include <cstdint>
#include <string>

namespace ferrox {

// A dataset stays connected to a data manager from ConnectDataset until
// DisconnectDataset, and must outlive that span. Calls come under the manager's lock.
class TKorvTableDataset {
public:
  virtual ~TKorvTableDataset() = default;

  virtual bool InMemory() const = 0;
  virtual bool Temporary() const = 0;
  virtual bool ReadOnly() const = 0;
  // Sets ReadOnly without closing: the table's files could only be opened for reading.
  virtual void ForceReadOnly() = 0;
  // The table's password (up to 255 characters are used) and whether the dataset asks
  // for encryption.
  virtual std::string TablePassword() const = 0;
  virtual bool Encrypted() const = 0;
  virtual int32_t RecordsPerPage() const = 0;   // -1 means 1000
  virtual bool CacheEnabled() const = 0;
  virtual int32_t BLOBBlockSize() const = 0;    // 512 when not positive

  // Index-building progress: the dataset's OnBuildIndexesProgress, or the progress
  // window when none is assigned.
  virtual void BuildIndexesProgress(double percentDone, bool start, bool finish) = 0;
};

}  // namespace ferrox
