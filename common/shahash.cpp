// SHA-1 and SHA-256: big-endian message schedule, padding with 0x80, zeros
// and the 64-bit big-endian bit length; digests written big-endian. The
// blocks go through the processor's SHA instructions where it has them
// (chosen at start), else through an unrolled portable form.
#include "shahash.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "alloc.h"
#include "strcache.h"

namespace {

constexpr size_t kFilePiece = 16384;

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t load32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void store32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// ------------------------------------------------------------------
// Portable forms. The message schedule is kept in a 16-word ring and the
// rounds are unrolled with the working variables renamed instead of moved,
// so a compiler keeps everything in registers.

#define SHA1_W(t) (w[(t)&15] = rotl(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t)&15], 1))
#define SHA1_R(a, b, c, d, e, f, k, x)                                                                                 \
    do {                                                                                                               \
        e += rotl(a, 5) + (f) + (k) + (x);                                                                             \
        b = rotl(b, 30);                                                                                               \
    } while (0)
#define SHA1_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_F2(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_F3(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))

void sha1_blocksPortable(uint32_t* st, const uint8_t* p, size_t blocks) {
    constexpr uint32_t k1 = 0x5a827999, k2 = 0x6ed9eba1, k3 = 0x8f1bbcdc, k4 = 0xca62c1d6;
    for (; blocks > 0; blocks--, p += 64) {
        uint32_t w[16];
        for (int t = 0; t < 16; t++) w[t] = load32(p + 4 * t);
        uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4];
        // Five rounds per line: after five the variables are back in place.
#define SHA1_FIVE(F, k, X0, X1, X2, X3, X4)                                                                            \
    SHA1_R(a, b, c, d, e, F(b, c, d), k, X0);                                                                          \
    SHA1_R(e, a, b, c, d, F(a, b, c), k, X1);                                                                          \
    SHA1_R(d, e, a, b, c, F(e, a, b), k, X2);                                                                          \
    SHA1_R(c, d, e, a, b, F(d, e, a), k, X3);                                                                          \
    SHA1_R(b, c, d, e, a, F(c, d, e), k, X4)
        SHA1_FIVE(SHA1_F1, k1, w[0], w[1], w[2], w[3], w[4]);
        SHA1_FIVE(SHA1_F1, k1, w[5], w[6], w[7], w[8], w[9]);
        SHA1_FIVE(SHA1_F1, k1, w[10], w[11], w[12], w[13], w[14]);
        SHA1_FIVE(SHA1_F1, k1, w[15], SHA1_W(16), SHA1_W(17), SHA1_W(18), SHA1_W(19));
        SHA1_FIVE(SHA1_F2, k2, SHA1_W(20), SHA1_W(21), SHA1_W(22), SHA1_W(23), SHA1_W(24));
        SHA1_FIVE(SHA1_F2, k2, SHA1_W(25), SHA1_W(26), SHA1_W(27), SHA1_W(28), SHA1_W(29));
        SHA1_FIVE(SHA1_F2, k2, SHA1_W(30), SHA1_W(31), SHA1_W(32), SHA1_W(33), SHA1_W(34));
        SHA1_FIVE(SHA1_F2, k2, SHA1_W(35), SHA1_W(36), SHA1_W(37), SHA1_W(38), SHA1_W(39));
        SHA1_FIVE(SHA1_F3, k3, SHA1_W(40), SHA1_W(41), SHA1_W(42), SHA1_W(43), SHA1_W(44));
        SHA1_FIVE(SHA1_F3, k3, SHA1_W(45), SHA1_W(46), SHA1_W(47), SHA1_W(48), SHA1_W(49));
        SHA1_FIVE(SHA1_F3, k3, SHA1_W(50), SHA1_W(51), SHA1_W(52), SHA1_W(53), SHA1_W(54));
        SHA1_FIVE(SHA1_F3, k3, SHA1_W(55), SHA1_W(56), SHA1_W(57), SHA1_W(58), SHA1_W(59));
        SHA1_FIVE(SHA1_F2, k4, SHA1_W(60), SHA1_W(61), SHA1_W(62), SHA1_W(63), SHA1_W(64));
        SHA1_FIVE(SHA1_F2, k4, SHA1_W(65), SHA1_W(66), SHA1_W(67), SHA1_W(68), SHA1_W(69));
        SHA1_FIVE(SHA1_F2, k4, SHA1_W(70), SHA1_W(71), SHA1_W(72), SHA1_W(73), SHA1_W(74));
        SHA1_FIVE(SHA1_F2, k4, SHA1_W(75), SHA1_W(76), SHA1_W(77), SHA1_W(78), SHA1_W(79));
#undef SHA1_FIVE
        st[0] += a;
        st[1] += b;
        st[2] += c;
        st[3] += d;
        st[4] += e;
    }
}

