// Allocation failure on demand (tests/support/alloc_failure.cpp, built into the test programs
// that need it): from FailAllocations(true) to FailAllocations(false) every operator new of the
// process throws std::bad_alloc, so that the code under test meets it wherever it allocates.
#pragma once

namespace testutil {
void FailAllocations(bool on);
} // namespace testutil
