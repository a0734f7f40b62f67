// Counts every plain operator new of this test binary, so a test can check that a hot path
// allocates nothing. The counter only ever grows; tests read it just around the call under test.
#pragma once

long AllocationCount();
