// This binary's replaced operator new, shared with the other test binaries that count allocations.
#include "support/AllocationCounter.inc"
