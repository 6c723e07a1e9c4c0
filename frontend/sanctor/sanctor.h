// sanctor, the installation verifier: writes the manifest of SHA-256
// digests of an installation, and checks one, splitting the manifest into
// ranges of lines that parallel copies of itself check.
#pragma once

#include <cstdint>
#include <vector>

// One range of manifest lines (numbered from 0, both ends included; a last
// line equal to the number of lines reads to the end of the manifest).
struct SanctorRange {
    int64_t offset;  // byte offset of the first line
    uint32_t first;
    uint32_t last;
};

[[noreturn]] void sanctor_main(int argc, char** argv);
int generate_manifest(const char* manifest, const char* instdir);
int check_manifest(const char* manifest, const char* instdir);
int check_manifest_range(const char* manifest, const char* instdir, int64_t offset, uint32_t first, uint32_t last);
void sanctor_usage();
const char* sanctor_version();

// The number of copies for a manifest of `lines` lines: the --tasks= value
// when it is 1 or more, else four per processor lowered until each copy
// has more than 100 lines; never more than there are lines to share.
uint32_t sanctor_taskCount(uint32_t lines, int tasksOption, int cpus);
// The ranges of `tasks` copies over a manifest whose line k begins at
// offsets[k] (offsets has lines + 1 entries): every line in exactly one
// range, no range empty, for tasks below lines.
std::vector<SanctorRange> sanctor_ranges(const std::vector<int64_t>& offsets, uint32_t tasks);
