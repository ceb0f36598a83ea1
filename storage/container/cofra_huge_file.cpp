// The multi-part stream: the part header, the chain of parts read at open, and the
// mapping of logical offsets onto part files (logical x lies in part (x + B) div Q).

#include "storage/container/cofra_huge_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

#include "platform/os/file_system.h"
#include "platform/os/volume_info.h"
#include "platform/system/exception.h"
#include "platform/system/little_endian.h"
#include "storage/container/cofra_disk_file.h"
#include "storage/container/cofra_memory_file.h"

namespace ferrox {

namespace {

constexpr int64_t kHeaderSize = TCofraPartHeader::kSize;

std::string FolderOf(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

std::string BareName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

std::string PathBeside(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// Next-part names come from the file: only a bare name may be followed, so that a crafted
// header cannot reach (open, truncate or delete) a file outside the container's folder.
bool IsSafePartName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

int64_t AutomaticPartSize(const std::string& fileName) {
  int64_t size = VolumeLargestFileSize(fileName);
  return size <= 0 ? TCofraHugeFile::kDefaultPartSize : size;
}

}  // namespace

void TCofraPartHeader::Encode(uint8_t* bytes) const {
  std::memset(bytes, 0, kSize);
  std::memcpy(bytes + kSignatureOffset, kSignature, kSignatureSize);
  PutI64LE(bytes + kPartSizeOffset, PartSize);
  size_t nameLength = std::min<size_t>(NextName.size(), kNextNameSize - 1);
  std::memcpy(bytes + kNextNameOffset, NextName.data(), nameLength);
}

bool TCofraPartHeader::Decode(const uint8_t* bytes) {
  if (std::memcmp(bytes + kSignatureOffset, kSignature, kSignatureSize) != 0) return false;
  const uint8_t* name = bytes + kNextNameOffset;
  const uint8_t* end = std::find(name, name + kNextNameSize, uint8_t(0));
  if (end == name + kNextNameSize) return false;
  PartSize = GetI64LE(bytes + kPartSizeOffset);
  NextName.assign(reinterpret_cast<const char*>(name), size_t(end - name));
  return true;
}

TCofraHugeFile::TCofraHugeFile(std::string fileName, int64_t partSize, bool inMemory,
                               bool exclusive, bool readOnly)
    : FFileName(std::move(fileName)),
      FExclusive(exclusive),
      FReadOnly(readOnly),
      FInMemory(inMemory) {
  FPartSize = partSize == kAutomaticPartSize ? AutomaticPartSize(FFileName) : partSize;
  FPayload = FPartSize - kHeaderSize;
  if (FPartSize < kMinimalPartSize)
    throw Exception("File part size is too small. Minimal part size is " +
                    std::to_string(kMinimalPartSize));
}

TCofraHugeFile::~TCofraHugeFile() {
  FInMemory = false;  // so that Close releases memory parts too
  try {
    Close();
  } catch (const Exception&) {
    // A destructor cannot report a failed flush; the parts are released regardless.
  }
}

bool TCofraHugeFile::Open(bool create, bool acceptPartial) {
  return InternalOpen(create, acceptPartial);
}

bool TCofraHugeFile::InternalOpen(bool create, bool acceptPartial) {
  if (FOpen) throw Exception("TCofraHugeFile.InternalOpen - File is already open.");
  bool reopenMemory = FInMemory && !FParts.empty() && !create;
  if (!reopenMemory && !FParts.empty())
    throw Exception("TCofraHugeFile.InternalOpen - File was not closed.");

  bool result = true;
  if (create) {
    DeleteAllParts();
    result = AddPart();
    FSize = 0;
  } else if (!reopenMemory) {
    bool chainComplete = OpenChain();
    result = (chainComplete || acceptPartial) && !FParts.empty();
    if (result) {
      ComputeSize();
    } else {
      FParts.clear();
    }
  }
  FPosition = 0;
  FOpen = result;
  return result;
}

// Opens the parts from the first along the names in their headers; true when the chain
// ended with a part that names no successor.
bool TCofraHugeFile::OpenChain() {
  const std::string folder = FolderOf(FFileName);
  std::set<std::string> visited;
  std::string path = FFileName;
  while (true) {
    visited.insert(path);
    std::unique_ptr<TCofraAbstractFile> part = OpenPartStream(path);
    if (!part) return false;
    bool first = FParts.empty();
    if (first) FindContainerStart(*part);
    TCofraPartHeader header;
    if (!ReadPartHeader(*part, first ? FBaseOffset : 0, header)) return false;
    if (first && !AcceptPartSize(header.PartSize)) return false;
    int64_t partFileSize = part->GetSize();
    FParts.push_back(std::move(part));

    if (header.NextName.empty()) return true;
    if (partFileSize < FPartSize || !IsSafePartName(header.NextName)) return false;
    path = PathBeside(folder, header.NextName);
    if (visited.count(path) != 0) return false;  // a chain that loops back
  }
}

// The first header's part size rules the stream. It must leave room for a payload, and
// the first part must hold at least one logical byte after the data before the container.
bool TCofraHugeFile::AcceptPartSize(int64_t partSize) {
  if (partSize < kMinimalPartSize || FBaseOffset >= partSize - kHeaderSize) return false;
  FPartSize = partSize;
  FPayload = partSize - kHeaderSize;
  return true;
}

std::unique_ptr<TCofraAbstractFile> TCofraHugeFile::OpenPartStream(const std::string& path) {
  if (!FInMemory) {
    auto disk = std::make_unique<TCofraDiskFile>(path, FExclusive, FReadOnly);
    if (!disk->Open(false)) return nullptr;
    return disk;
  }
  // In memory the disk part is only read, once, and never written back.
  TCofraDiskFile disk(path, FExclusive, true);
  if (!disk.Open(false)) return nullptr;
  auto memory = std::make_unique<TCofraMemoryFile>(path, FExclusive, FReadOnly);
  memory->Open(true);
  memory->CopyFrom(disk, 0);
  memory->SetPosition(0);
  return memory;
}

bool TCofraHugeFile::ReadPartHeader(TCofraAbstractFile& part, int64_t at,
                                    TCofraPartHeader& header) {
  if (part.GetSize() < at + kHeaderSize) return false;
  uint8_t bytes[kHeaderSize];
  part.SetPosition(at);
  if (part.Read(bytes, int32_t(kHeaderSize)) != kHeaderSize) return false;
  return header.Decode(bytes);
}

void TCofraHugeFile::FindContainerStart(TCofraAbstractFile& firstPart) {
  FBaseOffset = 0;
  const int64_t fileSize = firstPart.GetSize();
  const int64_t candidateSize = kHeaderSize + TCofraPartHeader::kSignatureSize;
  std::vector<uint8_t> buffer;
  int64_t bufferStart = 0;  // file offset of buffer[0]
  for (int64_t blockStart = 0; blockStart < fileSize; blockStart += kSearchBlockSize) {
    ReadSearchBlock(firstPart, blockStart, buffer, bufferStart);
    for (size_t i = 0; i + 4 <= buffer.size(); ++i) {
      if (std::memcmp(buffer.data() + i, TCofraPartHeader::kSignature, 4) != 0) continue;
      int64_t candidate = bufferStart + int64_t(i);
      if (fileSize - candidate >= candidateSize && IsContainerStart(firstPart, candidate)) {
        FBaseOffset = candidate;
        firstPart.SetPosition(0);
        return;
      }
    }
  }
  firstPart.SetPosition(0);
}

// Reads the block at blockStart behind the last three bytes of the previous block, so that
// a signature straddling two blocks is seen too.
void TCofraHugeFile::ReadSearchBlock(TCofraAbstractFile& part, int64_t blockStart,
                                     std::vector<uint8_t>& buffer, int64_t& bufferStart) {
  size_t carry = std::min<size_t>(buffer.size(), 3);
  std::vector<uint8_t> next(buffer.end() - carry, buffer.end());
  next.resize(carry + kSearchBlockSize);
  part.SetPosition(blockStart);
  int32_t got = part.Read(next.data() + carry, kSearchBlockSize);
  next.resize(carry + size_t(std::max(got, 0)));
  buffer.swap(next);
  bufferStart = blockStart - int64_t(carry);
}

bool TCofraHugeFile::IsContainerStart(TCofraAbstractFile& part, int64_t candidate) {
  uint8_t bytes[kHeaderSize + TCofraPartHeader::kSignatureSize];
  part.SetPosition(candidate);
  if (part.Read(bytes, int32_t(sizeof bytes)) != int32_t(sizeof bytes)) return false;
  return std::memcmp(bytes, TCofraPartHeader::kSignature, TCofraPartHeader::kSignatureSize) == 0 &&
         std::memcmp(bytes + kHeaderSize, TCofraPartHeader::kContainerSignature,
                     TCofraPartHeader::kSignatureSize) == 0;
}

// The logical size: every part's payload (no part counts beyond the part size), less B.
void TCofraHugeFile::ComputeSize() {
  int64_t size = -FBaseOffset;
  for (const auto& part : FParts)
    size += std::max<int64_t>(std::min(part->GetSize(), FPartSize) - kHeaderSize, 0);
  FSize = std::max<int64_t>(size, 0);
}

// On disk the parts are flushed, closed and released; in memory they are kept, since the
// content exists nowhere else. A part that fails to flush is still released.
void TCofraHugeFile::Close() {
  FPosition = 0;
  FOpen = false;
  if (FInMemory) return;
  std::vector<std::unique_ptr<TCofraAbstractFile>> parts;
  parts.swap(FParts);
  FSize = 0;
  for (const auto& part : parts) part->Close();
}

void TCofraHugeFile::Flush() {
  for (const auto& part : FParts) part->Flush();
}

int64_t TCofraHugeFile::PartOf(int64_t logical) const {
  return int64_t((uint64_t(logical) + uint64_t(FBaseOffset)) / uint64_t(FPayload));
}

int64_t TCofraHugeFile::FileOffsetOf(int64_t logical) const {
  return int64_t((uint64_t(logical) + uint64_t(FBaseOffset)) % uint64_t(FPayload)) + kHeaderSize;
}

int64_t TCofraHugeFile::HeaderOffset(int64_t index) const {
  return index == 0 ? FBaseOffset : 0;
}

// Every step positions its part itself, so a transfer is right whatever position a part
// was left at by earlier calls.
int32_t TCofraHugeFile::Read(void* buffer, int32_t count) {
  if (FPosition > FSize) throw Exception("TCofraHugeFile.Read - Stream read error.");
  int32_t total = 0;
  while (total < count && FPosition < FSize) {
    int64_t index = PartOf(FPosition);
    if (index >= int64_t(FParts.size())) break;
    int64_t offset = FileOffsetOf(FPosition);
    int32_t wanted =
        int32_t(std::min({FPartSize - offset, int64_t(count - total), FSize - FPosition}));
    TCofraAbstractFile& part = *FParts[size_t(index)];
    part.SetPosition(offset);
    int32_t got = part.Read(static_cast<uint8_t*>(buffer) + total, wanted);
    if (got <= 0) break;
    total += got;
    FPosition += got;
    if (got < wanted) break;
  }
  return total;
}

void TCofraHugeFile::ReadBuffer(void* buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count)
    throw Exception("TCofraHugeFile.ReadBuffer - Stream read error");
}

int32_t TCofraHugeFile::Write(const void* buffer, int32_t count) {
  if (!FOpen || count <= 0) return 0;
  if (FPosition > FSize) {
    int64_t position = FPosition;
    SetSize(position);
    if (Seek(TOSSeekOrigin::Beginning, position) != position) return 0;
  }
  int32_t total = 0;
  while (total < count) {
    int64_t index = PartOf(FPosition);
    if (!EnsurePart(index)) break;
    int64_t offset = FileOffsetOf(FPosition);
    int32_t wanted = int32_t(std::min(FPartSize - offset, int64_t(count - total)));
    TCofraAbstractFile& part = *FParts[size_t(index)];
    part.SetPosition(offset);
    int32_t written = part.Write(static_cast<const uint8_t*>(buffer) + total, wanted);
    if (written <= 0) break;
    total += written;
    FPosition += written;
    FSize = std::max(FSize, FPosition);
    if (written < wanted) break;
  }
  return total;
}

void TCofraHugeFile::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count)
    throw Exception("TCofraHugeFile.WriteBuffer - Stream write error");
}

