#pragma once

#include <mutex>
#include <poll.h>
#include <sql.h>

namespace kuz {

// The statement a query runs, as another thread sees it to cancel it.
//
// FreeTDS's SQLCancel is safe from another thread only while the running thread is inside a
// call on that statement that waits for the server's answer:
// - while a request is being written, its cancel packet goes into the buffer the request is
//   being written into (the driver aborts the process on an assertion in its output stream);
// - between two calls, or while a call's diagnostics are read, it cancels as if on the running
//   thread: it clears the statement's diagnostics while they are read (a crash inside
//   SQLGetDiagRec); and on a statement whose results have all been read, it adds a diagnostic
//   and releases the statement's lock without holding it (the next cancel then runs the
//   driver's reading of the connection on two threads at once).
// So a cancel is given to the driver only while the running thread, inside a driver call on the
// statement, waits in poll to read from the network (never to write: a request is whole once
// the driver waits for its answer). The process's poll passes through this class (see the
// .cpp): a thread that returns from such a wait goes on only once a cancel being given is
// given, so it cannot end the statement under it. A cancel that comes at any other moment is
// held back: a call that returns with more to come then ends the statement as cancelled, and
// giveHeldBack() gives it to the driver once a call waits for the server.
class StatementCancel {
public:
    // While a statement runs on the calling thread, cancel() reaches it.
    class Running {
    public:
        Running(StatementCancel& owner, SQLHSTMT statement);
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        StatementCancel& owner_;
    };

    // Runs one driver call on the running statement. When a cancel was held back and the call
    // succeeded, more of the statement is to come: throws DbError "The statement was
    // cancelled". A call that failed returns its failure, to be reported as it is; one that
    // found no more (the end of a result, or of the batch) returns so, and the cancel stays
    // held back for the next call.
    template <class Call> SQLRETURN call(Call&& driverCall) {
        enter();
        const SQLRETURN rc = driverCall();
        leave(rc);
        return rc;
    }

    // From another thread: stops the running statement, or holds the cancel back for it (see
    // above); nothing when none runs.
    void cancel();
    // From another thread, now and then: a cancel held back is given to the driver once it can
    // take it; a statement started since is left be.
    void giveHeldBack();

    // A poll of the calling thread: watched while it runs a driver call on a statement.
    static int poll(pollfd* fds, nfds_t count, int timeout);

private:
    void enter();
    void leave(SQLRETURN rc);
    void waitStarts(bool toRead);
    void waitEnds();

    std::mutex mutex_;
    SQLHSTMT statement_ = nullptr;
    bool waitingToRead_ = false;
    bool heldBack_ = false;
};

} // namespace kuz
