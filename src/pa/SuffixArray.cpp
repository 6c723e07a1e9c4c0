// The string algorithms of the repeated-sequence search: the suffix array by
// induced sorting (SA-IS), the LCP array (Kasai) and the walk over the LCP
// intervals, which reports every group of equal substrings once.
#include "pa/SuffixArray.h"

#include <algorithm>
#include <map>

#include "pa/PAException.h"

namespace pa {

namespace {

// Finds repeated substrings in three steps, each fed by the one before: suffixArray ranks the
// suffixes, lcpArray measures what neighbouring ranks share, and repeatedSeqsFromLCP scans those
// lengths for runs. The sorter places a few key suffixes in buckets by first symbol, induces the
// rest from them, and recurses on a shorter string when the key substrings are not all distinct.
// The unique smallest last symbol is a precondition of the sort.
void getBuckets(const int32_t *s, int32_t n, int32_t k,
                std::vector<int32_t> &bkt, bool ends) {
  std::fill(bkt.begin(), bkt.end(), 0);
  for (int32_t i = 0; i < n; ++i)
    ++bkt[s[i]];
  int32_t sum = 0;
  for (int32_t c = 0; c < k; ++c) {
    sum += bkt[c];
    // With ends set, the entry is one past the bucket's last slot, so users decrement before
    // storing; otherwise it is the first slot and they increment afterwards. Counts 1, 3, 2 give
    // ends 1, 4, 6 and starts 0, 1, 4.
    bkt[c] = ends ? sum : sum - bkt[c];
  }
}

// s[n-1] is the unique smallest symbol; symbols lie in [0, k).
void sais(const int32_t *s, int32_t *sa, int32_t n, int32_t k) {
  if (n == 1) {
    sa[0] = 0;
    return;
  }
  std::vector<bool> stype(n);
  stype[n - 1] = true;
  // Runs right to left because equal neighbours inherit the type of the suffix to their right.
  for (int32_t i = n - 2; i >= 0; --i)
    stype[i] = s[i] < s[i + 1] || (s[i] == s[i + 1] && stype[i + 1]);
  auto isLMS = [&](int32_t i) { return i > 0 && stype[i] && !stype[i - 1]; };
  std::vector<int32_t> bkt(k);

  // The forward pass fills L-type suffixes from the bucket starts, and the backward pass then
  // places S-types from the ends. Empty slots hold -1 and are skipped by the sa[i] > 0 test.
  auto induce = [&]() {
    getBuckets(s, n, k, bkt, false);
    for (int32_t i = 0; i < n; ++i) {
      int32_t j = sa[i] - 1;
      if (sa[i] > 0 && !stype[j])
        sa[bkt[s[j]]++] = j;
    }
    getBuckets(s, n, k, bkt, true);
    for (int32_t i = n - 1; i >= 0; --i) {
      int32_t j = sa[i] - 1;
      if (sa[i] > 0 && stype[j])
        sa[--bkt[s[j]]] = j;
    }
  };

  // Sort the LMS substrings.
  getBuckets(s, n, k, bkt, true);
  std::fill(sa, sa + n, -1);
  for (int32_t i = 1; i < n; ++i)
    if (isLMS(i))
      sa[--bkt[s[i]]] = i;
  induce();

  // Name them.
  int32_t n1 = 0;
  for (int32_t i = 0; i < n; ++i)
    if (isLMS(sa[i]))
      sa[n1++] = sa[i];
  std::fill(sa + n1, sa + n, -1);
  int32_t name = 0, prev = -1;
  for (int32_t i = 0; i < n1; ++i) {
    int32_t pos = sa[i];
    bool diff = false;
    for (int32_t d = 0; d < n; ++d) {
      if (prev == -1 || pos + d >= n || prev + d >= n ||
          s[pos + d] != s[prev + d] || stype[pos + d] != stype[prev + d]) {
        diff = true;
        break;
      }
      if (d > 0 && (isLMS(pos + d) || isLMS(prev + d)))
        break;
    }
    if (diff) {
      ++name;
      prev = pos;
    }
    // LMS positions are never adjacent, so pos / 2 is distinct for each. The names thus land in
    // text order and can be collected by skipping the -1 slots.
    sa[n1 + pos / 2] = name - 1;
  }
  std::vector<int32_t> s1;
  s1.reserve(n1);
  for (int32_t i = n1; i < n; ++i)
    if (sa[i] >= 0)
      s1.push_back(sa[i]);

  // Order of the LMS suffixes.
  std::vector<int32_t> sa1(n1);
  // Fewer names than LMS suffixes means that some substrings tie, and only sorting the string of
  // names settles them. Otherwise each name is already a rank.
  if (name < n1)
    sais(s1.data(), sa1.data(), n1, name);
  else
    for (int32_t i = 0; i < n1; ++i)
      sa1[s1[i]] = i;

  // Induce the final order from the sorted LMS suffixes.
  for (int32_t i = 1, j = 0; i < n; ++i)
    if (isLMS(i))
      s1[j++] = i;
  for (int32_t i = 0; i < n1; ++i)
    sa1[i] = s1[sa1[i]];
  std::fill(sa, sa + n, -1);
  getBuckets(s, n, k, bkt, true);
  // Goes from the largest down, since buckets fill from their ends; this keeps the sorted order
  // inside each bucket.
  for (int32_t i = n1 - 1; i >= 0; --i) {
    int32_t j = sa1[i];
    sa[--bkt[s[j]]] = j;
  }
  induce();
}

} // namespace

std::vector<int32_t> suffixArray(const std::vector<uint32_t> &s,
                                 uint32_t alphabet) {
  std::vector<int32_t> text(s.begin(), s.end());
  std::vector<int32_t> sa(s.size());
  if (!s.empty())
    sais(text.data(), sa.data(), static_cast<int32_t>(s.size()),
         static_cast<int32_t>(alphabet));
  return sa;
}

std::vector<int32_t> lcpArray(const std::vector<uint32_t> &s,
                              const std::vector<int32_t> &sa) {
  std::size_t n = s.size();
  std::vector<int32_t> rank(n), lcp(n, 0);
  for (std::size_t r = 0; r < n; ++r)
    rank[static_cast<std::size_t>(sa[r])] = static_cast<int32_t>(r);
  std::size_t h = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t r = static_cast<std::size_t>(rank[i]);
    if (r + 1 == n) {
      h = 0;
      continue;
    }
    std::size_t j = static_cast<std::size_t>(sa[r + 1]);
    while (i + h < n && j + h < n && s[i + h] == s[j + h])
      ++h;
    lcp[r] = static_cast<int32_t>(h);
    // The suffix at i + 1 shares at least h - 1 symbols with its successor, so the comparison
    // resumes there and the total work stays linear.
    if (h > 0)
      --h;
  }
  return lcp;
}

