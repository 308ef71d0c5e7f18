// The memory of the nodes and texts that a parse makes: pieces of large blocks instead of one
// heap allocation each, the large blocks on huge pages. A block is given back when its last node is
// freed and the parse that filled it has ended, so a node may leave the tree it was read into,
// join another and outlive both.
#pragma once

#include <cstddef>
#include <memory>

namespace nodestore_detail {

class TNodeArena;

// While it lives, the nodes made on this thread come from blocks of its own. Made inside another
// on the same thread, it changes nothing: a nested parse fills the blocks of the outer one.
class TNodeArenaScope {
 public:
  TNodeArenaScope();
  ~TNodeArenaScope();
  TNodeArenaScope(const TNodeArenaScope&) = delete;
  TNodeArenaScope& operator=(const TNodeArenaScope&) = delete;

 private:
  std::unique_ptr<TNodeArena> m_arena;  // none for a nested scope
};

// Memory for a node or a node's text of the size: from the thread's arena while a scope lives,
// else from the heap. Throws std::bad_alloc as operator new does.
void* AllocateNode(std::size_t size);
// Frees what AllocateNode gave, from any thread.
void FreeNode(void* node) noexcept;

}  // namespace nodestore_detail
