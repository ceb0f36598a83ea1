// The table of dBASE language driver ids: DOS (OEM) and Windows (ANSI) code pages as the
// dBASE, FoxPro and Visual FoxPro programs number them.
#include "foreign/dbase/dbase_language_driver.h"

#include <utility>

namespace ferrox::dbase {

namespace {

// The first id of a code page is the one a new table is written with.
constexpr std::pair<uint8_t, int> kDrivers[] = {
    {0x57, 1252}, {0x01, 437},  {0x02, 850},  {0x03, 1252}, {0x65, 866},  {0x64, 852},
    {0xC8, 1250}, {0xC9, 1251}, {0xCB, 1253}, {0xCA, 1254}, {0x7D, 1255}, {0x7E, 1256},
    {0xCC, 1257}, {0x7C, 874},  {0x7B, 932},  {0x7A, 936},  {0x79, 949},  {0x78, 950},
    {0x08, 865},  {0x67, 861},  {0x6A, 737},  {0x6B, 857},  {0x1C, 863},  {0x24, 860},
    {0x04, 10000}, {0x96, 10007}, {0x97, 10029}, {0x98, 10006},
    {0x09, 437},  {0x0A, 850},  {0x0B, 437},  {0x0D, 437},  {0x0E, 850},  {0x0F, 437},
    {0x10, 850},  {0x11, 437},  {0x12, 850},  {0x13, 932},  {0x14, 850},  {0x15, 437},
    {0x16, 850},  {0x17, 865},  {0x18, 437},  {0x19, 437},  {0x1A, 850},  {0x1B, 437},
    {0x1D, 850},  {0x1F, 852},  {0x22, 852},  {0x23, 852},  {0x25, 850},  {0x26, 866},
    {0x37, 850},  {0x40, 852},  {0x4D, 936},  {0x4E, 949},  {0x4F, 950},  {0x50, 874},
    {0x58, 1252}, {0x59, 1252}, {0x66, 865},  {0x6C, 863},  {0x86, 737},  {0x87, 852},
    {0x88, 857},
};

}  // namespace

int CodePageOfLanguageDriver(uint8_t id) {
  for (const auto& [driver, codePage] : kDrivers) {
    if (driver == id) return codePage;
  }
  return 1252;
}

uint8_t LanguageDriverOfCodePage(int codePage) {
  for (const auto& [driver, page] : kDrivers) {
    if (page == codePage) return driver;
  }
  return 0;
}

}  // namespace ferrox::dbase
