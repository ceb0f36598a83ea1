// Fuzz target of the multi-part container stream: the input becomes the part files of one
// container in a private folder, opened on disk and in memory, read in pieces, sought and
// searched for its container start; every byte read is checked against the part layout.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/exception.h"
#include "storage/container/cofra_huge_file.h"
#include "storage/container/cofra_memory_file.h"

namespace ferrox {
namespace {

namespace fs = std::filesystem;

// The input is cut at this marker into the first part and the parts after it; part i
// is written as "c.kvd<i>", the name the stream itself gives a new part.
constexpr char kPartSeparator[] = "FZNEXTPT";
constexpr size_t kPartSeparatorSize = sizeof kPartSeparator - 1;
constexpr size_t kMaxParts = 4;
constexpr char kFirstPartName[] = "c.kvd";
constexpr int64_t kHeaderSize = TCofraPartHeader::kSize;
// Read in pieces of these sizes in turn: below, at and beyond a part header.
constexpr int32_t kPieceSizes[] = {1, 7, 280, 1000, 4096};
constexpr int32_t kProbeSize = 300;

struct TPartFile {
  std::string Name;            // bare name in the container's folder
  std::vector<uint8_t> Bytes;  // the file's content
};

std::vector<TPartFile> SplitParts(const uint8_t* data, size_t size) {
  std::vector<TPartFile> parts;
  size_t start = 0;
  while (true) {
    const uint8_t* found = nullptr;
    if (parts.size() + 1 < kMaxParts && start < size) {
      found = static_cast<const uint8_t*>(
          memmem(data + start, size - start, kPartSeparator, kPartSeparatorSize));
    }
    size_t end = found ? size_t(found - data) : size;
    std::string name = kFirstPartName;
    if (!parts.empty()) name += std::to_string(parts.size());
    parts.push_back({name, std::vector<uint8_t>(data + start, data + end)});
    if (!found) return parts;
    start = end + kPartSeparatorSize;
  }
}

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "huge_file_fuzz: %s\n", what);
  std::abort();
}

void Expect(bool condition, const char* what) {
  if (!condition) Fault(what);
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  Expect(bool(file), "cannot write a part file");
}

// A one-part container header: what a name leading out of the folder would find there.
std::vector<uint8_t> ValidContainerBytes() {
  std::vector<uint8_t> bytes(kHeaderSize + 64, 0);
  TCofraPartHeader header;
  header.PartSize = 1 << 20;
  header.Encode(bytes.data());
  std::memcpy(bytes.data() + kHeaderSize, TCofraPartHeader::kContainerSignature, 8);
  return bytes;
}

// The private folders: Root holds only Box, where the parts are written, and two valid
// containers as bait; nothing a part names may reach anything outside Box.
class TFuzzFolders {
public:
  TFuzzFolders() {
    std::string pattern = (fs::temp_directory_path() / "ferrox-huge-file-fuzz-XXXXXX").string();
    Expect(mkdtemp(pattern.data()) != nullptr, "cannot make the private folder");
    Root = pattern;
    Box = Root / "box";
    fs::create_directory(Box);
    WriteFile(Root / kFirstPartName, ValidContainerBytes());
    WriteFile(Root / "outside", ValidContainerBytes());
  }
  ~TFuzzFolders() {
    std::error_code error;
    fs::remove_all(Root, error);
  }

  // Every entry below Root with the size of each file; Box's content only when withBox.
  std::map<std::string, uintmax_t> Snapshot(bool withBox) const {
    std::map<std::string, uintmax_t> files;
    for (auto entry = fs::recursive_directory_iterator(Root);
         entry != fs::recursive_directory_iterator(); ++entry) {
      files[entry->path().string()] = entry->is_regular_file() ? entry->file_size() : 0;
      if (!withBox && entry->path() == Box) entry.disable_recursion_pending();
    }
    return files;
  }

