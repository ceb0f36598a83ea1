// Tables shared by the index tests: one column of every indexable type (and one that is
// not), and random records over it that hit NULLs, ties and extreme values often.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "engine/tables/index_header.h"
#include "engine/tables/testing/memory_record_table.h"

namespace ferrox {

// Column numbers of AllTypesTable().
enum TAllTypesColumn : int32_t {
  colName, colWide, colSmall, colInt, colWord, colBool, colFloat, colMoney, colBcd, colDate,
  colTime, colStamp, colBig, colRaw, kAllTypesColumnCount
};

TMemoryRecordTable AllTypesTable();

// A record whose every column is NULL now and then and otherwise drawn from a few
// values, so that equal keys, case twins and (unless withNaN is false) NaNs are common.
// A NaN equals every value, so arrays over NaNs have no checkable order.
std::vector<uint8_t> RandomAllTypesRecord(const TMemoryRecordTable& table, uint32_t recordId,
                                          std::mt19937& random, bool withNaN = true);

// The index array as the plain engine sort gives it: the quicksort comparing whole
// records through the comparison rules, with no sort keys; the oracle of the rebuilds.
std::vector<int32_t> SortedByRecordComparison(const TIndexHeader& index,
                                              const TMemoryRecordTable& table);

}  // namespace ferrox
