// The kinds of TVariant, the conversions between them (numbers and dates through the
// process-wide format settings), variant arrays and the comparison of two values.
#include "platform/system/variant.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <limits>

#include "platform/system/exception.h"
#include "platform/system/format_settings.h"

namespace ferrox {
namespace {

// Groups type codes into families, and the As methods, SetElement on typed arrays and
// VarCompareValue all convert through VarAsType. VarAsType settles equal types, arrays, Empty and
// Null first, then a TVariantConverter reads the field the source kind uses and the result goes
// into the field of the target kind. Array access goes through ElementSlot, which turns an index
// into a vector position. VarCompareValue picks a kind in which both values can meet, and
// CompareArrays calls back into it through VarSameValue, so nested arrays work. Failed conversions
// throw, so comparing a number with text that cannot be read as one throws too.
bool IsIntegerKind(TVarType type) {
  return type == varSmallint || type == varInteger || type == varByte || type == varWord ||
         type == varInt64;
}

// A date counts as a float because it lives in FFloat. Currency does not: it is a scaled integer
// in FInteger, so callers test for it separately.
bool IsFloatKind(TVarType type) {
  return type == varSingle || type == varDouble || type == varDate;
}

bool IsTextKind(TVarType type) { return type == varString || type == varOleStr; }

// The targets VarAsType accepts. varVariant and any code with the array flag fail this test.
bool IsSimpleKind(TVarType type) {
  return type == varEmpty || type == varNull || IsIntegerKind(type) || IsFloatKind(type) ||
         IsTextKind(type) || type == varCurrency || type == varBoolean;
}

[[noreturn]] void ConversionError(TVarType from, TVarType to) {
  throw Exception("Could not convert variant of type (" + VarTypeAsText(from) +
                  ") into type (" + VarTypeAsText(to) + ")");
}

// Only left is lowered, so right must be given in lower case. The cast to unsigned char matters
// because std::tolower is undefined for negative char values, which UTF-8 bytes can be.
bool EqualsNoCase(const std::string& left, const char* right) {
  size_t i = 0;
  for (; i < left.size() && right[i] != '\0'; ++i) {
    if (std::tolower(static_cast<unsigned char>(left[i])) != right[i]) return false;
  }
  // Both must end together: "tru" stops the loop at 3 with 'e' left over in "true" and does not
  // match.
  return i == left.size() && right[i] == '\0';
}

// Rounds half to even, as the platform does when a float becomes an integer.
bool RoundToInt64(double value, int64_t& result) {
  // Uses the current floating-point rounding mode; in the default one 2.5 gives 2 and 3.5 gives 4.
  const double rounded = std::nearbyint(value);
  // The upper bound is exclusive because 2^63 is one more than int64_t holds, and casting it would
  // be undefined. Written as a negated range so that NaN, which fails both comparisons, is refused
  // as well.
  if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) return false;
  result = static_cast<int64_t>(rounded);
  return true;
}

}  // namespace

// ---- Construction ------------------------------------------------------------------

TVariant::TVariant(int16_t value) : FType(varSmallint), FInteger(value) {}
TVariant::TVariant(int32_t value) : FType(varInteger), FInteger(value) {}
TVariant::TVariant(int64_t value) : FType(varInt64), FInteger(value) {}
TVariant::TVariant(uint8_t value) : FType(varByte), FInteger(value) {}
TVariant::TVariant(uint16_t value) : FType(varWord), FInteger(value) {}
TVariant::TVariant(float value) : FType(varSingle), FFloat(value) {}
TVariant::TVariant(double value) : FType(varDouble), FFloat(value) {}
TVariant::TVariant(bool value) : FType(varBoolean), FInteger(value ? 1 : 0) {}
// Without this overload a string literal would pick the bool constructor, since pointer to bool is
// a built-in conversion and std::string is not. The pointer must not be null.
TVariant::TVariant(const char* value) : FType(varString), FText(value) {}
TVariant::TVariant(std::string value) : FType(varString), FText(std::move(value)) {}

