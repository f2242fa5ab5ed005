#include "StatementCancel.h"

#include "DbError.h"

#include <algorithm>
#include <dlfcn.h>

namespace kuz {

namespace {

// The statement whose driver call the thread is in, if any. Initial-exec: the data layer is
// built position-independent, and the general model would make the programs link the dynamic
// loader itself (for __tls_get_addr).
[[gnu::tls_model("initial-exec")]] thread_local StatementCancel* callOnThisThread = nullptr;

using PollFunction = int (*)(pollfd*, nfds_t, int);

PollFunction nextPoll() {
    static const auto next = reinterpret_cast<PollFunction>(dlsym(RTLD_NEXT, "poll"));
    return next;
}

} // namespace

int StatementCancel::poll(pollfd* fds, nfds_t count, int timeout) {
    StatementCancel* const watched = callOnThisThread;
    if (!watched)
        return nextPoll()(fds, count, timeout);
    const pollfd* begin = fds;
    const pollfd* end = fds + count;
    const bool toRead =
        std::none_of(begin, end, [](const pollfd& p) { return p.events & POLLOUT; }) &&
        std::any_of(begin, end, [](const pollfd& p) { return p.events & POLLIN; });
    watched->waitStarts(toRead);
    const int rc = nextPoll()(fds, count, timeout);
    watched->waitEnds();
    return rc;
}

StatementCancel::Running::Running(StatementCancel& owner, SQLHSTMT statement) : owner_(owner) {
    std::lock_guard lock(owner_.mutex_);
    owner_.statement_ = statement;
    owner_.waitingToRead_ = false;
    owner_.heldBack_ = false;
}

StatementCancel::Running::~Running() {
    std::lock_guard lock(owner_.mutex_);
    owner_.statement_ = nullptr;
}

void StatementCancel::enter() {
    callOnThisThread = this;
}

void StatementCancel::leave(SQLRETURN rc) {
    callOnThisThread = nullptr;
    std::lock_guard lock(mutex_);
    if (heldBack_ && SQL_SUCCEEDED(rc))
        throw DbError("The statement was cancelled");
}

void StatementCancel::waitStarts(bool toRead) {
    std::lock_guard lock(mutex_);
    waitingToRead_ = toRead;
}

void StatementCancel::waitEnds() {
    // Waits for a cancel being given to this wait.
    std::lock_guard lock(mutex_);
    waitingToRead_ = false;
}

void StatementCancel::cancel() {
    std::lock_guard lock(mutex_);
    if (!statement_)
        return;
    heldBack_ = !waitingToRead_;
    if (!heldBack_)
        SQLCancel(statement_); // a failed cancel leaves the statement be
}

void StatementCancel::giveHeldBack() {
    std::lock_guard lock(mutex_);
    if (!statement_ || !heldBack_ || !waitingToRead_)
        return;
    heldBack_ = false;
    SQLCancel(statement_);
}

} // namespace kuz

// FreeTDS waits on the network in poll, and offers no other point where another thread could
// learn that it waits there, or keep it there while a cancel is given; so the process's poll
// is this one, which passes every call on to the C library's.
extern "C" int poll(pollfd* fds, nfds_t count, int timeout) {
    return kuz::StatementCancel::poll(fds, count, timeout);
}
