// SHA-1 and SHA-256 as FIPS 180-4 gives them: big-endian message schedule,
// padding with 0x80, zeros and the 64-bit big-endian bit length; digests
// written big-endian. Files are read from their descriptor in 16 KiB pieces.
#include "shahash.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "strcache.h"

namespace {

constexpr size_t kFilePiece = 16384;

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t load32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void store32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

void sha1_block(Sha1Ctx* c, const uint8_t* b)
{
    uint32_t w[80];
    for (int t = 0; t < 16; t++)
        w[t] = load32(b + 4 * t);
    for (int t = 16; t < 80; t++)
        w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = c->state[0], bb = c->state[1], cc = c->state[2], d = c->state[3], e = c->state[4];
    for (int t = 0; t < 80; t++) {
        uint32_t f;
        if (t < 20)
            f = (bb & cc) | (~bb & d);
        else if (t < 40 || t >= 60)
            f = bb ^ cc ^ d;
        else
            f = (bb & cc) | (bb & d) | (cc & d);
        uint32_t tmp = rotl(a, 5) + f + e + c->k[t / 20] + w[t];
        e = d;
        d = cc;
        cc = rotl(bb, 30);
        bb = a;
        a = tmp;
    }
    c->state[0] += a;
    c->state[1] += bb;
    c->state[2] += cc;
    c->state[3] += d;
    c->state[4] += e;
}

constexpr uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

void sha256_block(Sha256Ctx* c, const uint8_t* b)
{
    uint32_t w[64];
    for (int t = 0; t < 16; t++)
        w[t] = load32(b + 4 * t);
    for (int t = 16; t < 64; t++) {
        uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = c->state[0], bb = c->state[1], cc = c->state[2], d = c->state[3];
    uint32_t e = c->state[4], f = c->state[5], g = c->state[6], h = c->state[7];
    for (int t = 0; t < 64; t++) {
        uint32_t S1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        uint32_t ch = (e & f) ^ (~e & g);
        uint32_t t1 = h + S1 + ch + kSha256K[t] + w[t];
        uint32_t S0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        uint32_t maj = (a & bb) ^ (a & cc) ^ (bb & cc);
        uint32_t t2 = S0 + maj;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = cc;
        cc = bb;
        bb = a;
        a = t1 + t2;
    }
    c->state[0] += a;
    c->state[1] += bb;
    c->state[2] += cc;
    c->state[3] += d;
    c->state[4] += e;
    c->state[5] += f;
    c->state[6] += g;
    c->state[7] += h;
}

// The shared block buffering of both algorithms.
template <class Ctx, void (*Block)(Ctx*, const uint8_t*)>
void update(Ctx* c, const void* data, size_t n)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    c->bitLength += static_cast<uint64_t>(n) * 8;
    while (n > 0) {
        if (c->count == 0 && n >= 64) {
            Block(c, p);
            p += 64;
            n -= 64;
            continue;
        }
        size_t take = 64 - c->count;
        if (take > n)
            take = n;
        memcpy(c->block + c->count, p, take);
        c->count += static_cast<uint32_t>(take);
        p += take;
        n -= take;
        if (c->count == 64) {
            Block(c, c->block);
            c->count = 0;
        }
    }
}

template <class Ctx, void (*Block)(Ctx*, const uint8_t*)>
void pad(Ctx* c)
{
    uint64_t bits = c->bitLength;
    c->block[c->count++] = 0x80;
    if (c->count > 56) {
        memset(c->block + c->count, 0, 64 - c->count);
        Block(c, c->block);
        c->count = 0;
    }
    memset(c->block + c->count, 0, 56 - c->count);
    for (int i = 0; i < 8; i++)
        c->block[56 + i] = uint8_t(bits >> (56 - 8 * i));
    Block(c, c->block);
    c->count = 0;
}

template <class Ctx, void (*Init)(Ctx*), void (*Update)(Ctx*, const void*, size_t),
          void (*Final)(Ctx*, uint8_t*), size_t Size>
uint8_t* digestFile(FILE* fp)
{
    if (!fp)
        return nullptr;
    Ctx ctx;
    Init(&ctx);
    int fd = fileno(fp);
    uint8_t piece[kFilePiece];
    for (;;) {
        ssize_t n = read(fd, piece, sizeof piece);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return nullptr;
        }
        Update(&ctx, piece, static_cast<size_t>(n));
    }
    auto* out = static_cast<uint8_t*>(checked_calloc(Size));
    Final(&ctx, out);
    return out;
}

const char* toHex(const uint8_t* d, size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    if (!d)
        return nullptr;
    char text[2 * SHA256_DIGEST_SIZE + 1];
    for (size_t i = 0; i < n; i++) {
        text[2 * i] = kDigits[d[i] >> 4];
        text[2 * i + 1] = kDigits[d[i] & 15];
    }
    text[2 * n] = '\0';
    return cache_string(text);
}

}  // namespace

void sha1_init(Sha1Ctx* c)
{
    memset(c, 0, sizeof *c);
    c->state[0] = 0x67452301;
    c->state[1] = 0xefcdab89;
    c->state[2] = 0x98badcfe;
    c->state[3] = 0x10325476;
    c->state[4] = 0xc3d2e1f0;
    c->k[0] = 0x5a827999;
    c->k[1] = 0x6ed9eba1;
    c->k[2] = 0x8f1bbcdc;
    c->k[3] = 0xca62c1d6;
}

void sha1_update(Sha1Ctx* c, const void* data, size_t n) { update<Sha1Ctx, sha1_block>(c, data, n); }

void sha1_final(Sha1Ctx* c, uint8_t out[SHA1_DIGEST_SIZE])
{
    pad<Sha1Ctx, sha1_block>(c);
    for (int i = 0; i < 5; i++)
        store32(out + 4 * i, c->state[i]);
}

void sha256_init(Sha256Ctx* c)
{
    static constexpr uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    memset(c, 0, sizeof *c);
    memcpy(c->state, kInit, sizeof kInit);
}

void sha256_update(Sha256Ctx* c, const void* data, size_t n) { update<Sha256Ctx, sha256_block>(c, data, n); }

void sha256_final(Sha256Ctx* c, uint8_t out[SHA256_DIGEST_SIZE])
{
    pad<Sha256Ctx, sha256_block>(c);
    for (int i = 0; i < 8; i++)
        store32(out + 4 * i, c->state[i]);
}

uint8_t* sha1_file(FILE* fp)
{
    return digestFile<Sha1Ctx, sha1_init, sha1_update, sha1_final, SHA1_DIGEST_SIZE>(fp);
}

uint8_t* sha256_file(FILE* fp)
{
    return digestFile<Sha256Ctx, sha256_init, sha256_update, sha256_final, SHA256_DIGEST_SIZE>(fp);
}

const char* sha1_toHex(const uint8_t* digest) { return toHex(digest, SHA1_DIGEST_SIZE); }
const char* sha256_toHex(const uint8_t* digest) { return toHex(digest, SHA256_DIGEST_SIZE); }

const char* sha256_pathHex(const char* path)
{
    FILE* fp = path ? fopen(path, "rb") : nullptr;
    if (!fp)
        shahash_cannotOpen(path ? path : "");
    uint8_t* d = sha256_file(fp);
    fclose(fp);
    if (!d)
        shahash_cannotOpen(path);
    const char* hex = sha256_toHex(d);
    free(d);
    return hex;
}

void shahash_cannotOpen(const char* path)
{
    fputs("!! ", stderr);
    fprintf(stderr, "Cannot open file \"%s\"\n", path);
    fflush(stderr);
    exit(1);
}