  void ClearBox() const {
    for (const auto& entry : fs::directory_iterator(Box)) fs::remove_all(entry.path());
  }

  fs::path Root;
  fs::path Box;
};

// Where the layout puts each logical byte of an open stream: logical x lies in part
// k = (x + B) div Q at file offset (x + B) - k*Q + 280. Empty where that part or that
// offset does not exist.
class TLayoutModel {
public:
  TLayoutModel(const TCofraHugeFile& stream, const std::vector<TPartFile>& files)
      : FBase(stream.BaseOffset()), FPayload(stream.PartSize() - kHeaderSize) {
    for (int32_t i = 0; i < stream.PartCount(); ++i) {
      std::string name = fs::path(stream.PartFileName(i)).filename().string();
      const TPartFile* match = nullptr;
      for (const TPartFile& file : files)
        if (file.Name == name) match = &file;
      Expect(match != nullptr, "a part outside the written files was opened");
      FParts.push_back(match);
    }
  }

  std::optional<uint8_t> ByteAt(int64_t logical) const {
    int64_t at = logical + FBase;
    size_t part = size_t(at / FPayload);
    int64_t offset = at - int64_t(part) * FPayload + kHeaderSize;
    if (part >= FParts.size() || offset >= int64_t(FParts[part]->Bytes.size())) return {};
    return FParts[part]->Bytes[size_t(offset)];
  }

private:
  int64_t FBase;
  int64_t FPayload;
  std::vector<const TPartFile*> FParts;
};

// The bytes Read must give from position: every byte the layout has there, up to the
// first one it lacks, the count or the logical size.
int32_t ExpectedCount(const TLayoutModel& model, int64_t position, int64_t size,
                      int32_t count) {
  int32_t n = 0;
  while (n < count && position + n < size && model.ByteAt(position + n)) ++n;
  return n;
}

void ReadAndCheck(TCofraHugeFile& stream, const TLayoutModel& model, int32_t count) {
  const int64_t position = stream.Position();
  std::vector<uint8_t> buffer(static_cast<size_t>(count));
  int32_t got = stream.Read(buffer.data(), count);
  Expect(got == ExpectedCount(model, position, stream.GetSize(), count),
         "Read gave another count than the layout holds");
  Expect(stream.Position() == position + got, "Read moved the position by another count");
  for (int32_t i = 0; i < got; ++i)
    Expect(buffer[size_t(i)] == *model.ByteAt(position + i), "Read gave a wrong byte");
}

void ReadWholeStream(TCofraHugeFile& stream, const TLayoutModel& model) {
  stream.Seek(TOSSeekOrigin::Beginning, 0);
  for (size_t piece = 0; stream.Position() < stream.GetSize(); ++piece) {
    int64_t before = stream.Position();
    ReadAndCheck(stream, model, kPieceSizes[piece % std::size(kPieceSizes)]);
    if (stream.Position() == before) return;  // the layout has a gap here
  }
}

// A read from beyond the size must raise; anywhere else it must follow the layout.
void ProbeAt(TCofraHugeFile& stream, const TLayoutModel& model, int64_t position) {
  Expect(stream.Seek(TOSSeekOrigin::Beginning, position) == position, "Seek missed");
  if (position <= stream.GetSize()) {
    ReadAndCheck(stream, model, kProbeSize);
    return;
  }
  uint8_t byte = 0;
  try {
    stream.Read(&byte, 1);
  } catch (const Exception&) {
    return;
  }
  Fault("a read beyond the size did not raise");
}

void ExpectSeekRefused(TCofraHugeFile& stream, TOSSeekOrigin origin, int64_t offset) {
  try {
    stream.Seek(origin, offset);
  } catch (const Exception&) {
    return;
  }
  Fault("a seek before the start was not refused");
}

