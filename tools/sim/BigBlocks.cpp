// vartok-sim's operator new and delete: a block of 4 MiB or more (the
// joints, beams and peaks of a big bridge, and the lists of its start) is a
// mapping of its own that starts on a 2 MiB boundary and asks the system for
// huge pages, so that filling it takes one page fault every 2 MiB instead of
// every 4 KiB (on a million beams those faults were a third of the start).
// The mapping ends where the block does: no memory is taken beyond it. Every
// other block comes from malloc as before.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

const size_t kHugePage = size_t(2) << 20;
const size_t kBigBlock = size_t(4) << 20;  // bytes from which a block is mapped
const size_t kHeader = 64;                 // bytes before the block: its mapping's length
const int kSlots = 256;                    // big blocks alive at once, at most

// The big blocks alive; a null slot is free.
std::atomic<void*> bigBlocks[kSlots];

size_t pageRounded(size_t bytes)
{
    const size_t page = 4096;
    return (bytes + page - 1) / page * page;
}

// A mapped block of size bytes, or null (then malloc serves it).
void* mapBigBlock(size_t size)
{
    if (size > (SIZE_MAX >> 2))
        return nullptr;
    const size_t length = pageRounded(size + kHeader);
    void* mapped = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                        -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    // Keep [start, start + length) with start on a huge page boundary.
    const uintptr_t at = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t start = (at + kHugePage - 1) & ~(kHugePage - 1);
    if (start > at)
        munmap(mapped, start - at);
    const uintptr_t tail = start + length;
    const uintptr_t mappedEnd = at + length + kHugePage;
    if (mappedEnd > tail)
        munmap(reinterpret_cast<void*>(tail), mappedEnd - tail);
    madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);  // a hint: failing is harmless

    void* block = reinterpret_cast<void*>(start + kHeader);
    for (int i = 0; i < kSlots; ++i) {
        void* empty = nullptr;
        if (bigBlocks[i].compare_exchange_strong(empty, block)) {
            *reinterpret_cast<size_t*>(start) = length;
            return block;
        }
    }
    munmap(reinterpret_cast<void*>(start), length);
    return nullptr;
}

// Unmaps block when it is a big block; false when malloc made it.
bool unmapBigBlock(void* block)
{
    if ((reinterpret_cast<uintptr_t>(block) & (kHugePage - 1)) != kHeader)
        return false;
    for (int i = 0; i < kSlots; ++i) {
        void* expected = block;
        if (bigBlocks[i].compare_exchange_strong(expected, nullptr)) {
            void* start = static_cast<char*>(block) - kHeader;
            munmap(start, *static_cast<size_t*>(start));
            return true;
        }
    }
    return false;
}

void* allocate(size_t size)
{
    if (size >= kBigBlock) {
        if (void* block = mapBigBlock(size))
            return block;
    }
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void release(void* p)
{
    if (p && !unmapBigBlock(p))
        std::free(p);
}

}  // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
