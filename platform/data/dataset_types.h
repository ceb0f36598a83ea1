// The small value types of the data-access family: dataset states, record fetch modes and
// results, bookmark flags, data events, field kinds, error actions and the option sets of
// Locate, filters, Resync and blob streams.
#pragma once

#include <cstdint>
#include <vector>

namespace ferrox {

enum TDataSetState : uint8_t {
  dsInactive,      // closed
  dsBrowse,        // open, moving between records
  dsEdit,          // the active record is being changed
  dsInsert,        // a new record is being filled in
  dsSetKey,        // search key values are being written
  dsCalcFields,    // calculated fields are being computed for the calculation buffer
  dsFilter,        // a record is being offered to OnFilterRecord
  dsNewValue,      // field access reads the new values of a cached update
  dsOldValue,      // ... the old values
  dsCurValue,      // ... the current values
  dsBlockRead,     // moving without telling the controls
  dsInternalCalc,  // internally calculated fields are being computed
  dsOpening,       // between the start of Open and the end of the open sequence
};

// Which record GetRecord fetches, relative to the cursor.
enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };

// grBOF and grEOF: no record before or after the cursor; grError: no current record.
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };

// Where a record buffer stands: on a record, before the first, after the last, or new.
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

// A bookmark: the dataset's own bytes for one record (BookmarkSize of them).
using TBookmark = std::vector<uint8_t>;

// The events a dataset sends through its data sources to their links.
enum TDataEvent : uint8_t {
  deFieldChange,      // Info: the TField* whose value changed
  deRecordChange,     // the active record's values changed (Info: a TField* or 0)
  deDataSetChange,    // the buffered records changed as a whole
  deDataSetScroll,    // Info: how far the buffer window shifted (see TDataSet::MoveBy)
  deLayoutChange,     // fields were added, removed or rebound
  deUpdateRecord,     // controls must write their pending values into the record
  deUpdateState,      // the dataset's state changed
  deCheckBrowseMode,  // the dataset is about to leave edit or insert state
  dePropertyChange,   // a property that controls show changed
  deFieldListChange,  // the list of fields changed
  deFocusControl,     // Info: the TField* whose control should take the focus
};

enum TFieldKind : uint8_t {
  fkData,          // a stored column
  fkCalculated,    // computed by OnCalcFields for every fetched record
  fkLookup,        // taken from another dataset by key
  fkInternalCalc,  // computed by OnCalcFields like fkCalculated; kept in the calculated-field area
};

// The answer of an error event: raise the error, end the operation silently, or retry.
enum TDataAction : uint8_t { daFail, daAbort, daRetry };

enum TLocateOption : uint8_t {
  loCaseInsensitive = 1 << 0,  // strings compare without regard to case
  loPartialKey = 1 << 1,       // a string key matches every value that begins with it
};
using TLocateOptions = uint8_t;  // a set of TLocateOption bits

enum TFilterOption : uint8_t {
  foCaseInsensitive = 1 << 0,   // strings compare without regard to case
  foNoPartialCompare = 1 << 1,  // strings compare whole, never as prefixes
};
using TFilterOptions = uint8_t;  // a set of TFilterOption bits

enum TResyncModeFlag : uint8_t {
  rmExact = 1 << 0,   // the cursor's record must exist, or Resync fails
  rmCenter = 1 << 1,  // put that record in the middle of the buffer window
};
using TResyncMode = uint8_t;  // a set of TResyncModeFlag bits

enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

}  // namespace ferrox