TVariant TVariant::Null() {
  TVariant v;
  v.FType = varNull;
  return v;
}

// Takes the amount already multiplied by 10000, so 12.5 is passed as 125000. The int64_t
// constructor would tag the same number varInt64.
TVariant TVariant::FromCurrency(int64_t scaled) {
  TVariant v;
  v.FType = varCurrency;
  v.FInteger = scaled;
  return v;
}

TVariant TVariant::FromDate(TDateTime value) {
  TVariant v;
  v.FType = varDate;
  v.FFloat = value;
  return v;
}

// The string constructor tags the value varString, so the type is set again afterwards; both text
// kinds keep their bytes in FText.
TVariant TVariant::FromOleStr(std::string value) {
  TVariant v(std::move(value));
  v.FType = varOleStr;
  return v;
}

// ---- Conversions -------------------------------------------------------------------

namespace {

// The steps of VarAsType, one per target family. Each raises the conversion error.
class TVariantConverter {
public:
  TVariantConverter(TVarType from, int64_t integer, double floating, const std::string& text)
      : FFrom(from), FInteger(integer), FFloat(floating), FText(text) {}

  // Does not check the range of a narrower target; VarAsType does that afterwards. Here target
  // only names the type in the error, which is reached when no branch returns.
  int64_t ToInt64(TVarType target) const {
    int64_t result = 0;
    if (FFrom == varEmpty) return 0;
    if (IsIntegerKind(FFrom)) return FInteger;
    if (FFrom == varBoolean) return FInteger != 0 ? -1 : 0;
    if (FFrom == varCurrency) {
      // Undoes the scale before rounding: 25000 is 2.5 and gives 2.
      if (RoundToInt64(static_cast<double>(FInteger) / 10000.0, result)) return result;
    } else if (IsFloatKind(FFrom)) {
      if (RoundToInt64(FFloat, result)) return result;
    } else if (IsTextKind(FFrom)) {
      double floating = 0;
      // The integer reading comes first because a double holds whole numbers exactly only up to
      // 2^53, so long digit strings would lose their last digits. The float reading then catches
      // text with a fraction, which is rounded.
      if (TryStrToInt64(FText, result)) return result;
      if (TryStrToFloat(FText, floating) && RoundToInt64(floating, result)) return result;
      if (EqualsNoCase(FText, "true")) return -1;
      if (EqualsNoCase(FText, "false")) return 0;
    }
    ConversionError(FFrom, target);
  }

  double ToDouble(TVarType target) const {
    if (FFrom == varEmpty) return 0;
    if (IsIntegerKind(FFrom)) return static_cast<double>(FInteger);
    if (FFrom == varBoolean) return FInteger != 0 ? -1 : 0;
    if (FFrom == varCurrency) return static_cast<double>(FInteger) / 10000.0;
    if (IsFloatKind(FFrom)) return FFloat;
    if (IsTextKind(FFrom)) {
      double value = 0;
      // Only a date target tries the date reading; text that is not a date may still be a plain
      // number and is then taken as the date's float value.
      if (target == varDate && TryStrToDateTime(FText, value)) return value;
      if (TryStrToFloat(FText, value)) return value;
    }
    ConversionError(FFrom, target);
  }

  int64_t ToCurrency() const {
    if (FFrom == varCurrency) return FInteger;
    if (IsIntegerKind(FFrom) || FFrom == varBoolean) {
      const int64_t value = ToInt64(varCurrency);
      // The largest whole amount that can be scaled without overflow, 922337203685477. Integers
      // are scaled as integers to stay exact, without a detour through double.
      constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 10000;
      if (value >= -kLimit && value <= kLimit) return value * 10000;
      ConversionError(FFrom, varCurrency);
    }
    int64_t scaled = 0;
    // Floats, dates and text are scaled as doubles and rounded to four decimals: 1.25 gives 12500.
    // NaN and amounts beyond 64 bits fail in RoundToInt64.
    if (!RoundToInt64(ToDouble(varCurrency) * 10000.0, scaled)) ConversionError(FFrom, varCurrency);
    return scaled;
  }

