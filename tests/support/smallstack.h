// Runs a piece of work on a thread with a small stack (1 MiB, the usual size of a host's main
// thread), so that a test fails by a crash when the work recurses on the depth of its input.
#pragma once
#include <windows.h>

#include <functional>

namespace testutil {

// True when the work ran to its end on a thread with stackBytes of stack.
inline bool RunWithStack(size_t stackBytes, const std::function<void()>& work) {
    struct Call {
        const std::function<void()>* work;
        bool done = false;
    } call{&work};
    HANDLE thread = CreateThread(
        nullptr, stackBytes,
        [](void* p) -> DWORD {
            auto* c = static_cast<Call*>(p);
            (*c->work)();
            c->done = true;
            return 0;
        },
        &call, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) return false;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return call.done;
}

constexpr size_t kHostStack = 1 << 20;

} // namespace testutil
