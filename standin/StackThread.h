#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <pthread.h>

namespace standin {

// A thread whose stack has a size of our choosing, joined when it goes. Each client is served
// on one: the deepest statement the stand-in accepts (maxNesting levels of its own readers,
// then SQLite's) must fit, also under AddressSanitizer, whose frames are several times larger
// than a normal build's. The platform's default stack (8 MiB, or whatever the shell's limit
// says) is no promise of that. Only the pages a thread touches take memory.
class StackThread {
public:
    static constexpr std::size_t stackSize = std::size_t{64} << 20;

    // Throws std::system_error when the thread cannot be started.
    explicit StackThread(std::function<void()> run);
    ~StackThread();
    StackThread(const StackThread&) = delete;
    StackThread& operator=(const StackThread&) = delete;

    void join();

private:
    std::unique_ptr<std::function<void()>> run_;
    pthread_t thread_{};
    bool joinable_ = false;
};

} // namespace standin