void SeekAndProbe(TCofraHugeFile& stream, const TLayoutModel& model) {
  const int64_t size = stream.GetSize();
  const int64_t firstPartEnd = stream.PartSize() - kHeaderSize - stream.BaseOffset();
  for (int64_t position : {int64_t(0), size / 3, size - 1, size, size + 1, firstPartEnd - 1,
                           firstPartEnd, int64_t(1) << 62})
    if (position >= 0) ProbeAt(stream, model, position);
  Expect(stream.Seek(TOSSeekOrigin::End, 0) == size, "Seek from the end missed");
  ExpectSeekRefused(stream, TOSSeekOrigin::End, -size - 1);
  ExpectSeekRefused(stream, TOSSeekOrigin::Beginning, -1);
  stream.Seek(TOSSeekOrigin::Beginning, 1);
  ExpectSeekRefused(stream, TOSSeekOrigin::Current, INT64_MAX);
  ExpectSeekRefused(stream, TOSSeekOrigin::Current, -2);
}

// In memory the stream may be changed without touching the disk: what is written reads
// back, and the size follows SetSize.
void WriteAndReadBack(TCofraHugeFile& stream) {
  const int64_t size = stream.GetSize();
  std::vector<uint8_t> written(kProbeSize);
  for (size_t i = 0; i < written.size(); ++i) written[i] = uint8_t(i * 31 + 7);
  const int64_t at = size / 2;
  stream.Seek(TOSSeekOrigin::Beginning, at);
  int32_t n = stream.Write(written.data(), kProbeSize);
  Expect(n >= 0 && n <= kProbeSize, "Write gave an impossible count");
  Expect(stream.GetSize() == std::max(size, at + n), "Write left a wrong size");
  std::vector<uint8_t> back(static_cast<size_t>(n));
  stream.Seek(TOSSeekOrigin::Beginning, at);
  Expect(stream.Read(back.data(), n) == n, "what was written does not read back whole");
  Expect(std::equal(back.begin(), back.end(), written.begin()), "written bytes came back changed");

  for (int64_t newSize : {size + 500, size / 3}) {
    stream.SetSize(newSize);
    Expect(stream.GetSize() == newSize, "SetSize left another size");
  }
}

void ExerciseOpenStream(TCofraHugeFile& stream, const std::vector<TPartFile>& files,
                        const fs::path& box) {
  Expect(stream.PartCount() >= 1 && size_t(stream.PartCount()) <= files.size(),
         "the open stream has an impossible number of parts");
  for (int32_t i = 0; i < stream.PartCount(); ++i)
    Expect(fs::path(stream.PartFileName(i)).parent_path() == box,
           "a part was opened outside the container's folder");
  Expect(stream.BaseOffset() >= 0 && stream.BaseOffset() < int64_t(files[0].Bytes.size()),
         "the container start lies outside the first part");
  const TLayoutModel model(stream, files);
  ReadWholeStream(stream, model);
  SeekAndProbe(stream, model);
}

struct TOpenResult {
  bool Opened = false;
  int32_t PartCount = 0;
  int64_t Size = 0;
};

TOpenResult OpenAndExercise(const std::vector<TPartFile>& files, const fs::path& box,
                            bool inMemory, bool acceptPartial) {
  TOpenResult result;
  try {
    TCofraHugeFile stream((box / kFirstPartName).string(), TCofraHugeFile::kAutomaticPartSize,
                          inMemory, false, !inMemory);
    if (!stream.Open(false, acceptPartial)) return result;
    result = {true, stream.PartCount(), stream.GetSize()};
    ExerciseOpenStream(stream, files, box);
    if (inMemory) WriteAndReadBack(stream);
    stream.Close();
  } catch (const Exception&) {
  }
  return result;
}

// The offset of the first "CFRPARTS" with "CFRSTORE" 280 bytes later and room for both,
// found the plain way; 0 when there is none.
int64_t PlainContainerStart(const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i + kHeaderSize + 8 <= bytes.size(); ++i) {
    if (bytes[i] == 'C' && std::memcmp(bytes.data() + i, TCofraPartHeader::kSignature, 8) == 0 &&
        std::memcmp(bytes.data() + i + kHeaderSize, TCofraPartHeader::kContainerSignature, 8) == 0)
      return int64_t(i);
  }
  return 0;
}

