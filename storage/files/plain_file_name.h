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

// CheckPlainFileName, and the container's own limits: the name must convert to the
// engine's code page without replacement and fit a directory entry (259 code-page bytes),
// since any other name would be kept as, and so replace, another file's name.
void CheckContainerFileName(const std::string& operation, const std::string& name);

}  // namespace ferrox
