// The data-access base's failures: the database error raised with the name of the
// component it concerns, and the base's own messages (EAbort lives with Exception).
#pragma once

#include <string>

#include "platform/system/exception.h"

namespace ferrox {

class TComponent;

// Raises EDatabaseError. When the component has a name, the message reads "NAME: message".
[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);

// The base's messages; each names the field or dataset where the text shows "'%s'".
namespace data_messages {
inline constexpr const char* kDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* kDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* kNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* kDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* kDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* kRecordNotFound = "Record not found";
inline constexpr const char* kBookmarkNotFound = "Bookmark not found";
inline constexpr const char* kFieldNotFound = "Field '%s' not found";
inline constexpr const char* kFieldRequired = "Field '%s' must have a value";
inline constexpr const char* kFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* kFieldTypeMismatch =
    "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr const char* kFieldAccess = "Field '%s' cannot be read or written as %s";
inline constexpr const char* kFieldRange = "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr const char* kFieldValue = "'%s' is not a valid value for field '%s'";
inline constexpr const char* kNoBlobStream = "Field '%s' has no blob stream in this dataset";
inline constexpr const char* kCircularLink = "Circular data link";
inline constexpr const char* kDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr const char* kFieldNoDataSet = "Field '%s' has no dataset";
inline constexpr const char* kListIndex = "List index out of bounds (%d)";
inline constexpr const char* kFieldSize =
    "Invalid size %d for field '%s': a size cannot be negative";
}  // namespace data_messages

}  // namespace ferrox
