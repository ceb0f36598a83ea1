// Block compression of BLOB values and of the BLOB index: whole buffers in memory, in the
// table's compression mode (0 none, 1 zlib level 1, 2 and 3 PPMd variant G in framed
// chunks). The stored bytes are fixed exactly, so that other programs read them.
#pragma once

#include <cstdint>

#include "platform/system/byte_buffer.h"

namespace ferrox {

// The codec parameters of the PPMd modes.
struct TPpmdModeParameters {
  int32_t ChunkSize;   // bytes of input per frame
  uint32_t Order;      // model order
  uint32_t Megabytes;  // model memory
};

inline constexpr TPpmdModeParameters kPpmdDefaultMode = {819200, 5, 20};  // mode 2
inline constexpr TPpmdModeParameters kPpmdMaxMode = {1638400, 16, 50};    // mode 3

// The parameter word opening a PPMd chunk: order - 1 in bits 0 to 3, megabytes - 1 in
// bits 4 to 11, the variant letter G - A in bits 12 to 15.
uint32_t PpmdParameterWord(uint32_t order, uint32_t megabytes);
// Reads a parameter word; false unless it names variant G with an order of 2 to 16.
bool ReadPpmdParameterWord(uint32_t word, uint32_t& order, uint32_t& megabytes);

// Compresses inBytes bytes of inBuf in the mode into outBuf (replaced). False when the
// mode is unknown, the output would be empty or the model memory cannot be had; a null
// inBuf raises Exception "kwCompressBuffer - inBuf = nil".
bool kwCompressBuffer(const void* inBuf, int32_t inBytes, int32_t mode, TBytes& outBuf);

// Decompresses inBytes bytes of inBuf, expected to give outEstimate bytes, into outBuf
// (replaced; its size is the actual length). False for mode 0 or an unknown mode, an
// expected length below 1, damaged input, a stream that gives more than outEstimate
// bytes, or output of less than one byte. The caller compares the length it needs.
bool kwDecompressBuffer(const void* inBuf, int32_t inBytes, int32_t mode, int32_t outEstimate,
                        TBytes& outBuf);

}  // namespace ferrox