#undef SHA1_W
#undef SHA1_R
#undef SHA1_F1
#undef SHA1_F2
#undef SHA1_F3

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

inline uint32_t sig0(uint32_t x) { return rotr(x, 7) ^ rotr(x, 18) ^ (x >> 3); }
inline uint32_t sig1(uint32_t x) { return rotr(x, 17) ^ rotr(x, 19) ^ (x >> 10); }

// One round; the caller renames the eight variables instead of moving them.
#define SHA256_R(a, b, c, d, e, f, g, h, kw)                                                                           \
    do {                                                                                                               \
        uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + (g ^ (e & (f ^ g))) + (kw);                       \
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) | (c & (a | b)));                            \
        d += t1;                                                                                                       \
        h = t1 + t2;                                                                                                   \
    } while (0)

// The schedule word of round t (t a constant, so the ring index folds):
// the first sixteen are the block's words, later ones are made in place.
#define SHA256_X(t)                                                                                                    \
    ((t) < 16 ? w[(t)&15] : (w[(t)&15] += sig1(w[((t) + 14) & 15]) + w[((t) + 9) & 15] + sig0(w[((t) + 1) & 15])))
#define SHA256_8(t)                                                                                                    \
    SHA256_R(a, b, c, d, e, f, g, h, kSha256K[(t)] + SHA256_X(t));                                                     \
    SHA256_R(h, a, b, c, d, e, f, g, kSha256K[(t) + 1] + SHA256_X((t) + 1));                                           \
    SHA256_R(g, h, a, b, c, d, e, f, kSha256K[(t) + 2] + SHA256_X((t) + 2));                                           \
    SHA256_R(f, g, h, a, b, c, d, e, kSha256K[(t) + 3] + SHA256_X((t) + 3));                                           \
    SHA256_R(e, f, g, h, a, b, c, d, kSha256K[(t) + 4] + SHA256_X((t) + 4));                                           \
    SHA256_R(d, e, f, g, h, a, b, c, kSha256K[(t) + 5] + SHA256_X((t) + 5));                                           \
    SHA256_R(c, d, e, f, g, h, a, b, kSha256K[(t) + 6] + SHA256_X((t) + 6));                                           \
    SHA256_R(b, c, d, e, f, g, h, a, kSha256K[(t) + 7] + SHA256_X((t) + 7))

void sha256_blocksPortable(uint32_t* st, const uint8_t* p, size_t blocks) {
    for (; blocks > 0; blocks--, p += 64) {
        uint32_t w[16];
        for (int t = 0; t < 16; t++) w[t] = load32(p + 4 * t);
        uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
        uint32_t e = st[4], f = st[5], g = st[6], h = st[7];
        SHA256_8(0);
        SHA256_8(8);
        SHA256_8(16);
        SHA256_8(24);
        SHA256_8(32);
        SHA256_8(40);
        SHA256_8(48);
        SHA256_8(56);
        st[0] += a;
        st[1] += b;
        st[2] += c;
        st[3] += d;
        st[4] += e;
        st[5] += f;
        st[6] += g;
        st[7] += h;
    }
}