void CheckContainerStart(const std::vector<uint8_t>& bytes, const fs::path& box) {
  TCofraMemoryFile part((box / kFirstPartName).string(), false, false);
  part.Open(true);
  part.WriteBuffer(bytes.data(), int32_t(bytes.size()));
  TCofraHugeFile stream((box / kFirstPartName).string(), TCofraHugeFile::kMinimalPartSize, true,
                        false, false);
  stream.FindContainerStart(part);
  Expect(stream.BaseOffset() == PlainContainerStart(bytes), "FindContainerStart missed");
  Expect(part.GetPosition() == 0, "FindContainerStart did not rewind the part");
}

// The first part as it is, and again behind zeros that end just short of a search block,
// so that its first bytes straddle two blocks.
void CheckContainerStarts(const std::vector<uint8_t>& first, const fs::path& box) {
  CheckContainerStart(first, box);
  std::vector<uint8_t> shifted(size_t(TCofraHugeFile::kSearchBlockSize - 1 - first.size() % 4), 0);
  shifted.insert(shifted.end(), first.begin(), first.end());
  CheckContainerStart(shifted, box);
}

// Creating a stream over the parts first removes the chain their headers name, so a
// crafted name must not lead out of the folder there either. The new stream is written
// across three parts of 100 payload bytes and read back.
void CreateOver(const fs::path& box) {
  std::vector<uint8_t> written(250);
  for (size_t i = 0; i < written.size(); ++i) written[i] = uint8_t(i * 13 + 1);
  try {
    TCofraHugeFile stream((box / kFirstPartName).string(), TCofraHugeFile::kMinimalPartSize,
                          false, false, false);
    Expect(stream.Open(true), "a stream could not be created over the parts");
    stream.WriteBuffer(written.data(), int32_t(written.size()));
    Expect(stream.PartCount() == 3, "250 bytes did not make three parts of 100");
    for (int32_t i = 0; i < stream.PartCount(); ++i)
      Expect(fs::path(stream.PartFileName(i)).parent_path() == box,
             "a part was created outside the container's folder");
    std::vector<uint8_t> back(written.size());
    stream.Seek(TOSSeekOrigin::Beginning, 0);
    stream.ReadBuffer(back.data(), int32_t(back.size()));
    Expect(back == written, "the created stream read back otherwise");
    stream.Close();
  } catch (const Exception&) {
  }
}

void RunOneInput(const TFuzzFolders& folders, const uint8_t* data, size_t size) {
  const std::vector<TPartFile> files = SplitParts(data, size);
  for (const TPartFile& file : files) WriteFile(folders.Box / file.Name, file.Bytes);
  const auto before = folders.Snapshot(true);

  TOpenResult strict = OpenAndExercise(files, folders.Box, false, false);
  TOpenResult partial = OpenAndExercise(files, folders.Box, false, true);
  if (strict.Opened)
    Expect(partial.Opened && partial.PartCount == strict.PartCount && partial.Size == strict.Size,
           "a whole chain opened otherwise when a partial one was accepted");
  OpenAndExercise(files, folders.Box, true, true);
  CheckContainerStarts(files[0].Bytes, folders.Box);

  Expect(folders.Snapshot(true) == before, "opening the stream created, changed or removed a file");
  const auto outside = folders.Snapshot(false);
  CreateOver(folders.Box);
  Expect(folders.Snapshot(false) == outside, "creating over the parts touched a file outside them");
  folders.ClearBox();
}

}  // namespace
}  // namespace ferrox

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ferrox::TFuzzFolders folders;
  ferrox::RunOneInput(folders, data, size);
  return 0;
}
