// An allocation budget for tests of hostile input: while a Budget is alive, operator new throws
// std::bad_alloc once the bytes allocated through it (and not yet freed) would pass the limit, and
// the peak is recorded. Link allocbudget.cpp into the test program that uses it: it replaces the
// global operator new and delete of that program.
#pragma once
#include <cstddef>
#include <cstdint>

namespace testutil {

class AllocationBudget {
public:
    explicit AllocationBudget(uint64_t limitBytes);
    ~AllocationBudget();
    AllocationBudget(const AllocationBudget&) = delete;
    AllocationBudget& operator=(const AllocationBudget&) = delete;

    // The most bytes live at once above the level when the budget began.
    uint64_t Peak() const;
    // Whether an allocation was refused.
    bool Refused() const;
};

} // namespace testutil
