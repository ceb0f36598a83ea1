// TVariant: one value of any of the kinds the data layers exchange (integers, floats,
// currency, dates, strings, Booleans, Null, Empty) and one-dimensional variant arrays,
// with the conversions between kinds and the comparison that searches by key use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/date_time.h"

namespace ferrox {

using TVarType = uint16_t;

constexpr TVarType varEmpty = 0;
constexpr TVarType varNull = 1;
constexpr TVarType varSmallint = 2;   // signed 16-bit
constexpr TVarType varInteger = 3;    // signed 32-bit
constexpr TVarType varSingle = 4;
constexpr TVarType varDouble = 5;
constexpr TVarType varCurrency = 6;   // 64-bit integer scaled by 10000
constexpr TVarType varDate = 7;       // TDateTime
constexpr TVarType varOleStr = 8;     // UTF-8 at this interface
constexpr TVarType varBoolean = 11;
constexpr TVarType varVariant = 12;   // element type of arrays that hold any variant
constexpr TVarType varByte = 17;      // unsigned 8-bit
constexpr TVarType varWord = 18;      // unsigned 16-bit
constexpr TVarType varInt64 = 20;
constexpr TVarType varString = 256;   // UTF-8
constexpr TVarType varTypeMask = 0x0FFF;
constexpr TVarType varArray = 0x2000;  // flag: an array of the element type in the low bits

class TVariant {
public:
  TVariant() = default;  // Empty
  TVariant(int16_t value);
  TVariant(int32_t value);
  TVariant(int64_t value);
  TVariant(uint8_t value);
  TVariant(uint16_t value);
  TVariant(float value);
  TVariant(double value);
  TVariant(bool value);
  TVariant(const char* value);
  TVariant(std::string value);

  static TVariant Null();
  static TVariant FromCurrency(int64_t scaled);
  static TVariant FromDate(TDateTime value);
  static TVariant FromOleStr(std::string value);

  TVarType VarType() const { return FType; }
  bool IsNull() const { return FType == varNull; }
  bool IsEmpty() const { return FType == varEmpty; }
  bool IsArray() const { return (FType & varArray) != 0; }

  // Conversions as the platform does them; a kind that cannot become the target raises
  // Exception "Could not convert variant of type (X) into type (Y)".
  std::string AsString() const;
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;
  int64_t AsCurrency() const;  // scaled by 10000

  // Array elements; an index outside the bounds raises Exception. Setting an element of
  // an array whose element type is not varVariant converts the value to that type.
  int32_t LowBound() const;
  int32_t HighBound() const;
  const TVariant& GetElement(int32_t index) const;
  void SetElement(int32_t index, const TVariant& value);

private:
  friend TVariant VarArrayCreate(int32_t lowBound, int32_t highBound, TVarType elementType);
  friend TVariant VarAsType(const TVariant& value, TVarType type);

  size_t ElementSlot(int32_t index) const;

  TVarType FType = varEmpty;
  int64_t FInteger = 0;          // integer kinds, Boolean (0 or 1) and currency (scaled)
  double FFloat = 0;             // single, double and date
  std::string FText;             // string and OLE string
  int32_t FLowBound = 0;         // arrays: index of FItems[0]
  std::vector<TVariant> FItems;  // arrays: the elements
};

// The name of a type as conversion errors show it: "Integer", "String", "Array Variant".
std::string VarTypeAsText(TVarType type);

// A copy of value converted to type (one of the simple kinds above).
TVariant VarAsType(const TVariant& value, TVarType type);

TVarType VarType(const TVariant& value);
bool VarIsNull(const TVariant& value);
bool VarIsEmpty(const TVariant& value);
// Null and Empty as "", everything else as AsString.
std::string VarToStr(const TVariant& value);

// A one-dimensional array with indexes lowBound..highBound whose elements start as Empty
// (varVariant) or as the zero of elementType.
TVariant VarArrayCreate(int32_t lowBound, int32_t highBound, TVarType elementType);
bool VarIsArray(const TVariant& value);
int32_t VarArrayLowBound(const TVariant& value);
int32_t VarArrayHighBound(const TVariant& value);

// Comparison of two values: numbers by value (a string against a number is read as a
// number), strings byte by byte, Booleans False before True, arrays element by element
// for equality only. Null or Empty against anything else is vrNotEqual; Null equals Null
// and Empty equals Empty.
enum class TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };
TVariantRelationship VarCompareValue(const TVariant& left, const TVariant& right);
bool VarSameValue(const TVariant& left, const TVariant& right);

}  // namespace ferrox
