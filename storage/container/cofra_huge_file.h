// The container's logical byte stream of 64-bit length, spread over one or more part
// files that each begin with a 280-byte part header; the first part may carry other data
// before the container. The page file owns one TCofraHugeFile and addresses it by offset.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/container/cofra_abstract_file.h"

namespace ferrox {

// Part header, at the start of every part (in the first part at the base offset B):
//
//   0       8       16                                   277   280
//   +-------+-------+------------------------------------+-----+
//   |CFRPARTS| size |  next part's bare name, zero-ended  | res |
//   +-------+-------+------------------------------------+-----+
//
// size: int64, the largest size of each part file, header included. The next name is
// all zero in the last part. The container header ("CFRSTORE") follows the first part's.
struct TCofraPartHeader {
  static constexpr int32_t kSize = 280;
  static constexpr int32_t kSignatureOffset = 0;
  static constexpr int32_t kSignatureSize = 8;
  static constexpr int32_t kPartSizeOffset = 8;
  static constexpr int32_t kNextNameOffset = 16;
  static constexpr int32_t kNextNameSize = 261;
  static constexpr char kSignature[] = "CFRPARTS";
  // What follows the first part header of a real container.
  static constexpr char kContainerSignature[] = "CFRSTORE";

  int64_t PartSize = 0;  // S
  std::string NextName;  // bare file name of the next part; empty in the last

  void Encode(uint8_t* bytes) const;  // writes kSize bytes
  // Reads kSize bytes; false when the signature is missing or the name is not zero-ended.
  bool Decode(const uint8_t* bytes);
};

class TCofraHugeFile {
public:
  static constexpr int64_t kMinimalPartSize = 380;
  static constexpr int64_t kAutomaticPartSize = -1;
  // Part size when the volume gives no usable answer.
  static constexpr int64_t kDefaultPartSize = 2147483647;
  // Blocks in which the first part is searched for the container start.
  static constexpr int32_t kSearchBlockSize = 65535;

  // partSize -1 takes the largest file the volume of fileName holds. Raises when the
  // part size is below kMinimalPartSize.
  TCofraHugeFile(std::string fileName, int64_t partSize, bool inMemory, bool exclusive,
                 bool readOnly);
  ~TCofraHugeFile();
  TCofraHugeFile(const TCofraHugeFile&) = delete;
  TCofraHugeFile& operator=(const TCofraHugeFile&) = delete;

  // Creates a fresh one-part stream (removing the old parts) or opens the chain of parts.
  // With acceptPartial a broken chain still opens with the parts read so far. False for
  // missing or foreign files.
  bool Open(bool create, bool acceptPartial = false);
  void Close();
  void Flush();

  int32_t Read(void* buffer, int32_t count);
  void ReadBuffer(void* buffer, int32_t count);
  int32_t Write(const void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
  int64_t Seek(TOSSeekOrigin origin, int64_t offset);
  int64_t GetSize() const noexcept { return FSize; }
  void SetSize(int64_t size);
  // The smallest size from size on at which the part file holding the stream's end would
  // end on a multiple of block; size itself where that lies beyond the part.
  int64_t SizeEndingOnBlock(int64_t size, int64_t block) const;

  bool AddPart();
  void DeleteLastPartFile();
  bool DeleteAllParts();
  // Sets the base offset B: the file offset of the first part header that is followed by
  // a container header, 0 when there is none. Rewinds the part.
  void FindContainerStart(TCofraAbstractFile& firstPart);

  const std::string& FileName() const noexcept { return FFileName; }
  bool IsOpen() const noexcept { return FOpen; }
  int64_t Position() const noexcept { return FPosition; }
  int64_t PartSize() const noexcept { return FPartSize; }
  int64_t BaseOffset() const noexcept { return FBaseOffset; }
  int32_t PartCount() const noexcept { return int32_t(FParts.size()); }
  const std::string& PartFileName(int32_t index) const { return FParts[index]->FileName(); }

private:
  bool InternalOpen(bool create, bool acceptPartial);
  bool OpenChain();
  bool AcceptPartSize(int64_t partSize);
  std::unique_ptr<TCofraAbstractFile> OpenPartStream(const std::string& path);
  static bool ReadPartHeader(TCofraAbstractFile& part, int64_t at, TCofraPartHeader& header);
  static void ReadSearchBlock(TCofraAbstractFile& part, int64_t blockStart,
                              std::vector<uint8_t>& buffer, int64_t& bufferStart);
  static bool IsContainerStart(TCofraAbstractFile& part, int64_t candidate);
  void ComputeSize();
  bool EnsurePart(int64_t index);
  void GrowToPart(int64_t index);
  void WritePartHeader(int64_t index, const std::string& nextName);
  std::string NewPartPath() const;
  std::unique_ptr<TCofraAbstractFile> MakePartStream(const std::string& path) const;
  int64_t PartOf(int64_t logical) const;
  int64_t FileOffsetOf(int64_t logical) const;
  int64_t HeaderOffset(int64_t index) const;

  std::string FFileName;   // full path of the first part
  bool FExclusive;         // parts keep every other open out
  bool FReadOnly;          // parts opened for reading only
  bool FInMemory;          // parts live in memory; nothing is written to disk
  int64_t FPosition = 0;   // logical position
  int64_t FSize = 0;       // logical size
  int64_t FPartSize = 0;   // S: the largest size of each part file
  int64_t FPayload = 0;    // Q = S - 280: the logical bytes a part holds
  std::vector<std::unique_ptr<TCofraAbstractFile>> FParts;
  bool FOpen = false;
  int64_t FBaseOffset = 0;  // B: the file offset of the first part header
};

}  // namespace ferrox
