// Rebuilding the free-space maps of a container from the pages found in use: what repairs a
// container whose PFS, GAM or SGAM pages are damaged or disagree with the files.
#pragma once

#include <vector>

#include "storage/container/page_file_manager.h"

namespace ferrox {

// Writes every PFS, GAM and SGAM page of the container anew: a page is used when inUse
// names it (by page number; the map pages themselves must be among them), an extent is
// wholly free (GAM) when all its pages are free and mixed (SGAM) when some are. The page
// file must be open for writing and its header's map page counts fit its extents. Raises
// when a map page cannot be written.
void RebuildFreeSpaceMaps(TPageFileManager& pages, const std::vector<bool>& inUse);

}  // namespace ferrox