int64_t TCofraHugeFile::Seek(TOSSeekOrigin origin, int64_t offset) {
  int64_t base = origin == TOSSeekOrigin::Beginning ? 0
                 : origin == TOSSeekOrigin::Current ? FPosition
                                                     : FSize;
  int64_t position = 0;
  // Moves from the current position or the end that land before the start are refused
  // like a negative absolute offset.
  if (__builtin_add_overflow(base, offset, &position) || position < 0)
    throw Exception("TCofraHugeFile.Seek - Offset < 0 from file beginning.");
  FPosition = position;
  return FPosition;
}

void TCofraHugeFile::SetSize(int64_t size) {
  if (!FOpen) throw Exception("TCofraHugeFile.SetSize - File is not open.");
  if (size < 0) throw Exception("TCofraHugeFile.SetSize - Size < 0.");
  const int64_t index = PartOf(size);
  GrowToPart(index);
  while (int64_t(FParts.size()) > index + 1) DeleteLastPartFile();
  FParts[size_t(index)]->SetSize(FileOffsetOf(size));
  FSize = size;
  FPosition = size;
}

int64_t TCofraHugeFile::SizeEndingOnBlock(int64_t size, int64_t block) const {
  if (size <= 0 || block <= 0) return size;
  const int64_t fileEnd = FileOffsetOf(size - 1) + 1;
  const int64_t rest = (block - fileEnd % block) % block;
  return fileEnd + rest < FPartSize ? size + rest : size;
}

