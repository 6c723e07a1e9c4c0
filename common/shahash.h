// SHA-1 and SHA-256 digests (FIPS 180-4) of data and open files, and their
// lower-case hexadecimal text. The installation manifest built on them is
// in manifest.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct Sha1Ctx {
    uint8_t block[64];   // the current data block
    uint32_t count;      // bytes in the block
    uint64_t bitLength;  // message length so far, in bits
    uint32_t state[5];
};

struct Sha256Ctx {
    uint8_t block[64];
    uint32_t count;
    uint64_t bitLength;
    uint32_t state[8];
};

inline constexpr size_t SHA1_DIGEST_SIZE = 20;
inline constexpr size_t SHA256_DIGEST_SIZE = 32;

// Whether the processor has SHA instructions, and whether they are in use
// (they are, unless shahash_reset(false) chose the portable form).
bool shahash_hasShaInstructions();
bool shahash_usingShaInstructions();
// Chooses the block functions again: the SHA instructions when allowSha
// and the processor has them, else the portable form (for tests).
void shahash_reset(bool allowSha);

void sha1_init(Sha1Ctx* ctx);
void sha1_update(Sha1Ctx* ctx, const void* data, size_t count);
void sha1_final(Sha1Ctx* ctx, uint8_t out[SHA1_DIGEST_SIZE]);
void sha256_init(Sha256Ctx* ctx);
void sha256_update(Sha256Ctx* ctx, const void* data, size_t count);
void sha256_final(Sha256Ctx* ctx, uint8_t out[SHA256_DIGEST_SIZE]);

// New digest (free() it) of the file's data from its descriptor's current
// position to its end; null for a null stream or a read error.
uint8_t* sha1_file(FILE* fp);
uint8_t* sha256_file(FILE* fp);

// Interned lower-case hex text of a digest (40 or 64 characters).
const char* sha1_toHex(const uint8_t* digest);
const char* sha256_toHex(const uint8_t* digest);

// Hex SHA-256 of the named file (interned). A file that cannot be opened
// or read ends the program through shahash_cannotOpen.
const char* sha256_pathHex(const char* path);
// "!! Cannot open file \"path\"" on standard error, exit status 1.
[[noreturn]] void shahash_cannotOpen(const char* path);
