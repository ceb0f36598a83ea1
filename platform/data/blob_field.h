// BLOB fields: TBlobField (bytes), TMemoField (text in the engine's code page, UTF-8 at
// the interface), TGraphicField and TFmtMemoField. A BLOB has no native buffer: every
// value goes through the dataset's CreateBlobStream, and every write ends with the
// dataset's CloseBlob, where the value is committed.
#pragma once

#include "platform/data/field.h"
#include "platform/system/stream.h"

namespace ferrox {

class TBlobField : public TField {
public:
  // ftBlob, or one of the binary kinds shown as a BLOB (OLE objects, typed binary).
  explicit TBlobField(TFieldType dataType = ftBlob) : TField(dataType) {}
  bool IsBlob() const override { return true; }

  // The whole value as bytes; an empty value for NULL.
  std::string AsString() override;
  void SetAsString(const std::string& value) override;
  TVariant AsVariant() override;  // the bytes as a string, Null for NULL
  // Writing an empty value, which the dataset stores as NULL.
  void Clear() override { SetAsString(""); }
  void Assign(TField& source) override;

  // The stream copied whole, from its start.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream);
  int64_t BlobSize();

protected:
  std::string ReadBytes();
  void WriteBytes(const std::string& bytes);
};

class TMemoField : public TBlobField {
public:
  TMemoField() : TBlobField(ftMemo) {}
  // The text converted from and to the code page (TextReplaced() tells of a "?").
  std::string AsString() override;
  void SetAsString(const std::string& value) override;

protected:
  explicit TMemoField(TFieldType dataType) : TBlobField(dataType) {}
};

class TGraphicField : public TBlobField {
public:
  TGraphicField() : TBlobField(ftGraphic) {}
};

class TFmtMemoField : public TMemoField {
public:
  TFmtMemoField() : TMemoField(ftFmtMemo) {}
};

}  // namespace ferrox
