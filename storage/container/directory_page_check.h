// Whether the deciphered bytes of a directory page hold entries as the format writes them.
// Opening an encrypted container uses it to prove a page key: the CRC-16 of the password
// record passes one wrong password in 65,536, a well-formed directory page practically none.
#pragma once

#include <cstdint>

#include "storage/container/container_header.h"

namespace ferrox {

// data holds the N * 512 plain bytes of the directory page at position pageIndex of the
// chain. Every entry it holds must have its numbers in range (map page and parent within the
// container, a size its pages can hold), its flags 0 or 1, its name terminated and its
// reserved bytes zero. A page that holds no entry (the first page of an empty container)
// must be all zeros, as it is written.
// One entry's 512 plain bytes, by the same rules.
bool DirectoryEntryIsWellFormed(const uint8_t* entry, const TContainerHeader& header);

bool DirectoryPageIsWellFormed(const uint8_t* data, int32_t entriesPerPage, int32_t pageIndex,
                               const TContainerHeader& header);

}  // namespace ferrox
