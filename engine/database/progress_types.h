// The progress types of the engine's long operations: what kind of work is reported and
// the event signatures of the table dataset and the database component.
#pragma once

#include <cstdint>
#include <functional>

namespace ferrox {

class TComponent;
class TKorvDataset;

enum TkwProgressProcess : int32_t {
  kwppImport = 0,
  kwppExport = 1,
  kwppRestructure = 2,
  kwppRepair = 3,
  kwppChangeCompression = 4,
  kwppCompactDB = 5,
  kwppRepairDB = 6,
  kwppChangeEncryption = 7,
  kwppChangeEncryptionDB = 8,
  kwppAddingRecords = 9,
};

// The table's OnProgress.
using TkwProgressEvent =
    std::function<void(TKorvDataset* sender, double percentDone, TkwProgressProcess process)>;
// The table's OnBuildIndexesProgress.
using TBuildIndexesProgressEvent =
    std::function<void(TKorvDataset* sender, double percentDone, bool start, bool finish)>;
// TKorvDatabase.OnProgress; cancel may be set to stop the operation.
using TProgressEvent = std::function<void(TComponent* sender, double percentDone,
                                          TkwProgressProcess process, bool& cancel)>;

}  // namespace ferrox