void repeatedSeqsFromLCP(
    const std::vector<int32_t> &lcp, uint32_t minLen,
    const std::function<void(uint32_t, uint32_t, uint32_t)> &report) {
  std::map<uint32_t, uint32_t> ranges;
  for (uint32_t r = 0; r < lcp.size(); ++r) {
    uint32_t L = static_cast<uint32_t>(lcp[r]);
    if (L >= minLen) {
      uint32_t start = r;
      // The map acts as a stack of open intervals, keyed by length with the longest last. A
      // shorter L closes the longer ones and inherits the earliest start, as those ranks share L
      // symbols too.
      while (!ranges.empty() && std::prev(ranges.end())->first > L) {
        auto top = std::prev(ranges.end());
        report(top->second, r, top->first);
        start = top->second;
        ranges.erase(top);
      }
      if (ranges.empty() || std::prev(ranges.end())->first != L)
        ranges.emplace(L, start);
    } else {
      // For lcp 0, 1, 3, 0 and minLen 1, rank 3 reports (1, 3, 1) and then (2, 3, 3).
      for (const auto &[len, first] : ranges)
        report(first, r, len);
      ranges.clear();
    }
  }
  // Intervals close only on a value below minLen, so the last entry must be one. lcpArray ends
  // with 0, which suffices for minLen of 1 or more.
  if (!ranges.empty())
    PA_THROW("ranges not empty");
}

} // namespace pa
