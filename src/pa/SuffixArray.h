// The string algorithms of the repeated-sequence search, kept apart from the
// outliner that uses them: suffix array, LCP array, LCP-interval walk over a
// string of instruction ids.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace pa {

// Suffix array of s, whose last symbol is the unique smallest (0) and whose
// symbols all lie below alphabet.
std::vector<int32_t> suffixArray(const std::vector<uint32_t> &s,
                                 uint32_t alphabet);
// lcp[r]: length of the common prefix of the suffixes at ranks r and r + 1.
std::vector<int32_t> lcpArray(const std::vector<uint32_t> &s,
                              const std::vector<int32_t> &sa);
// Calls report(first, last, length) for every LCP interval of at least
// minLen: the ranks first..last share a prefix of that length.
void repeatedSeqsFromLCP(
    const std::vector<int32_t> &lcp, uint32_t minLen,
    const std::function<void(uint32_t, uint32_t, uint32_t)> &report);

} // namespace pa
