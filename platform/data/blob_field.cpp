// BLOB fields: whole values read and written through the dataset's blob streams.
#include "platform/data/blob_field.h"

#include "platform/data/dataset.h"
#include "platform/system/text_encoding.h"

namespace ferrox {

std::string TBlobField::ReadBytes() {
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(this, bmRead);
  std::string bytes;
  char block[4096];
  for (;;) {
    int64_t count = stream->Read(block, sizeof block);
    if (count <= 0) break;
    bytes.append(block, size_t(count));
  }
  return bytes;
}

// The value is committed by CloseBlob once the stream is released, never by the stream's
// destructor: the field-change event it runs may raise, as it may for any other field.
void TBlobField::WriteBytes(const std::string& bytes) {
  CheckCanWrite();
  {
    std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(this, bmWrite);
    stream->WriteBuffer(bytes.data(), int64_t(bytes.size()));
  }
  DataSet()->CloseBlob(this);
}

std::string TBlobField::AsString() { return ReadBytes(); }

void TBlobField::SetAsString(const std::string& value) { WriteBytes(value); }

TVariant TBlobField::AsVariant() {
  if (IsNull()) return TVariant::Null();
  return TVariant(AsString());
}

void TBlobField::Assign(TField& source) {
  if (!source.IsBlob()) {
    TField::Assign(source);
    return;
  }
  std::unique_ptr<TStream> from = source.DataSet()->CreateBlobStream(&source, bmRead);
  LoadFromStream(*from);
}

void TBlobField::LoadFromStream(TStream& stream) {
  CheckCanWrite();
  {
    std::unique_ptr<TStream> to = DataSet()->CreateBlobStream(this, bmWrite);
    to->CopyFrom(stream, 0);
  }
  DataSet()->CloseBlob(this);
}

void TBlobField::SaveToStream(TStream& stream) {
  std::unique_ptr<TStream> from = DataSet()->CreateBlobStream(this, bmRead);
  stream.CopyFrom(*from, 0);
}

int64_t TBlobField::BlobSize() {
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(this, bmRead);
  return stream->Size();
}

std::string TMemoField::AsString() { return AnsiToUtf8(ReadBytes()); }

void TMemoField::SetAsString(const std::string& value) {
  bool replaced = false;
  std::string ansi = Utf8ToAnsi(value, &replaced);
  SetTextReplaced(replaced);
  WriteBytes(ansi);
}

}  // namespace ferrox
