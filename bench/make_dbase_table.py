#!/usr/bin/env python3
# Writes the table of the dBASE reading benchmark: a Visual FoxPro table (so that pgdbf
# reads it too) of ROWS records with an integer, two strings of 30, a double, a date, a
# date-time and a memo in its .fpt. Usage: make_dbase_table.py DIR ROWS
import os
import struct
import sys

folder, rows = sys.argv[1], int(sys.argv[2])
fields = [(b"ID", b"I", 4), (b"NAME", b"C", 30), (b"CITY", b"C", 30), (b"AMOUNT", b"B", 8),
          (b"DAY", b"D", 8), (b"AT", b"T", 8), (b"NOTE", b"M", 4)]
record_length = 1 + sum(length for _, _, length in fields)
header_length = 32 + 32 * len(fields) + 1 + 263
block = 64

header = bytearray(32)
header[0] = 0x30
header[1:4] = bytes([124, 6, 30])
struct.pack_into("<IHH", header, 4, rows, header_length, record_length)
header[29] = 0x03
offset = 1
for name, kind, length in fields:
    descriptor = bytearray(32)
    descriptor[0:len(name)] = name
    descriptor[11] = kind[0]
    struct.pack_into("<I", descriptor, 12, offset)
    descriptor[16] = length
    header += descriptor
    offset += length
header += b"\x0d" + bytes(263)

cities = [b"Amsterdam", b"Berlin", b"Copenhagen", b"Dublin", b"Edinburgh", b"Florence", b"Geneva"]
with open(os.path.join(folder, "bench.dbf"), "wb") as dbf, open(os.path.join(folder, "bench.fpt"), "wb") as fpt:
    dbf.write(header)
    memo_header = bytearray(512)
    next_block = 512 // block
    fpt.write(memo_header)
    chunk, memos = [], []
    for i in range(rows):
        text = b"note %d: the quick brown fox jumps" % i
        memo = struct.pack(">II", 1, len(text)) + text
        memo += bytes(-len(memo) % block)
        memos.append(memo)
        record = (b" " + struct.pack("<i", i - 500000) + (b"name %d" % i).ljust(30) +
                  cities[i % len(cities)].ljust(30) + struct.pack("<d", i * 1.25 - 3.5) +
                  b"%04d%02d%02d" % (1990 + i % 30, 1 + i % 12, 1 + i % 28) +
                  struct.pack("<ii", 2451545 + i % 9000, (i * 997) % 86400000) +
                  struct.pack("<I", next_block))
        next_block += len(memo) // block
        chunk.append(record)
        if len(chunk) == 10000:
            dbf.write(b"".join(chunk))
            fpt.write(b"".join(memos))
            chunk, memos = [], []
    dbf.write(b"".join(chunk) + b"\x1a")
    fpt.write(b"".join(memos))
    fpt.seek(0)
    fpt.write(struct.pack(">I", next_block) + b"\0\0" + struct.pack(">H", block))
