#pragma once
// Counts the heap allocations (operator new) of each thread, for the tests
// that check that a step of the download allocates nothing. A test program
// that lists AllocationCounter.cpp among its sources has its operator new and
// delete replaced (by malloc and free, with a count): it is therefore never part
// of a library that other tests link.
#include <cstdint>

namespace servicetest {

// The allocations that the calling thread has made so far.
uint64_t allocationsOfThisThread();

}  // namespace servicetest
