// kwCompressBuffer and kwDecompressBuffer: the zlib mode, and the framing of the PPMd
// modes (a 4-byte length, then the parameter word and the range coder's bytes, per chunk).
// Each thread keeps its own PPMd model, so tables compressing at once on two threads are
// safe and the bytes are those of one process-wide model.

#include "engine/tables/block_compression.h"

#include <zlib.h>

#include <algorithm>

#include "engine/tables/ppmd_model.h"
#include "platform/system/exception.h"
#include "platform/system/little_endian.h"

namespace ferrox {

namespace {

constexpr int32_t kModeNone = 0;
constexpr int32_t kModeZlib = 1;
constexpr int32_t kModePpmdDefault = 2;
constexpr int32_t kModePpmdMax = 3;
constexpr uint32_t kPpmdVariantG = 'G' - 'A';
constexpr size_t kFrameLengthSize = 4;
constexpr size_t kParameterWordSize = 4;
// Output of a decompression starts this large and doubles up to the expected length, so
// that a damaged length does not allocate more than the stream can give.
constexpr size_t kInitialOutput = 64 * 1024;

TPpmdModel& ThreadModel() {
  thread_local TPpmdModel model;
  return model;
}

bool DeflateLevel1(const uint8_t* in, int32_t inBytes, TBytes& out) {
  z_stream stream{};
  if (deflateInit(&stream, 1) != Z_OK) return false;
  out.resize(size_t((int64_t(inBytes) + inBytes / 10 + 267) & ~int64_t(255)));
  stream.next_in = const_cast<uint8_t*>(in);
  stream.avail_in = uInt(inBytes);
  int result = Z_OK;
  while (result == Z_OK || result == Z_BUF_ERROR) {
    if (stream.total_out == out.size()) out.resize(out.size() + std::max<size_t>(256, out.size() / 2));
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = uInt(out.size() - stream.total_out);
    result = deflate(&stream, Z_FINISH);
    if (result == Z_STREAM_END) break;
  }
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END;
}

// The stream must end (its Adler-32 checked) within the expected length. Once the output
// holds that length, inflate goes on into a one-byte spare, which must stay unused.
bool InflateUpTo(const uint8_t* in, int32_t inBytes, size_t limit, TBytes& out) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  out.resize(std::min(limit, kInitialOutput));
  stream.next_in = const_cast<uint8_t*>(in);
  stream.avail_in = uInt(inBytes);
  uint8_t spare = 0;
  int result = Z_OK;
  while (result == Z_OK) {
    if (stream.total_out == out.size() && out.size() < limit)
      out.resize(std::min(limit, out.size() * 2));
    if (stream.total_out < out.size()) {
      stream.next_out = out.data() + stream.total_out;
      stream.avail_out = uInt(out.size() - stream.total_out);
    } else {
      stream.next_out = &spare;
      stream.avail_out = 1;
    }
    result = inflate(&stream, Z_NO_FLUSH);
    if (stream.total_out > out.size()) result = Z_BUF_ERROR;
  }
  out.resize(std::min<size_t>(stream.total_out, out.size()));
  inflateEnd(&stream);
  return result == Z_STREAM_END;
}

const TPpmdModeParameters& PpmdParametersOf(int32_t mode) {
  return mode == kModePpmdDefault ? kPpmdDefaultMode : kPpmdMaxMode;
}

bool CompressPpmd(const uint8_t* in, int32_t inBytes, const TPpmdModeParameters& parameters,
                  TBytes& out) {
  out.clear();
  out.reserve(size_t(inBytes) + size_t(inBytes / 20) + 50);
  TPpmdModel& model = ThreadModel();
  const uint32_t word = PpmdParameterWord(parameters.Order, parameters.Megabytes);
  for (int32_t start = 0; start < inBytes; start += parameters.ChunkSize) {
    const int32_t chunk = std::min(parameters.ChunkSize, inBytes - start);
    const size_t frame = out.size();
    out.resize(frame + kFrameLengthSize + kParameterWordSize);
    PutU32LE(out.data() + frame + kFrameLengthSize, word);
    if (!model.EncodeChunk(in + start, size_t(chunk), parameters.Order, parameters.Megabytes, out))
      return false;
    PutI32LE(out.data() + frame, int32_t(out.size() - frame - kFrameLengthSize));
  }
  return true;
}

bool DecompressPpmd(const uint8_t* in, int32_t inBytes, size_t limit, TBytes& out) {
  out.clear();
  out.reserve(std::min(limit, kInitialOutput));
  TPpmdModel& model = ThreadModel();
  size_t position = 0;
  const size_t size = size_t(inBytes);
  while (position < size) {
    if (size - position < kFrameLengthSize) return false;
    const int32_t length = GetI32LE(in + position);
    position += kFrameLengthSize;
    if (length < int32_t(kParameterWordSize) || size_t(length) > size - position) return false;
    uint32_t order = 0, megabytes = 0;
    if (!ReadPpmdParameterWord(GetU32LE(in + position), order, megabytes)) return false;
    if (!model.DecodeChunk(in + position + kParameterWordSize, size_t(length) - kParameterWordSize,
                           order, megabytes, out, limit))
      return false;
    position += size_t(length);
  }
  return true;
}

}  // namespace

uint32_t PpmdParameterWord(uint32_t order, uint32_t megabytes) {
  return (order - 1) | ((megabytes - 1) << 4) | (kPpmdVariantG << 12);
}

// Order 1 is refused: variant G's model cannot work with it.
bool ReadPpmdParameterWord(uint32_t word, uint32_t& order, uint32_t& megabytes) {
  if ((word >> 12) != kPpmdVariantG) return false;
  order = (word & 0x0F) + 1;
  megabytes = ((word >> 4) & 0xFF) + 1;
  return order >= 2;
}

bool kwCompressBuffer(const void* inBuf, int32_t inBytes, int32_t mode, TBytes& outBuf) {
  if (inBuf == nullptr) throw Exception("kwCompressBuffer - inBuf = nil");
  outBuf.clear();
  if (inBytes < 0) return false;
  const auto* in = static_cast<const uint8_t*>(inBuf);
  bool done = false;
  switch (mode) {
    case kModeNone:
      outBuf.assign(in, in + inBytes);
      done = true;
      break;
    case kModeZlib:
      done = DeflateLevel1(in, inBytes, outBuf);
      break;
    case kModePpmdDefault:
    case kModePpmdMax:
      done = CompressPpmd(in, inBytes, PpmdParametersOf(mode), outBuf);
      break;
    default:
      break;
  }
  if (done && !outBuf.empty()) return true;
  outBuf.clear();
  return false;
}

bool kwDecompressBuffer(const void* inBuf, int32_t inBytes, int32_t mode, int32_t outEstimate,
                        TBytes& outBuf) {
  outBuf.clear();
  if (outEstimate < 1 || inBuf == nullptr || inBytes < 0) return false;
  const auto* in = static_cast<const uint8_t*>(inBuf);
  bool done = false;
  switch (mode) {
    case kModeZlib:
      done = InflateUpTo(in, inBytes, size_t(outEstimate), outBuf);
      break;
    case kModePpmdDefault:
    case kModePpmdMax:
      done = DecompressPpmd(in, inBytes, size_t(outEstimate), outBuf);
      break;
    default:
      break;
  }
  if (done && !outBuf.empty()) return true;
  outBuf.clear();
  return false;
}

}  // namespace ferrox
