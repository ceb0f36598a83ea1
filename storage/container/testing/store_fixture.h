// Opening and creating stores in the geometries of the container, for the store tests.
#pragma once

#include <memory>
#include <string>

#include "storage/container/cofra_store.h"

namespace ferrox::testing {

// PageSize counts the 32-byte page header, so a page of 544 bytes holds 512 bytes of data.
struct TStoreGeometry {
  const char* Name;
  int32_t ExtentPages;
  int32_t PageSize;
};
// An extent takes ExtentPages * PageSize bytes: 2 * 544 = 1088 here, 32768 for kNormal and 131072
// for kLarge.
constexpr TStoreGeometry kCompact{"compact", 2, 544};
constexpr TStoreGeometry kNormal{"normal", 8, 4096};
constexpr TStoreGeometry kLarge{"large", 16, 8192};

inline std::unique_ptr<TCofraStore> CreateStore(const std::string& path, TStoreGeometry g = kNormal,
                                                const std::string& password = "",
                                                bool inMemory = false) {
  return std::make_unique<TCofraStore>(path, -1, g.ExtentPages, g.PageSize, 0, "", "", password,
                                       inMemory, kCofraCreateMode);
}

inline std::unique_ptr<TCofraStore> OpenStore(const std::string& path,
                                              const std::string& password = "",
                                              uint16_t mode = kCofraOpenReadWrite |
                                                              kCofraShareDenyWrite) {
  // The geometry passed is that of kNormal, whatever the file was created with, since callers have
  // no parameter for it; a test that changes kNormal must change these two numbers too.
  return std::make_unique<TCofraStore>(path, -1, 8, 4096, 0, "", "", password, false, mode);
}

}  // namespace ferrox::testing