  bool ToBoolean() const {
    if (FFrom == varEmpty) return false;
    // Currency is tested in its scaled form, so even 0.0001, stored as 1, is true and is not
    // rounded away.
    if (IsIntegerKind(FFrom) || FFrom == varBoolean || FFrom == varCurrency) return FInteger != 0;
    if (IsFloatKind(FFrom)) return FFloat != 0;
    if (IsTextKind(FFrom)) {
      if (EqualsNoCase(FText, "true")) return true;
      if (EqualsNoCase(FText, "false")) return false;
      double value = 0;
      if (TryStrToFloat(FText, value)) return value != 0;
    }
    ConversionError(FFrom, varBoolean);
  }

  std::string ToText(TVarType target) const {
    if (FFrom == varEmpty) return "";
    if (IsIntegerKind(FFrom)) return IntToStr(FInteger);
    if (FFrom == varBoolean) return FInteger != 0 ? "True" : "False";
    if (FFrom == varCurrency) return CurrToStr(FInteger);
    // A float widened to double shows stray digits (0.1f is 0.10000000149...), so the text is
    // limited to the seven digits a single can vouch for.
    if (FFrom == varSingle) return FloatToStrF(FFloat, TFloatFormat::ffGeneral, 7, 0);
    if (FFrom == varDouble) return FloatToStr(FFloat);
    if (FFrom == varDate) return DateTimeToStr(FFloat);
    if (IsTextKind(FFrom)) return FText;
    ConversionError(FFrom, target);
  }

private:
  TVarType FFrom;
  int64_t FInteger;
  double FFloat;
  // A reference to the source variant's text, not a copy, so the converter must not outlive that
  // variant.
  const std::string& FText;
};

// Both bounds are inclusive. A value outside them raises the error instead of being cut down: 300
// does not become a Byte.
void CheckIntegerRange(int64_t value, int64_t minimum, int64_t maximum, TVarType from,
                       TVarType to) {
  if (value < minimum || value > maximum) ConversionError(from, to);
}

}  // namespace

// The order of the early exits matters. An equal type returns a copy even for arrays and Null;
// otherwise arrays convert to nothing. Empty and Null as targets discard the value, so they come
// before the line that refuses Null as a source.
TVariant VarAsType(const TVariant& value, TVarType type) {
  if (value.FType == type) return value;
  if (value.IsArray() || !IsSimpleKind(type)) ConversionError(value.FType, type);
  if (type == varEmpty) return TVariant();
  if (type == varNull) return TVariant::Null();
  if (value.FType == varNull) ConversionError(varNull, type);
  const TVariantConverter converter(value.FType, value.FInteger, value.FFloat, value.FText);
  TVariant result;
  result.FType = type;
  switch (type) {
    case varSmallint:
      result.FInteger = converter.ToInt64(type);
      CheckIntegerRange(result.FInteger, INT16_MIN, INT16_MAX, value.FType, type);
      break;
    case varInteger:
      result.FInteger = converter.ToInt64(type);
      CheckIntegerRange(result.FInteger, INT32_MIN, INT32_MAX, value.FType, type);
      break;
    case varByte:
      result.FInteger = converter.ToInt64(type);
      CheckIntegerRange(result.FInteger, 0, UINT8_MAX, value.FType, type);
      break;
    case varWord:
      result.FInteger = converter.ToInt64(type);
      CheckIntegerRange(result.FInteger, 0, UINT16_MAX, value.FType, type);
      break;
    case varInt64:
      result.FInteger = converter.ToInt64(type);
      break;
    case varSingle:
      result.FFloat = converter.ToDouble(type);
      // A finite value beyond the float range, such as 1e39, is an error, while infinities and NaN
      // pass through.
      if (std::isfinite(result.FFloat) && std::fabs(result.FFloat) > FLT_MAX) {
        ConversionError(value.FType, type);
      }
      // Drops the precision a single lacks, so 0.1 converted here equals a variant built from
      // 0.1f.
      result.FFloat = static_cast<float>(result.FFloat);
      break;
    case varDouble:
    case varDate:
      result.FFloat = converter.ToDouble(type);
      break;
    case varCurrency:
      result.FInteger = converter.ToCurrency();
      break;
    case varBoolean:
      result.FInteger = converter.ToBoolean() ? 1 : 0;
      break;
    // IsSimpleKind has already refused every other type, so only the two text kinds get here.
    default:  // varString, varOleStr
      result.FText = converter.ToText(type);
      break;
  }
  return result;
}