#undef SHA256_8
#undef SHA256_X
#undef SHA256_R

// ------------------------------------------------------------------
// The processor's SHA instructions (x86-64). Each function is compiled for
// them alone and is only called after the processor said it has them.

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SHAHASH_X86 1

#define SHAHASH_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// Four rounds of group G (rounds 4G..4G+3) with the schedule words kept in
// m[0..3]; the schedule of later groups is computed alongside.
template <int G>
SHAHASH_TARGET inline __attribute__((always_inline)) void sha256_group(__m128i& s0, __m128i& s1, __m128i* m) {
    __m128i& cur = m[G & 3];
    __m128i msg = _mm_add_epi32(cur, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha256K + 4 * G)));
    s1 = _mm_sha256rnds2_epu32(s1, s0, msg);
    if constexpr (G >= 3 && G <= 14) {
        __m128i& next = m[(G + 1) & 3];
        next = _mm_add_epi32(next, _mm_alignr_epi8(cur, m[(G + 3) & 3], 4));
        next = _mm_sha256msg2_epu32(next, cur);
    }
    s0 = _mm_sha256rnds2_epu32(s0, s1, _mm_shuffle_epi32(msg, 0x0E));
    if constexpr (G >= 1 && G <= 12) {
        __m128i& prev = m[(G + 3) & 3];
        prev = _mm_sha256msg1_epu32(prev, cur);
    }
}

template <size_t... G>
SHAHASH_TARGET inline __attribute__((always_inline)) void sha256_groups(__m128i& s0, __m128i& s1, __m128i* m,
                                                                        std::index_sequence<G...>) {
    (sha256_group<int(G)>(s0, s1, m), ...);
}

SHAHASH_TARGET void sha256_blocksSha(uint32_t* st, const uint8_t* p, size_t blocks) {
    const __m128i order = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // The instructions keep the state as ABEF and CDGH.
    __m128i t = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(st)), 0xB1);
    __m128i s1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(st + 4)), 0x1B);
    __m128i s0 = _mm_alignr_epi8(t, s1, 8);
    s1 = _mm_blend_epi16(s1, t, 0xF0);
    for (; blocks > 0; blocks--, p += 64) {
        const __m128i save0 = s0, save1 = s1;
        __m128i m[4];
        for (int i = 0; i < 4; i++)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), order);
        sha256_groups(s0, s1, m, std::make_index_sequence<16>());
        s0 = _mm_add_epi32(s0, save0);
        s1 = _mm_add_epi32(s1, save1);
    }
    t = _mm_shuffle_epi32(s0, 0x1B);
    s1 = _mm_shuffle_epi32(s1, 0xB1);
    s0 = _mm_blend_epi16(t, s1, 0xF0);
    s1 = _mm_alignr_epi8(s1, t, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(st), s0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(st + 4), s1);
}

// Four rounds of group G with e[G & 1] carrying E into them.
template <int G>
SHAHASH_TARGET inline __attribute__((always_inline)) void sha1_group(__m128i& abcd, __m128i* e, __m128i* m) {
    __m128i& cur = m[G & 3];
    if constexpr (G == 0)
        e[0] = _mm_add_epi32(e[0], cur);
    else
        e[G & 1] = _mm_sha1nexte_epu32(e[G & 1], cur);
    e[(G + 1) & 1] = abcd;
    if constexpr (G >= 3 && G <= 18) m[(G + 1) & 3] = _mm_sha1msg2_epu32(m[(G + 1) & 3], cur);
    abcd = _mm_sha1rnds4_epu32(abcd, e[G & 1], G / 5);
    if constexpr (G >= 1 && G <= 16) m[(G + 3) & 3] = _mm_sha1msg1_epu32(m[(G + 3) & 3], cur);
    if constexpr (G >= 2 && G <= 17) m[(G + 2) & 3] = _mm_xor_si128(m[(G + 2) & 3], cur);
}

