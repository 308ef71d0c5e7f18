#include "nodestore/node_arena.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

#include "platform/memory_pages.h"

namespace nodestore_detail {

namespace {

// Every piece begins with the block it lies in (none for a piece of the heap), so that any
// thread can free it without asking who made it. Nodes ask for no more than a pointer's
// alignment.
struct TBlock;
constexpr std::size_t kPieceHeader = sizeof(TBlock*);
constexpr std::size_t kPieceAlignment = alignof(TBlock*);

// A block counts its living pieces, plus one while its arena may still cut pieces from it; the
// one that takes the count to zero gives the block back.
struct TBlock {
  std::atomic<std::size_t> References{1};
  std::size_t Size = 0;
  bool Mapped = false;
};

// The first block is small, for the many small trees; each next one is twice as large, up to
// huge pages for the large ones.
constexpr std::size_t kFirstBlockSize = std::size_t{4} << 10;

std::size_t RoundUp(std::size_t size, std::size_t unit) {
  return (size + unit - 1) / unit * unit;
}

std::size_t BlockHeaderSize() {
  return RoundUp(sizeof(TBlock), kPieceAlignment);
}

TBlock* MakeBlock(std::size_t size) {
  void* memory = size >= kHugePageSize ? MapHugePageBlock(size) : nullptr;
  const bool mapped = memory != nullptr;
  if (!mapped) memory = ::operator new(size);
  auto* block = new (memory) TBlock;
  block->Size = size;
  block->Mapped = mapped;
  return block;
}

void Release(TBlock* block) noexcept {
  if (block->References.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  const std::size_t size = block->Size;
  const bool mapped = block->Mapped;
  block->~TBlock();
  if (mapped)
    UnmapPageBlock(block, size);
  else
    ::operator delete(block);
}

thread_local TNodeArena* t_arena = nullptr;

}  // namespace

class TNodeArena {
 public:
  TNodeArena() = default;
  ~TNodeArena() {
    if (m_block != nullptr) Release(m_block);
  }
  TNodeArena(const TNodeArena&) = delete;
  TNodeArena& operator=(const TNodeArena&) = delete;

  void* Allocate(std::size_t size) {
    const std::size_t piece = RoundUp(kPieceHeader + size, kPieceAlignment);
    if (m_block == nullptr || piece > static_cast<std::size_t>(m_end - m_next)) {
      // A piece as large as a quarter of the next block gets a block of its own, so that the
      // room left in the current one is not lost.
      if (piece >= m_nextSize / 4) return SinglePiece(piece);
      NextBlock(piece);
    }
    char* start = m_next;
    m_next += piece;
    m_block->References.fetch_add(1, std::memory_order_relaxed);
    *reinterpret_cast<TBlock**>(start) = m_block;
    return start + kPieceHeader;
  }

 private:
  // The block's one reference is the piece's: it goes back with the piece.
  static void* SinglePiece(std::size_t piece) {
    std::size_t size = BlockHeaderSize() + piece;
    if (size >= kHugePageSize) size = RoundUp(size, kHugePageSize);
    TBlock* block = MakeBlock(size);
    char* start = reinterpret_cast<char*>(block) + BlockHeaderSize();
    *reinterpret_cast<TBlock**>(start) = block;
    return start + kPieceHeader;
  }

  void NextBlock(std::size_t piece) {
    std::size_t size = std::max(m_nextSize, BlockHeaderSize() + piece);
    if (size >= kHugePageSize) size = RoundUp(size, kHugePageSize);
    TBlock* block = MakeBlock(size);
    if (m_block != nullptr) Release(m_block);
    m_block = block;
    m_next = reinterpret_cast<char*>(block) + BlockHeaderSize();
    m_end = reinterpret_cast<char*>(block) + size;
    m_nextSize = std::min(2 * m_nextSize, kHugePageSize);
  }

  TBlock* m_block = nullptr;
  char* m_next = nullptr;
  char* m_end = nullptr;
  std::size_t m_nextSize = kFirstBlockSize;
};

TNodeArenaScope::TNodeArenaScope() {
  if (t_arena != nullptr) return;
  m_arena = std::make_unique<TNodeArena>();
  t_arena = m_arena.get();
}

TNodeArenaScope::~TNodeArenaScope() {
  if (m_arena != nullptr) t_arena = nullptr;
}

void* AllocateNode(std::size_t size) {
  if (t_arena != nullptr) return t_arena->Allocate(size);
  void* memory = ::operator new(kPieceHeader + size);
  *static_cast<TBlock**>(memory) = nullptr;
  return static_cast<char*>(memory) + kPieceHeader;
}

void FreeNode(void* node) noexcept {
  if (node == nullptr) return;
  void* start = static_cast<char*>(node) - kPieceHeader;
  TBlock* block = *static_cast<TBlock**>(start);
  if (block == nullptr)
    ::operator delete(start);
  else
    Release(block);
}

}  // namespace nodestore_detail
