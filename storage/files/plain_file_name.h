// The check every plain file system on disk or in a container makes of a file name that
// comes from outside (a table name plus its extension): it must name a file directly in
// the store's folder, never a path that leads out of it.
#pragma once

#include <string>

namespace ferrox {

// Raises Exception "<operation> - File name \"<name>\" is refused: ..." when name holds a
// path separator ('/' or '\'), a NUL character, or is "." or "..". operation names the
// caller, e.g. "TDiskPlainFileSystem.OpenFile".
void CheckPlainFileName(const std::string& operation, const std::string& name);

}  // namespace ferrox
