// Memory taken from the system in large blocks, for allocators that hand it out in pieces.
#pragma once

#include <cstddef>

// The size and alignment of a huge page, in which MapHugePageBlock counts.
inline constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

// A block of size bytes (a multiple of kHugePageSize) on its own pages, aligned to a huge page
// and advised to be backed by huge pages; none when the system refuses it. The memory reads as
// zeros; UnmapPageBlock gives it back.
void* MapHugePageBlock(std::size_t size);
// Gives back a block that MapHugePageBlock made, with the size it was made with.
void UnmapPageBlock(void* block, std::size_t size);
