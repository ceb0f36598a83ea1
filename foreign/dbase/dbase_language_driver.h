// The language driver byte of a dBASE table and the code page it stands for, in both
// directions.
#pragma once

#include <cstdint>

namespace ferrox::dbase {

// The code page of a language driver id; 0 (no driver named) and unknown ids answer
// 1252, the code page of the Windows programs that wrote most such files.
int CodePageOfLanguageDriver(uint8_t id);

// The language driver id that names codePage; 0 when no id names it.
uint8_t LanguageDriverOfCodePage(int codePage);

}  // namespace ferrox::dbase
