#include "backup/sha256_x86.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define OMBREVO_SHA_X86 1
#endif

namespace ombrevo::backup::x86 {

#ifdef OMBREVO_SHA_X86

namespace {

alignas(16) constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

}  // namespace

bool sha_extensions_available() {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid(1, eax, ebx, ecx, edx);
  bool ssse3 = (ecx & (1u << 9)) != 0;
  bool sse41 = (ecx & (1u << 19)) != 0;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  bool sha = (ebx & (1u << 29)) != 0;
  return ssse3 && sse41 && sha;
}

// The target attribute keeps these instructions to this one function: the rest of the program
// runs on any x86-64 processor.
__attribute__((target("sha,ssse3,sse4.1"))) void sha256_blocks(std::uint32_t state[8],
                                                               const unsigned char* blocks,
                                                               std::size_t count) {
  // SHA256RNDS2 works on the words as {A,B,E,F} and {C,D,G,H}, highest lane first. Below,
  // a name with underscores lists the lanes from the lowest.
  __m128i b_a_d_c =
      _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
  __m128i h_g_f_e =
      _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
  __m128i abef = _mm_alignr_epi8(b_a_d_c, h_g_f_e, 8);
  __m128i cdgh = _mm_blend_epi16(h_g_f_e, b_a_d_c, 0xF0);
  // The message is big-endian words.
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);

  for (; count > 0; --count, blocks += 64) {
    const __m128i abef_before = abef;
    const __m128i cdgh_before = cdgh;
    // w[i % 4] holds the message words 4i..4i+3 of the schedule.
    __m128i w[4];
    for (int i = 0; i < 4; ++i) {
      w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)),
                              byte_swap);
    }
#pragma GCC unroll 16
    for (int group = 0; group < 16; ++group) {
      if (group >= 4) {
        // W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16], four at a time.
        __m128i oldest = w[group % 4];
        __m128i next = w[(group + 1) % 4];
        __m128i before_last = w[(group + 2) % 4];
        __m128i last = w[(group + 3) % 4];
        __m128i sum = _mm_sha256msg1_epu32(oldest, next);
        sum = _mm_add_epi32(sum, _mm_alignr_epi8(last, before_last, 4));
        w[group % 4] = _mm_sha256msg2_epu32(sum, last);
      }
      __m128i schedule = _mm_add_epi32(
          w[group % 4], _mm_load_si128(reinterpret_cast<const __m128i*>(kRoundConstants) + group));
      // Two rounds, then two more with the upper words; {A,B,E,F} before becomes {C,D,G,H}.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, schedule);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(schedule, 0x0E));
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }

  __m128i a_b_e_f = _mm_shuffle_epi32(abef, 0x1B);
  __m128i g_h_c_d = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(a_b_e_f, g_h_c_d, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(g_h_c_d, a_b_e_f, 8));
}

#else

bool sha_extensions_available() { return false; }

void sha256_blocks(std::uint32_t*, const unsigned char*, std::size_t) {}

#endif

}  // namespace ombrevo::backup::x86