std::string TVariant::AsString() const { return VarAsType(*this, varString).FText; }
// The cast loses nothing, because VarAsType has already checked the 32-bit range.
int32_t TVariant::AsInteger() const {
  return static_cast<int32_t>(VarAsType(*this, varInteger).FInteger);
}
int64_t TVariant::AsInt64() const { return VarAsType(*this, varInt64).FInteger; }
double TVariant::AsDouble() const { return VarAsType(*this, varDouble).FFloat; }
bool TVariant::AsBoolean() const { return VarAsType(*this, varBoolean).FInteger != 0; }
TDateTime TVariant::AsDateTime() const { return VarAsType(*this, varDate).FFloat; }
int64_t TVariant::AsCurrency() const { return VarAsType(*this, varCurrency).FInteger; }

std::string VarTypeAsText(TVarType type) {
  // The mask removes the array flag, so the recursion goes one level deep: 0x200C becomes 0x000C
  // and gives "Array Variant".
  if ((type & varArray) != 0) return "Array " + VarTypeAsText(type & varTypeMask);
  switch (type) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varOleStr: return "OleStr";
    case varBoolean: return "Boolean";
    case varVariant: return "Variant";
    case varByte: return "Byte";
    case varWord: return "Word";
    case varInt64: return "Int64";
    case varString: return "String";
    default: return std::string(1, '$').append(IntToHex(type, 4));
  }
}

TVarType VarType(const TVariant& value) { return value.VarType(); }
bool VarIsNull(const TVariant& value) { return value.IsNull(); }
bool VarIsEmpty(const TVariant& value) { return value.IsEmpty(); }
bool VarIsArray(const TVariant& value) { return value.IsArray(); }

// Null has to be caught before AsString, which throws for it. An array still throws.
std::string VarToStr(const TVariant& value) {
  if (value.IsNull() || value.IsEmpty()) return "";
  return value.AsString();
}

// ---- Arrays ------------------------------------------------------------------------

TVariant VarArrayCreate(int32_t lowBound, int32_t highBound, TVarType elementType) {
  // Counted in 64 bits because the span of two 32-bit bounds can exceed int32_t. Bounds 5..4 give
  // 0, a valid empty array; 5..3 give -1 and are refused.
  const int64_t count = static_cast<int64_t>(highBound) - lowBound + 1;
  const bool simpleElement = IsSimpleKind(elementType) && elementType != varNull;
  if (count < 0 || !(simpleElement || elementType == varVariant)) {
    throw Exception("Error creating variant or safe array");
  }
  TVariant array;
  array.FType = static_cast<TVarType>(varArray | elementType);
  array.FLowBound = lowBound;
  // Converting Empty yields the zero of each kind: 0, False or "".
  const TVariant zero = elementType == varVariant ? TVariant() : VarAsType(TVariant(), elementType);
  array.FItems.assign(static_cast<size_t>(count), zero);
  return array;
}

// Computed in 64 bits so that extreme indexes cannot wrap: with low bound 1, index 3 is slot 2.
size_t TVariant::ElementSlot(int32_t index) const {
  if (!IsArray()) throw Exception("Variant is not an array");
  const int64_t slot = static_cast<int64_t>(index) - FLowBound;
  if (slot < 0 || slot >= static_cast<int64_t>(FItems.size())) {
    throw Exception("Variant or safe array index out of bounds");
  }
  return static_cast<size_t>(slot);
}

int32_t TVariant::LowBound() const {
  if (!IsArray()) throw Exception("Variant is not an array");
  return FLowBound;
}