template <size_t... G>
SHAHASH_TARGET inline __attribute__((always_inline)) void sha1_groups(__m128i& abcd, __m128i* e, __m128i* m,
                                                                      std::index_sequence<G...>) {
    (sha1_group<int(G)>(abcd, e, m), ...);
}

SHAHASH_TARGET void sha1_blocksSha(uint32_t* st, const uint8_t* p, size_t blocks) {
    const __m128i order = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(st)), 0x1B);
    __m128i e0 = _mm_set_epi32(int(st[4]), 0, 0, 0);
    for (; blocks > 0; blocks--, p += 64) {
        const __m128i saveAbcd = abcd, saveE = e0;
        __m128i m[4];
        for (int i = 0; i < 4; i++)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), order);
        __m128i e[2] = {e0, _mm_setzero_si128()};
        sha1_groups(abcd, e, m, std::make_index_sequence<20>());
        e0 = _mm_sha1nexte_epu32(e[0], saveE);
        abcd = _mm_add_epi32(abcd, saveAbcd);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(st), _mm_shuffle_epi32(abcd, 0x1B));
    st[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

#undef SHAHASH_TARGET

bool processorHasSha() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return ssse3 && sse41 && (b & (1u << 29));
}
#else
bool processorHasSha() { return false; }
#endif

using BlockFn = void (*)(uint32_t*, const uint8_t*, size_t);

// Which block functions the digests use, chosen once from what the
// processor offers; tests may force the portable form.
struct ShaHashState {
    bool hasSha;     // the processor has the SHA instructions
    bool useSha;     // they are in use
    BlockFn sha1;    // SHA-1 blocks
    BlockFn sha256;  // SHA-256 blocks
};

ShaHashState choose(bool wantSha) {
    ShaHashState s{processorHasSha(), false, sha1_blocksPortable, sha256_blocksPortable};
#ifdef SHAHASH_X86
    if (s.hasSha && wantSha) {
        s.useSha = true;
        s.sha1 = sha1_blocksSha;
        s.sha256 = sha256_blocksSha;
    }
#endif
    (void)wantSha;
    return s;
}

ShaHashState g_sha = choose(true);

void sha1_block(Sha1Ctx* c, const uint8_t* b, size_t blocks) { g_sha.sha1(c->state, b, blocks); }
void sha256_block(Sha256Ctx* c, const uint8_t* b, size_t blocks) { g_sha.sha256(c->state, b, blocks); }

// The shared block buffering of both algorithms.
template <class Ctx, void (*Block)(Ctx*, const uint8_t*, size_t)> void update(Ctx* c, const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    c->bitLength += static_cast<uint64_t>(n) * 8;
    while (n > 0) {
        if (c->count == 0 && n >= 64) {
            // whole blocks straight from the caller's data, all in one call
            size_t blocks = n / 64;
            Block(c, p, blocks);
            p += 64 * blocks;
            n -= 64 * blocks;
            continue;
        }
        size_t take = 64 - c->count;
        if (take > n) take = n;
        memcpy(c->block + c->count, p, take);
        c->count += static_cast<uint32_t>(take);
        p += take;
        n -= take;
        if (c->count == 64) {
            Block(c, c->block, 1);
            c->count = 0;
        }
    }
}

template <class Ctx, void (*Block)(Ctx*, const uint8_t*, size_t)> void pad(Ctx* c) {
    uint64_t bits = c->bitLength;
    c->block[c->count++] = 0x80;
    if (c->count > 56) {
        memset(c->block + c->count, 0, 64 - c->count);
        Block(c, c->block, 1);
        c->count = 0;
    }
    memset(c->block + c->count, 0, 56 - c->count);
    for (int i = 0; i < 8; i++) c->block[56 + i] = uint8_t(bits >> (56 - 8 * i));
    Block(c, c->block, 1);
    c->count = 0;
}

