// Fuzz target of the container reader: arbitrary bytes are opened as a container held in
// memory, every file of its directory tree is listed and read, one file is written, and the
// consistency checker and the recovery run over the same bytes. The same bytes are tried
// again with every checksum made right, so that damage behind the checksums is reached too.
// A container whose header says it is encrypted is opened with the password of the
// encrypted seeds, so that enciphered pages are reached. Damage must end in an exception or
// a result code.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/system/little_endian.h"
#include "storage/container/cofra_checker.h"
#include "storage/container/cofra_recovery.h"
#include "storage/container/cofra_store.h"
#include "storage/crypto/checksum.h"

namespace {

using namespace ferrox;

// The password of the encrypted seeds (fuzz/corpus/container/encrypted-*.kvd).
constexpr char kSeedPassword[] = "fuzz";

// The seed password for a container whose header says it is encrypted, else none.
std::string PasswordFor(const std::vector<uint8_t>& bytes) {
  const size_t at = TCofraPartHeader::kSize + size_t(kHeader::kEncryptionType);
  return bytes.size() > at && bytes[at] != kEncryptionNone ? kSeedPassword : "";
}

void Salvage(const std::string& path, const std::string& password) {
  try {
    TCofraRecovery recovery(path, password);
    for (const TRecoveredFile& file : recovery.Files())
      recovery.Read(file, [](const uint8_t*, size_t) {});
  } catch (const ferrox::Exception&) {
    // nothing can be made out of these bytes
  }
}

std::string InputPath() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("ferrox-container-fuzz-" + std::to_string(getpid()) + ".kvd"))
          .string();
  return path;
}

void ReadWholeFile(TCofraStore& store, const std::string& path) {
  const int32_t handle = store.FileOpen(path, kCofraOpenRead);
  if (handle < 0) return;
  std::vector<uint8_t> buffer(65536);
  while (store.FileRead(handle, buffer.data(), int32_t(buffer.size())) > 0) {
  }
  store.FileClose(handle);
}

// Every live entry once, by entry number, so that odd names cannot lead the walk in circles.
void ListAndRead(TCofraStore& store) {
  TDIRManager& directory = store.Directory();
  std::vector<int32_t> pending = directory.Children(-1);
  while (!pending.empty()) {
    const int32_t entryNo = pending.back();
    pending.pop_back();
    const TDirEntry& entry = directory.ReadEntry(entryNo);
    if (entry.IsFolder) {
      const std::vector<int32_t> children = directory.Children(entryNo);
      pending.insert(pending.end(), children.begin(), children.end());
    } else {
      ReadWholeFile(store, directory.EntryPath(entryNo));
    }
  }
  TCofraSearchRec rec;
  for (int32_t r = store.FindFirst("\\*", 63, rec); r == kFindOk; r = store.FindNext(rec)) {
  }
  store.FindClose(rec);
}

void WriteSomething(TCofraStore& store) {
  const int32_t handle = store.FileOpen("fuzz\\written.dat", kCofraCreateMode);
  if (handle < 0) return;
  const std::string text(5000, 'w');
  store.FileWrite(handle, text.data(), int32_t(text.size()));
  store.FileSetSize(handle, 100);
  store.FileClose(handle);
  store.DeleteFile("fuzz\\written.dat");
}

// The data length a page's checksum covers, by its type.
int32_t ChecksummedLength(uint8_t type, const TContainerHeader& header) {
  const int32_t d = header.PageSize - kPageHeader::kSize;
  if (type == kPageTypeDirectory) return d / kDirEntry::kSize * kDirEntry::kSize;
  if (type == kPageTypePFS) return TFreeSpaceGeometry(header).PFSBytes;
  if (type == kPageTypeGAM || type == kPageTypeSGAM) return TFreeSpaceGeometry(header).GAMBytes;
  return d;
}

// Recomputes the header checksum and every page checksum of a one-part container.
void RepairChecksums(std::vector<uint8_t>& bytes) {
  const size_t base = TCofraPartHeader::kSize;
  if (bytes.size() < base + kHeader::kSize) return;
  uint8_t* header = bytes.data() + base;
  TContainerHeader decoded;
  const int32_t pageSize = GetI32LE(header + kHeader::kPageSize);
  const int32_t extentPages = GetI32LE(header + kHeader::kExtentPages);
  if (pageSize >= TPageFileManager::kMinPageSize && pageSize <= TPageFileManager::kMaxPageSize &&
      TFreeSpaceGeometry::IsSound(pageSize, extentPages)) {
    decoded.PageSize = pageSize;
    decoded.ExtentPages = extentPages;
    for (size_t at = base + size_t(pageSize); at + size_t(pageSize) <= bytes.size(); at += size_t(pageSize)) {
      uint8_t* page = bytes.data() + at;
      const int32_t length = ChecksummedLength(page[kPageHeader::kPageType], decoded);
      const uint8_t* data = page + kPageHeader::kSize;
      const uint32_t sum = page[kPageHeader::kChecksumType] == kChecksumCRC16
                               ? CRC16(0, data, size_t(length))
                               : XOR32(data, size_t(length));
      PutU32LE(page + kPageHeader::kChecksum, sum);
    }
  }
  PutU32LE(header + kHeader::kChecksum, ContainerHeaderChecksum(header));
}

void Exercise(const std::string& path, const std::vector<uint8_t>& bytes) {
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  const std::string password = PasswordFor(bytes);
  try {
    TCofraStore store(path, -1, 8, 4096, 0, "", "", password, true,
                      kCofraOpenReadWrite | kCofraShareDenyNone);
    ListAndRead(store);
    WriteSomething(store);
    ListAndRead(store);
  } catch (const ferrox::Exception&) {
    // A damaged container is refused with a message: that is the expected outcome.
  }
  try {
    TCofraChecker(path, password).Check();
  } catch (const ECofraWrongPassword&) {
    // the key no longer opens the damaged container
  }
  Salvage(path, password);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = InputPath();
  std::vector<uint8_t> bytes(data, data + size);
  Exercise(path, bytes);
  RepairChecksums(bytes);
  Exercise(path, bytes);
  std::remove(path.c_str());
  return 0;
}
