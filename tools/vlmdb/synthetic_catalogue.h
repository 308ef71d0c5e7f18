// A deterministic synthetic catalogue with the sizes of the real collection: the workload of
// the benchmarks.
#pragma once

#include <cstdint>

class TVmData;

// Fills the catalogue with songs 1 to count (at most MaxSongNumber): lyrics of 8 to 40 lines
// in Roman and native script, an English translation, a purport of 2 to 20 KB in about a third
// of the songs, header texts, 1 to 6 recordings, record numbers and dates. The same seed gives
// the same catalogue.
void FillSyntheticCatalogue(TVmData& catalogue, int count, std::uint64_t seed);