// Adds parts (with their headers) until part index exists; false when one cannot be made.
bool TCofraHugeFile::EnsurePart(int64_t index) {
  while (int64_t(FParts.size()) <= index)
    if (!AddPart()) return false;
  return true;
}

// Fills every part before the part of index to the full part size and adds the parts
// up to it.
void TCofraHugeFile::GrowToPart(int64_t index) {
  while (int64_t(FParts.size()) <= index) {
    if (!FParts.empty()) FParts.back()->SetSize(FPartSize);
    if (!AddPart())
      throw Exception("TCofraHugeFile.SetSize - Cannot create file \"" + NewPartPath() + "\".");
  }
}

bool TCofraHugeFile::AddPart() {
  const int64_t index = int64_t(FParts.size());
  const std::string path = NewPartPath();
  std::unique_ptr<TCofraAbstractFile> part = MakePartStream(path);
  if (!part->Open(true)) return false;
  TCofraPartHeader header;
  header.PartSize = FPartSize;
  uint8_t bytes[kHeaderSize];
  header.Encode(bytes);
  part->SetPosition(HeaderOffset(index));
  part->WriteBuffer(bytes, int32_t(kHeaderSize));
  FParts.push_back(std::move(part));
  if (index > 0) WritePartHeader(index - 1, BareName(path));
  return true;
}

