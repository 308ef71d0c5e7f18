#include "platform/memory_pages.h"

#include <sys/mman.h>

#include <cstdint>

// The leak checker of the address sanitizer does not look into mapped memory for the heap
// blocks it refers to: there every block comes from the heap.
#if defined(__SANITIZE_ADDRESS__)

void* MapHugePageBlock(std::size_t) {
  return nullptr;
}

void UnmapPageBlock(void*, std::size_t) {}

#else

void* MapHugePageBlock(std::size_t size) {
  if (size == 0 || size % kHugePageSize != 0) return nullptr;
  // Mapped with a huge page to spare, then cut to the aligned part: the kernel backs only
  // aligned ranges with huge pages.
  const std::size_t mapped = size + kHugePageSize;
  void* area = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(area);
  const std::uintptr_t aligned = (start + kHugePageSize - 1) & ~(kHugePageSize - 1);
  if (aligned > start) ::munmap(area, aligned - start);
  const std::uintptr_t tail = start + mapped - (aligned + size);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  void* block = reinterpret_cast<void*>(aligned);
  // Without the advice the block still works, on small pages.
  ::madvise(block, size, MADV_HUGEPAGE);
  return block;
}

void UnmapPageBlock(void* block, std::size_t size) {
  if (block != nullptr) ::munmap(block, size);
}

#endif
