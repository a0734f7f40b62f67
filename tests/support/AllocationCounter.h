// Counts operator new calls on the calling thread between Start and Stop, for tests that check a
// hot path allocates nothing. The replaced operator new lives in one .cpp per test binary
// (tests/<folder>/AllocationCounter.cpp including support/AllocationCounter.inc); under AddressSanitizer it is not replaced and counts nothing.
#pragma once

namespace test_support {

bool AllocationCountingAvailable();
void StartCountingAllocations();
long StopCountingAllocations();

}  // namespace test_support
