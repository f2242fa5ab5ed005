#pragma once

#include <mutex>
#include <sys/types.h>

namespace kuz {

// The statement a query runs, as another thread sees it to cancel it.
//
// FreeTDS's cancel from another thread writes its cancel packet into the buffer that the
// running thread's request is being written into, when that thread is not waiting on the
// network at that moment: the driver then aborts the process (an assertion in its output
// stream), or would send a request mixed with the cancel. So a cancel is given to the driver only
// when no request is being written: while the statement's answer is read, or while the thread
// that sends a request of one packet is waiting on the network (the packet is then whole, and
// the driver hands the cancel to that thread). A cancel that comes while a request is being
// written is held back: the running thread takes it as soon as the call that writes returns,
// and giveHeldBack() gives it to the driver once the request of one packet is whole (a request
// of many packets may wait on the network between two of them, so its cancel is taken only after
// the call).
class StatementCancel {
public:
    // While a statement runs on the calling thread, cancel() reaches it.
    class Running {
    public:
        Running(StatementCancel& owner, void* statement, bool requestInOnePacket);
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

        // Around each driver call that writes to the connection: the one that sends the
        // request (and waits for the first answer), and the close of an unfinished result.
        void writing(bool on);
        // Whether a cancel came that the driver was not given: the statement must end here as
        // cancelled.
        bool cancelHeldBack() const;

    private:
        StatementCancel& owner_;
    };

    // From another thread: stops the running statement, or holds the cancel back for it (see
    // above); nothing when none runs.
    void cancel();
    // From another thread, now and then: a cancel held back is given to the driver once it can
    // take it; a statement started since is left be.
    void giveHeldBack();

private:
    // With the mutex held: whether the driver can take a cancel now.
    bool canTakeACancel() const;

    mutable std::mutex mutex_;
    void* statement_ = nullptr;
    pid_t thread_ = 0;
    bool writing_ = false;
    bool onePacket_ = false;
    bool heldBack_ = false;
};

// Whether the thread is blocked waiting on a socket (poll, select), as the kernel shows it.
bool waitsOnTheNetwork(pid_t thread);

} // namespace kuz
