// The two small enumerations that choose where a database's files live and, for a new
// container file, its page geometry. Both are stored as plain numbers by callers.
#pragma once

#include <cstdint>

namespace ferrox {

// The plain file system a table's files live in. fsmDefault means "the database's own
// store" and is resolved by the database manager before a file system is asked for.
enum TFileStoreMode : uint8_t {
  fsmDefault = 0,
  fsmDisk = 1,       // a directory on disk
  fsmContainer = 2,  // one container file
  fsmMemory = 3,     // process memory
  fsmTemporary = 4,  // a directory on disk, files deleted when closed
};

// The page geometry of a new container file; ignored for directories. Values outside the
// three named ones are possible and give a geometry the container refuses.
enum TDatabaseFileMode : int32_t {
  dfmCompact = 0,
  dfmNormal = 1,
  dfmLarge = 2,
};

}  // namespace ferrox
