#pragma once
// Hashes and checksums: the 32-bit MurmurHash2 behind every tag and string table, the hash
// combiner, and the CRC-32 of files, packages and synchronised state. All functions are pure and
// may run on any thread; the CRC tables are built once before the entry point.
#include <cstddef>
#include <cstdint>

#include <string>

// 32-bit MurmurHash2 with seed 0, zero-extended. Tail bytes are taken as signed chars, so UTF-8
// text hashes differently from the reference algorithm; every stored tag hash depends on that.
uint64_t MurmurHash2(const void* bytes, size_t length);

// Folds a value into a running seed; start with 0 and pass each result on.
uint64_t HashCombine(uint64_t seed, uint64_t value);

// Continues a running CRC-32 (zlib's polynomial and conditioning); the first call passes 0.
uint32_t Crc32(const void* bytes, uint32_t length, uint32_t running);

// CRC-32 of a whole disk file (0 when it cannot be opened; the length, when asked for, is then left
// unchanged). The C library's error number is kept, so a caller may still report an earlier error.
uint32_t FileChecksum(const std::string& diskPath, uint64_t* length = nullptr);