template <class Ctx, void (*Init)(Ctx*), void (*Update)(Ctx*, const void*, size_t), void (*Final)(Ctx*, uint8_t*),
          size_t Size>
uint8_t* digestFile(FILE* fp) {
    if (!fp) return nullptr;
    Ctx ctx;
    Init(&ctx);
    int fd = fileno(fp);
    uint8_t piece[kFilePiece];
    for (;;) {
        ssize_t n = read(fd, piece, sizeof piece);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return nullptr;
        }
        Update(&ctx, piece, static_cast<size_t>(n));
    }
    auto* out = static_cast<uint8_t*>(checked_calloc(Size));
    Final(&ctx, out);
    return out;
}

const char* toHex(const uint8_t* d, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    if (!d) return nullptr;
    char text[2 * SHA256_DIGEST_SIZE + 1];
    for (size_t i = 0; i < n; i++) {
        text[2 * i] = kDigits[d[i] >> 4];
        text[2 * i + 1] = kDigits[d[i] & 15];
    }
    text[2 * n] = '\0';
    return cache_string(text);
}

}  // namespace

void sha1_init(Sha1Ctx* c) {
    memset(c, 0, sizeof *c);
    c->state[0] = 0x67452301;
    c->state[1] = 0xefcdab89;
    c->state[2] = 0x98badcfe;
    c->state[3] = 0x10325476;
    c->state[4] = 0xc3d2e1f0;
}

bool shahash_hasShaInstructions() { return g_sha.hasSha; }

bool shahash_usingShaInstructions() { return g_sha.useSha; }

void shahash_reset(bool allowSha) { g_sha = choose(allowSha); }

void sha1_update(Sha1Ctx* c, const void* data, size_t n) { update<Sha1Ctx, sha1_block>(c, data, n); }

void sha1_final(Sha1Ctx* c, uint8_t out[SHA1_DIGEST_SIZE]) {
    pad<Sha1Ctx, sha1_block>(c);
    for (int i = 0; i < 5; i++) store32(out + 4 * i, c->state[i]);
}

void sha256_init(Sha256Ctx* c) {
    static constexpr uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    memset(c, 0, sizeof *c);
    memcpy(c->state, kInit, sizeof kInit);
}

void sha256_update(Sha256Ctx* c, const void* data, size_t n) { update<Sha256Ctx, sha256_block>(c, data, n); }

void sha256_final(Sha256Ctx* c, uint8_t out[SHA256_DIGEST_SIZE]) {
    pad<Sha256Ctx, sha256_block>(c);
    for (int i = 0; i < 8; i++) store32(out + 4 * i, c->state[i]);
}

uint8_t* sha1_file(FILE* fp) { return digestFile<Sha1Ctx, sha1_init, sha1_update, sha1_final, SHA1_DIGEST_SIZE>(fp); }

uint8_t* sha256_file(FILE* fp) {
    return digestFile<Sha256Ctx, sha256_init, sha256_update, sha256_final, SHA256_DIGEST_SIZE>(fp);
}

const char* sha1_toHex(const uint8_t* digest) { return toHex(digest, SHA1_DIGEST_SIZE); }
const char* sha256_toHex(const uint8_t* digest) { return toHex(digest, SHA256_DIGEST_SIZE); }

const char* sha256_pathHex(const char* path) {
    FILE* fp = path ? fopen(path, "rb") : nullptr;
    if (!fp) shahash_cannotOpen(path ? path : "");
    uint8_t* d = sha256_file(fp);
    fclose(fp);
    if (!d) shahash_cannotOpen(path);
    const char* hex = sha256_toHex(d);
    free(d);
    return hex;
}

void shahash_cannotOpen(const char* path) {
    fputs("!! ", stderr);
    fprintf(stderr, "Cannot open file \"%s\"\n", path);
    fflush(stderr);
    exit(1);
}
