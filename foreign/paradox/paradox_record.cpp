// Decoding and encoding records field by field with pxlib's data functions.
#include "foreign/paradox/paradox_record.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foreign/paradox/paradox_header.h"
#include "platform/system/exception.h"
#include "platform/system/little_endian.h"

namespace ferrox {

using namespace paradox_layout;

namespace {

// Converts between one flat record buffer and a foreign row, one field at a time. Both directions
// take the field list from the document's header and the same packed offsets, then switch on the
// field type to pick the pxlib call. NULL needs no flag: the encoder zeroes the whole record and
// writes only columns that have a value, while the decoder clears the row and sets only columns
// that hold one. BLOB columns bypass pxlib's field functions: decoding stores just the caller's
// reference, and encoding hands the bytes to the document.
constexpr double kParadoxMSecsPerDay = 86400000.0;
constexpr int32_t kDayOneToDelphiEpoch = 693594;  // days from 0001-01-01 (day 1) to 1899-12-30

// A string pxlib allocated, released through the document.
class TPxString {
public:
  // The document must outlive this object, because the destructor releases Value through it, also
  // when a row setter throws.
  explicit TPxString(pxdoc_t* doc) : FDoc(doc) {}
  ~TPxString() {
    if (Value != nullptr) FDoc->free(FDoc, Value);
  }
  char* Value = nullptr;

private:
  pxdoc_t* FDoc;
};

bool AllZero(const uint8_t* bytes, int length) {
  for (int i = 0; i < length; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

}  // namespace

// Decoder and encoder both branch on this test. A BLOB type missing here would fall into their
// default cases and be dropped silently.
bool IsParadoxBlobType(uint8_t type) {
  return type == kMemo || type == kBlob || type == kFmtMemo || type == kOle || type == kGraphic;
}

// Day 693596 gives 2.0, which is 1900-01-01.
TDateTime ParadoxDateToDateTime(int32_t days) { return double(days) - kDayOneToDelphiEpoch; }

// floor, unlike a plain cast, also rounds down before the epoch: -0.25 gives day 693593, where a
// cast would give 693594.
int32_t DateTimeToParadoxDate(TDateTime value) {
  return int32_t(std::floor(value)) + kDayOneToDelphiEpoch;
}

// Fields lie back to back in header order without padding, so each offset is the sum of the
// lengths before it: lengths 10, 4 and 8 give 0, 10 and 14.
std::vector<int> ParadoxFieldOffsets(const TParadoxHeader& header) {
  std::vector<int> offsets;
  int offset = 0;
  for (const TParadoxFieldInfo& field : header.Fields) {
    offsets.push_back(offset);
    offset += field.Length;
  }
  return offsets;
}

void DecodeParadoxRecord(TParadoxDocument& document, const uint8_t* record, int64_t reference,
                         TForeignRow& row) {
  pxdoc_t* doc = document.Handle();
  const TParadoxHeader& header = document.Header();
  std::vector<int> offsets = ParadoxFieldOffsets(header);
  row.Clear();
  for (int column = 0; column < int(header.Fields.size()); ++column) {
    const TParadoxFieldInfo& field = header.Fields[size_t(column)];
    // pxlib's readers take non-const pointers but do not write.
    char* data = const_cast<char*>(reinterpret_cast<const char*>(record + offsets[size_t(column)]));
    // Paradox stores NULL as a field of zero bytes; every value (0 too) has a bit set.
    if (!IsParadoxBlobType(field.Type) && AllZero(record + offsets[size_t(column)], field.Length)) {
      continue;
    }
    switch (field.Type) {
      case kAlpha: {
        TPxString text(doc);
        if (PX_get_data_alpha(doc, data, field.Length, &text.Value) > 0 && text.Value != nullptr) {
          row.SetText(column, text.Value);
        }
        break;
      }
      case kBytes: {
        TPxString bytes(doc);
        if (PX_get_data_bytes(doc, data, field.Length, &bytes.Value) > 0 && bytes.Value != nullptr) {
          // The length is passed explicitly because the bytes may contain zeros. The value always
          // has the full field width, including any padding the encoder added.
          row.SetBytes(column, std::string_view(bytes.Value, size_t(field.Length)));
        }
        break;
      }
      case kShort: {
        short value = 0;
        if (PX_get_data_short(doc, data, 2, &value) > 0) row.SetInteger(column, value);
        break;
      }
      case kLong:
      case kAutoInc: {
        long value = 0;
        if (PX_get_data_long(doc, data, 4, &value) > 0) row.SetInteger(column, value);
        break;
      }
      case kDate: {
        long value = 0;
        // Day 1 is the first valid date, so zero or a negative count leaves the column NULL.
        if (PX_get_data_long(doc, data, 4, &value) > 0 && value > 0) {
          row.SetDateTime(column, ParadoxDateToDateTime(int32_t(value)));
        }
        break;
      }
      case kTime: {
        long value = 0;
        if (PX_get_data_long(doc, data, 4, &value) > 0) row.SetDateTime(column, value / kParadoxMSecsPerDay);
        break;
      }
      case kTimestamp: {
        double value = 0;
        // Day 1 starts at 86400000 ms, so anything smaller lies before the calendar and stays
        // NULL.
        if (PX_get_data_double(doc, data, 8, &value) > 0 && value >= kParadoxMSecsPerDay) {
          row.SetDateTime(column, value / kParadoxMSecsPerDay - kDayOneToDelphiEpoch);
        }
        break;
      }
      case kNumber:
      case kCurrency: {
        double value = 0;
        if (PX_get_data_double(doc, data, 8, &value) > 0) row.SetFloat(column, value);
        break;
      }
      case kLogical: {
        char value = 0;
        if (PX_get_data_byte(doc, data, 1, &value) > 0) row.SetBoolean(column, value != 0);
        break;
      }
      case kBcd: {
        TPxString text(doc);
        // pxlib returns the decimal as text. Parsing it into a double keeps only a double's
        // precision, and text that does not parse leaves the column NULL.
        if (PX_get_data_bcd(doc, reinterpret_cast<unsigned char*>(data), field.Size, &text.Value) > 0 &&
            text.Value != nullptr) {
          double value = 0;
          const char* end = text.Value + std::strlen(text.Value);
          if (std::from_chars(text.Value, end, value).ec == std::errc()) row.SetFloat(column, value);
        }
        break;
      }
      default:
        if (IsParadoxBlobType(field.Type)) {
          // The last 10 bytes hold offset, length and modification number; length 0 is NULL.
          const uint8_t* pointer = record + offsets[size_t(column)] + field.Length - kBlobPointerBytes;
          // Every BLOB column of the record gets the same reference, so finding a value later
          // takes the column as well.
          if (GetU32LE(pointer + 4) != 0) row.SetBlobReference(column, reference);
        }
        break;
    }
  }
}

void EncodeParadoxRecord(TParadoxDocument& document, const TForeignRow& row,
                         const std::vector<std::string>& blobs, uint8_t* record) {
  pxdoc_t* doc = document.Handle();
  const TParadoxHeader& header = document.Header();
  std::vector<int> offsets = ParadoxFieldOffsets(header);
  std::memset(record, 0, size_t(header.RecordSize));
  for (int column = 0; column < int(header.Fields.size()); ++column) {
    const TParadoxFieldInfo& field = header.Fields[size_t(column)];
    char* data = reinterpret_cast<char*>(record + offsets[size_t(column)]);
    // Tested before IsNull: blobs alone decides whether there is a value. A missing or empty entry
    // leaves the pointer zeroed, which decodes as NULL.
    if (IsParadoxBlobType(field.Type)) {
      if (size_t(column) < blobs.size() && !blobs[size_t(column)].empty()) {
        document.PutBlob(record + offsets[size_t(column)], field.Length, blobs[size_t(column)]);
      }
      continue;
    }
    if (row.IsNull(column)) continue;
    switch (field.Type) {
      case kAlpha: {
        // Cuts to the field's width in bytes; the copy also guarantees a terminating zero.
        std::string text(row.Text(column).substr(0, size_t(field.Length)));
        PX_put_data_alpha(doc, data, field.Length, text.data());
        break;
      }
      case kBytes: {
        std::string bytes(row.Bytes(column));
        // Pads or cuts to exactly the field's width, the number of bytes the put call is told to
        // read.
        bytes.resize(size_t(field.Length), '\0');
        PX_put_data_bytes(doc, data, field.Length, bytes.data());
        break;
      }
      case kShort:
        PX_put_data_short(doc, data, 2, short(row.Integer(column)));
        break;
      case kLong:
      case kAutoInc:
        PX_put_data_long(doc, data, 4, int(row.Integer(column)));
        break;
      case kDate:
        PX_put_data_long(doc, data, 4, DateTimeToParadoxDate(row.DateTime(column)));
        break;
      case kTime: {
        // Drops the day and keeps a fraction from 0 up to 1, even for negative values: -0.25 gives
        // 0.75.
        double fraction = row.DateTime(column) - std::floor(row.DateTime(column));
        // Rounding can reach a full day: 0.999999999 becomes 86400000, which the remainder wraps
        // to 0, midnight.
        PX_put_data_long(doc, data, 4, int(std::llround(fraction * kParadoxMSecsPerDay)) % 86400000);
        break;
      }
      case kTimestamp:
        // Inverse of the decoder, rounded to whole milliseconds: 1.5 becomes 693595.5 days, or
        // 59926651200000 ms.
        PX_put_data_double(doc, data, 8,
                           std::round((row.DateTime(column) + kDayOneToDelphiEpoch) * kParadoxMSecsPerDay));
        break;
      case kNumber:
      case kCurrency:
        PX_put_data_double(doc, data, 8, row.Float(column));
        break;
      case kLogical:
        PX_put_data_byte(doc, data, 1, row.Boolean(column) ? 1 : 0);
        break;
      case kBcd: {
        char text[64];
        // field.Size is the number of decimals: with 2, 3.14159 is written as "3.14".
        std::snprintf(text, sizeof(text), "%.*f", field.Size, row.Float(column));
        PX_put_data_bcd(doc, data, field.Size, text);
        break;
      }
      // A type without a case keeps its zero bytes and so reads back as NULL.
      default:
        break;
    }
  }
}

}  // namespace ferrox