// The path of the part that AddPart would make next: the file name itself for the first,
// else the file name with the smallest free number from the part count on appended.
std::string TCofraHugeFile::NewPartPath() const {
  if (FParts.empty()) return FFileName;
  for (int64_t number = int64_t(FParts.size());; ++number) {
    std::string candidate = FFileName + std::to_string(number);
    bool taken = FileExists(candidate) || DirectoryExists(candidate) ||
                 std::any_of(FParts.begin(), FParts.end(),
                             [&](const auto& part) { return part->FileName() == candidate; });
    if (!taken) return candidate;
  }
}

std::unique_ptr<TCofraAbstractFile> TCofraHugeFile::MakePartStream(const std::string& path) const {
  if (FInMemory) return std::make_unique<TCofraMemoryFile>(path, FExclusive, FReadOnly);
  return std::make_unique<TCofraDiskFile>(path, FExclusive, FReadOnly);
}

// Rewrites the header of part index with another next name, keeping the part's position.
void TCofraHugeFile::WritePartHeader(int64_t index, const std::string& nextName) {
  TCofraAbstractFile& part = *FParts[size_t(index)];
  TCofraPartHeader header;
  header.PartSize = FPartSize;
  header.NextName = nextName;
  uint8_t bytes[kHeaderSize];
  header.Encode(bytes);
  int64_t position = part.GetPosition();
  part.SetPosition(HeaderOffset(index));
  part.WriteBuffer(bytes, int32_t(kHeaderSize));
  part.SetPosition(position);
}

void TCofraHugeFile::DeleteLastPartFile() {
  if (FParts.size() <= 1)
    throw Exception("TCofraHugeFile.DeleteLastPartFile - No parts to delete.");
  std::string path = FParts.back()->FileName();
  FParts.pop_back();
  if (!FInMemory) DeleteFile(path);
  WritePartHeader(int64_t(FParts.size()) - 1, "");
}

bool TCofraHugeFile::DeleteAllParts() {
  // Our own open parts would stand in the way of (and be left behind by) the deletion.
  FParts.clear();
  FSize = 0;
  if (FInMemory) return true;

  const std::string folder = FolderOf(FFileName);
  std::string path = FFileName;
  for (bool first = true;; first = false) {
    std::string nextName;
    {
      TCofraDiskFile part(path, FExclusive, FReadOnly);
      if (!part.Open(false)) return false;
      TCofraPartHeader header;
      // A file without a part header names no further parts: nothing beyond it is deleted.
      if (ReadPartHeader(part, first ? FBaseOffset : 0, header)) nextName = header.NextName;
      part.Close();
    }
    if (!DeleteFile(path)) return false;
    if (nextName.empty()) return true;
    if (!IsSafePartName(nextName)) return false;
    path = PathBeside(folder, nextName);
  }
}

}  // namespace ferrox
