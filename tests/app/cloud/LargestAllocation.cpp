/*
 * Replaces the global operator new and delete with versions over malloc and free that note the
 * largest request made while a watch is open. Opening a watch resets the figure, and closing any
 * watch stops the noting, so use one at a time per thread and read it on the thread it measures.
 */
#include "LargestAllocation.h"

#include <cstdlib>
#include <new>

namespace {

// Per thread, so the in-process fake service's own buffers (on its threads) do not count.
thread_local bool watching = false;
thread_local std::size_t largestSeen = 0;

void* allocate(std::size_t size) {
    if (watching && size > largestSeen) largestSeen = size;
    // malloc(0) may return null, which would be mistaken for running out of memory.
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace brimlark::testing {

LargestAllocationWatch::LargestAllocationWatch() {
    largestSeen = 0;
    watching = true;
}
LargestAllocationWatch::~LargestAllocationWatch() { watching = false; }
std::size_t LargestAllocationWatch::largest() const { return largestSeen; }

} // namespace brimlark::testing