// Three elements from low bound 1 end at 3; an empty array reports one less than its low bound.
int32_t TVariant::HighBound() const {
  if (!IsArray()) throw Exception("Variant is not an array");
  return static_cast<int32_t>(FLowBound + static_cast<int64_t>(FItems.size()) - 1);
}

// The reference points into the array's own storage, so it must not be used after the array is
// destroyed or assigned over.
const TVariant& TVariant::GetElement(int32_t index) const { return FItems[ElementSlot(index)]; }

void TVariant::SetElement(int32_t index, const TVariant& value) {
  // The index is checked before the value is converted, and a failed conversion leaves the old
  // element in place.
  const size_t slot = ElementSlot(index);
  const TVarType elementType = FType & varTypeMask;
  FItems[slot] = elementType == varVariant ? value : VarAsType(value, elementType);
}

int32_t VarArrayLowBound(const TVariant& value) { return value.LowBound(); }
int32_t VarArrayHighBound(const TVariant& value) { return value.HighBound(); }

// ---- Comparison --------------------------------------------------------------------

namespace {

// NaN is neither equal, less nor greater, so it falls through to vrNotEqual, even against itself.
template <typename T>
TVariantRelationship Relation(T left, T right) {
  if (left == right) return TVariantRelationship::vrEqual;
  if (left < right) return TVariantRelationship::vrLessThan;
  if (left > right) return TVariantRelationship::vrGreaterThan;
  return TVariantRelationship::vrNotEqual;  // NaN
}

TVariantRelationship CompareArrays(const TVariant& left, const TVariant& right) {
  // Bounds must match, not just lengths: 0..2 and 1..3 differ whatever they hold. Element types
  // are not compared, so Integer and Double arrays with equal numbers are equal, as are two empty
  // arrays with the same bounds.
  if (!left.IsArray() || !right.IsArray() || left.LowBound() != right.LowBound() ||
      left.HighBound() != right.HighBound()) {
    return TVariantRelationship::vrNotEqual;
  }
  for (int32_t i = left.LowBound(); i <= left.HighBound(); ++i) {
    if (!VarSameValue(left.GetElement(i), right.GetElement(i))) {
      return TVariantRelationship::vrNotEqual;
    }
  }
  return TVariantRelationship::vrEqual;
}

}  // namespace

TVariantRelationship VarCompareValue(const TVariant& left, const TVariant& right) {
  const TVarType a = left.VarType();
  const TVarType b = right.VarType();
  if (left.IsArray() || right.IsArray()) return CompareArrays(left, right);
  // Relies on varEmpty and varNull being the two lowest codes. Handling them here keeps Null away
  // from the conversions below, which would throw.
  if (a <= varNull || b <= varNull) {
    return a == b ? TVariantRelationship::vrEqual : TVariantRelationship::vrNotEqual;
  }
  // Two texts compare as bytes even when both look like numbers: "10" is less than "9", while "10"
  // against the integer 9 is greater.
  if (IsTextKind(a) && IsTextKind(b)) return Relation(left.AsString(), right.AsString());
  if (a == varCurrency && b == varCurrency) return Relation(left.AsCurrency(), right.AsCurrency());
  const bool leftInteger = IsIntegerKind(a) || a == varBoolean;
  const bool rightInteger = IsIntegerKind(b) || b == varBoolean;
  // Staying in 64-bit integers keeps large neighbours such as 9007199254740992 and
  // 9007199254740993 apart; as doubles they would be equal.
  if (leftInteger && rightInteger) return Relation(left.AsInt64(), right.AsInt64());
  // Mixed kinds meet as floats; a text beside a date is read as a date.
  const TVarType common = (a == varDate || b == varDate) ? varDate : varDouble;
  // AsDouble returns a date's float value unchanged, so dates and numbers are compared on one
  // scale.
  return Relation(VarAsType(left, common).AsDouble(), VarAsType(right, common).AsDouble());
}

bool VarSameValue(const TVariant& left, const TVariant& right) {
  return VarCompareValue(left, right) == TVariantRelationship::vrEqual;
}

}  // namespace ferrox
