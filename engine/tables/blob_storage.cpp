// BLOB values of a table: the write path (graphic prefix, checksum, compression,
// encryption, blocks from the free-run list), the read path back, deletion, and the load
// and save of the BLOB index.

#include "engine/tables/blob_storage.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "engine/tables/block_compression.h"
#include "engine/tables/buffer_encryption.h"
#include "platform/system/exception.h"

namespace ferrox {

namespace {

// Tables below this version with zlib-compressed values cannot be decompressed.
constexpr double kReadableZlibValueVersion = 2.199;
// A graphic value: 01 00 00 01, four further bytes, then a bitmap ("BM").
constexpr int32_t kGraphicPrefixSize = 8;

[[noreturn]] void Raise(const char* operation, const std::string& what) {
  throw Exception(std::string("Error in TKorvDataManager.") + operation + " - " + what);
}

// Per field: the BLOB columns before it when it is one, -1 otherwise.
std::vector<int32_t> OrdinalsOf(const std::vector<bool>& blobColumns) {
  std::vector<int32_t> ordinals;
  int32_t next = 0;
  for (bool blob : blobColumns) ordinals.push_back(blob ? next++ : -1);
  return ordinals;
}

bool HasGraphicPrefix(const uint8_t* value, int64_t size) {
  return size >= 10 && value[0] == 0x01 && value[1] == 0x00 && value[2] == 0x00 &&
         value[3] == 0x01 && value[8] == 'B' && value[9] == 'M';
}

}  // namespace

TkwBLOBStorage::TkwBLOBStorage(std::vector<bool> blobColumns, TkwBLOBSettings settings)
    : FOrdinals(OrdinalsOf(blobColumns)),
      FColumnCount(int32_t(std::count(blobColumns.begin(), blobColumns.end(), true))),
      FSettings(std::move(settings)) {
  FIndex.Reset(FColumnCount, kDefaultBlobBlockSize);
}

void TkwBLOBStorage::SetFiles(TAbstractFile* indexFile, TAbstractFile* dataFile,
                              TkwBufferLogArray* log) {
  FReadAhead.Drop();
  FIndexFile = indexFile;
  FDataFile = dataFile;
  FLog = log;
}

int32_t TkwBLOBStorage::OrdinalOf(int32_t fieldNum, const char* operation) const {
  if (fieldNum < 0 || size_t(fieldNum) >= FOrdinals.size())
    Raise(operation, "0 pointer to pFieldHeader, fieldNum = ." + std::to_string(fieldNum));
  const int32_t ordinal = FOrdinals[size_t(fieldNum)];
  if (ordinal < 0) Raise(operation, "not a BLOB field, fieldNum = " + std::to_string(fieldNum));
  return ordinal;
}

void TkwBLOBStorage::CheckRecord(int32_t recNo, const char* operation) const {
  if (recNo < 0 || recNo >= FIndex.RecordCount())
    Raise(operation, "record number " + std::to_string(recNo) + " out of range.");
}

void TkwBLOBStorage::CreateIndex(int32_t blockSize) {
  FIndex.Reset(FColumnCount, blockSize > 0 ? blockSize : kDefaultBlobBlockSize);
  SaveIndex();
}

bool TkwBLOBStorage::LoadIndex(int32_t tableRecordCount) {
  FReadAhead.Drop();
  TBytes file(size_t(FIndexFile->GetSize()));
  FIndexFile->SetPosition(0);
  if (!file.empty()) FIndexFile->ReadBuffer(file.data(), int32_t(file.size()));
  const TBytes image = TkwBLOBIndex::ImageOfBifFile(file, FSettings.TableVersion);
  FIndex.LoadImage(image.data(), image.size(), FColumnCount, FDataFile->GetSize());
  FUpdater.Forget();
  if (FIndex.RecordCount() < tableRecordCount)
    Raise("LoadBLOBIndex", "damaged BLOB index: " + std::to_string(FIndex.RecordCount()) +
                               " BLOB records for " + std::to_string(tableRecordCount) +
                               " table records.");
  if (FIndex.RecordCount() == tableRecordCount) return false;
  FIndex.DropRecordsFrom(tableRecordCount);
  return true;
}

void TkwBLOBStorage::SaveIndex() {
  FReadAhead.Drop();
  if (FIndex.RecordCount() == 0) {
    FIndex.Reset(FColumnCount, FIndex.BlockSize());
    FDataFile->SetSize(0);
    FIndexFile->SetSize(0);
  }
  FUpdater.Forget();
  FIndex.TakeChanges();
  const TBytes file = TkwBLOBIndex::BifFileOfImage(FIndex.BuildImage(), FSettings.TableVersion);
  FIndexFile->SetSize(int64_t(file.size()));
  FIndexFile->SetPosition(0);
  FIndexFile->WriteBuffer(file.data(), int32_t(file.size()));
}

void TkwBLOBStorage::SaveIndexChanges() {
  // An empty index also empties the ".bdf", and tables below 1.249 keep their plain image:
  // both are saved whole.
  if (FIndex.RecordCount() == 0 || FSettings.TableVersion < kCompressedBlobIndexVersion ||
      !FUpdater.Save(FIndex, *FIndexFile))
    SaveIndex();
}

void TkwBLOBStorage::DeleteBLOBRecord(int32_t recNo) {
  CheckRecord(recNo, "DeleteBLOBRecord");
  FIndex.DeleteRecord(recNo);
}

void TkwBLOBStorage::DeleteBLOBValue(int32_t fieldNum, int32_t recNo) {
  if (FIndex.RecordCount() == 0) return;
  const int32_t ordinal = OrdinalOf(fieldNum, "DeleteBLOBValue");
  CheckRecord(recNo, "DeleteBLOBValue");
  TkwBLOBHeader& header = FIndex.Header(recNo, ordinal);
  if (!header.Empty()) FIndex.FreeValue(header);
}

void TkwBLOBStorage::kwWriteBLOBValue(TStream* stream, int32_t fieldNum, int32_t recNo) {
  const char* operation = "kwWriteBLOBValue";
  if (FIndex.RecordCount() == 0) return;
  if (stream == nullptr) Raise(operation, "stream is not opened.");
  const int32_t ordinal = OrdinalOf(fieldNum, "WriteBLOBValue");
  CheckRecord(recNo, operation);
  const int64_t streamSize = stream->Size();
  if (streamSize == 0) {
    DeleteBLOBValue(fieldNum, recNo);
    return;
  }
  if (streamSize > INT32_MAX - FIndex.BlockSize()) Raise(operation, "0 pointer to buffer.");
  // The blocks go to the ".bdf" with the log's next flush.
  FReadAhead.Drop();
  // A plain value held in memory goes from there straight into the log's room.
  auto* memory = dynamic_cast<TMemoryStream*>(stream);
  if (memory != nullptr && FSettings.CompressionLevel == 0 && !FSettings.Encrypted) {
    WritePlainValue(memory->Memory(), int32_t(streamSize), ordinal, recNo);
    return;
  }
  TBytes& value = FValueBuffer;
  try {
    value.resize(size_t(FIndex.BlockSize() + streamSize));
  } catch (const std::bad_alloc&) {
    Raise(operation, "0 pointer to buffer.");
  }
  stream->SetPosition(0);
  stream->ReadBuffer(value.data(), streamSize);
  int32_t valueSize = int32_t(streamSize);
  if (HasGraphicPrefix(value.data(), streamSize)) {
    value.erase(value.begin(), value.begin() + kGraphicPrefixSize);
    valueSize -= kGraphicPrefixSize;
  }

  TkwBLOBHeader encoded;
  TBytes& stored = EncodeValue(value, valueSize, encoded);
  const int32_t blocks = BlocksFor(encoded.StoredSize);
  // The stored bytes end at StoredSize: the rest of the last block is zeros.
  stored.resize(size_t(blocks) * size_t(FIndex.BlockSize()));
  uint8_t* room = LogValue(std::move(encoded), blocks, ordinal, recNo);
  std::memcpy(room, stored.data(), stored.size());
  ReleaseLargeBuffers();
  AfterWrite();
}

// A value stored as it is (no compression, no encryption): its checksum is taken where it
// lies and its bytes are copied once, into the log, the rest of the last block zeros.
void TkwBLOBStorage::WritePlainValue(const uint8_t* bytes, int32_t size, int32_t ordinal,
                                     int32_t recNo) {
  if (HasGraphicPrefix(bytes, size)) {
    bytes += kGraphicPrefixSize;
    size -= kGraphicPrefixSize;
  }
  TkwBLOBHeader encoded;
  SetChecksum(bytes, size, encoded);
  encoded.ValueSize = size;
  encoded.StoredSize = size;
  const int32_t blocks = BlocksFor(size);
  uint8_t* room = LogValue(std::move(encoded), blocks, ordinal, recNo);
  std::memcpy(room, bytes, size_t(size));
  std::memset(room + size, 0, size_t(blocks) * size_t(FIndex.BlockSize()) - size_t(size));
  AfterWrite();
}

int32_t TkwBLOBStorage::BlocksFor(int32_t storedSize) const {
  const int32_t blockSize = FIndex.BlockSize();
  return storedSize / blockSize + (storedSize % blockSize != 0);
}

// Gives the value its blocks and header and logs the write; answers the log's room for
// the blocks' bytes, which the caller fills.
uint8_t* TkwBLOBStorage::LogValue(TkwBLOBHeader encoded, int32_t blocks, int32_t ordinal,
                                  int32_t recNo) {
  TkwBLOBHeader& header = FIndex.Header(recNo, ordinal);
  // The old blocks are free again before new ones are chosen, so rewriting a value
  // does not grow the file.
  if (!header.Empty()) FIndex.FreeValue(header);
  encoded.Runs = FIndex.AllocateBlocks(blocks);
  header = std::move(encoded);
  return FLog->AddBlobSpace(blocks * FIndex.BlockSize(), header.Runs.Span());
}

void TkwBLOBStorage::AfterWrite() {
  if (FAfterWrite) {
    FAfterWrite();
  } else if (FLog->FlushIfDue()) {
    SaveIndexChanges();
  }
}

void TkwBLOBStorage::SetChecksum(const uint8_t* bytes, int32_t size, TkwBLOBHeader& header) {
  try {
    const std::string checksum = BufferChecksumText(bytes, size);
    header.Checksum.fill(0);
    header.Checksum[0] = uint8_t(checksum.size());
    std::copy(checksum.begin(), checksum.end(), header.Checksum.begin() + 1);
  } catch (const std::exception&) {
    Raise("kwWriteBLOBValue", "crc calc error");
  }
}

// The buffers of the last write or read stay for the next one unless they grew large.
void TkwBLOBStorage::ReleaseLargeBuffers() {
  constexpr size_t kKeptBufferSize = 1 << 20;
  if (FValueBuffer.capacity() > kKeptBufferSize) TBytes().swap(FValueBuffer);
  if (FCompressedBuffer.capacity() > kKeptBufferSize) TBytes().swap(FCompressedBuffer);
  if (FReadBuffer.capacity() > kKeptBufferSize) TBytes().swap(FReadBuffer);
  if (FDecodedBuffer.capacity() > kKeptBufferSize) TBytes().swap(FDecodedBuffer);
}

// Checksum, compression and encryption of valueSize bytes of value; fills the header's
// sizes and checksum and answers the stored bytes: value itself, cut to valueSize, when
// nothing is compressed, else FCompressedBuffer.
TBytes& TkwBLOBStorage::EncodeValue(TBytes& value, int32_t valueSize, TkwBLOBHeader& header) {
  const char* operation = "kwWriteBLOBValue";
  SetChecksum(value.data(), valueSize, header);
  header.ValueSize = valueSize;
  TBytes* storedBuffer = &value;
  if (FSettings.CompressionLevel != 0) {
    storedBuffer = &FCompressedBuffer;
    if (!kwCompressBuffer(value.data(), valueSize, FSettings.CompressionLevel, FCompressedBuffer))
      Raise(operation, "kwCompress compressing error! mode = " +
                           std::to_string(FSettings.CompressionLevel) +
                           ", tSize = " + std::to_string(valueSize) +
                           ", hSize = " + std::to_string(FCompressedBuffer.size()));
  } else {
    value.resize(size_t(valueSize));
  }
  TBytes& stored = *storedBuffer;
  header.StoredSize = int32_t(stored.size());
  if (FSettings.Encrypted) {
    if (FSettings.Key.Empty()) Raise(operation, "no password specified.");
    if (!EncipherBuffer(stored.data(), header.StoredSize, FSettings.Key.View(), true))
      Raise(operation, "encoding error.");
  }
  return stored;
}

void TkwBLOBStorage::kwReadBLOBValue(TStream* stream, int32_t fieldNum, int32_t recNo) {
  const char* operation = "kwReadBLOBValue";
  if (FIndex.RecordCount() == 0) return;
  if (stream == nullptr) Raise(operation, "stream is not opened.");
  stream->SetSize(0);
  const int32_t ordinal = OrdinalOf(fieldNum, "ReadBLOBValue");
  CheckRecord(recNo, operation);
  if (std::as_const(FIndex).Header(recNo, ordinal).Empty()) return;
  if (FLog != nullptr && !FLog->Empty()) {
    FReadAhead.Drop();
    if (FFlush) {
      FFlush();
    } else {
      FLog->FlushBuffers();
      SaveIndexChanges();
    }
  }
  // Taken after the flush, which saves the index: a reference, not a copy of the runs.
  const TkwBLOBHeader& header = std::as_const(FIndex).Header(recNo, ordinal);
  const TBytes& value = DecodeValue(ReadBlocks(header), header);
  stream->WriteBuffer(value.data(), int64_t(value.size()));
  stream->SetPosition(0);
  bool matches = false;
  try {
    matches = CheckBufferCrc(value.data(), int32_t(value.size()), header.Checksum.data());
  } catch (const std::exception&) {
  }
  ReleaseLargeBuffers();
  if (!matches) Raise(operation, "crc error");
}

// The value's stored bytes, its runs in order, into FReadBuffer.
TBytes& TkwBLOBStorage::ReadBlocks(const TkwBLOBHeader& header) {
  const int64_t blockSize = FIndex.BlockSize();
  int64_t blocks = 0;
  for (const TkwBlockRun& run : header.Runs) blocks += run.BlockCount;
  TBytes& bytes = FReadBuffer;
  try {
    bytes.resize(size_t(blocks * blockSize));
  } catch (const std::bad_alloc&) {
    Raise("kwReadBLOBValue", "0 pointer to buffer.");
  }
  uint8_t* at = bytes.data();
  // The log was flushed before: the file holds every block written.
  for (const TkwBlockRun& run : header.Runs) {
    FReadAhead.Read(*FDataFile, int64_t(run.FirstBlock) * blockSize,
                    int64_t(run.BlockCount) * blockSize, at);
    at += run.BlockCount * blockSize;
  }
  return bytes;
}

// Deciphers stored in place and answers the value: stored itself, cut to the value's
// size, when nothing is compressed, else FDecodedBuffer.
TBytes& TkwBLOBStorage::DecodeValue(TBytes& stored, const TkwBLOBHeader& header) {
  const char* operation = "kwReadBLOBValue";
  if (FSettings.Encrypted) {
    if (FSettings.Key.Empty()) Raise(operation, "no password specified.");
    if (!EncipherBuffer(stored.data(), header.StoredSize, FSettings.Key.View(), false))
      Raise(operation, "decoding error.");
  }
  const int32_t level = FSettings.CompressionLevel;
  if (level == 0) {
    // Stored as it is: a value size beyond the stored bytes is damage the checksum shows.
    stored.resize(size_t(std::min(header.StoredSize, header.ValueSize)));
    return stored;
  }
  TBytes& value = FDecodedBuffer;
  const bool readable = !(level == 1 && FSettings.TableVersion < kReadableZlibValueVersion);
  if (!readable || header.ValueSize < 1 ||
      !kwDecompressBuffer(stored.data(), header.StoredSize, level, header.ValueSize, value) ||
      int32_t(value.size()) != header.ValueSize)
    Raise(operation, "decompressing error, mode=" + std::to_string(level) + ".");
  return value;
}

}  // namespace ferrox
