#include "StatementCancel.h"

#include <fstream>
#include <sql.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kuz {

bool waitsOnTheNetwork(pid_t thread) {
    // The first field is the number of the system call the thread is blocked in, or "running".
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long call = -1;
    if (!(in >> call))
        return false;
    switch (call) {
#ifdef SYS_poll
    case SYS_poll:
#endif
#ifdef SYS_select
    case SYS_select:
#endif
    case SYS_ppoll:
    case SYS_pselect6:
        return true;
    default:
        return false;
    }
}

StatementCancel::Running::Running(StatementCancel& owner, void* statement, bool requestInOnePacket)
    : owner_(owner) {
    std::lock_guard lock(owner_.mutex_);
    owner_.statement_ = statement;
    owner_.thread_ = gettid();
    owner_.writing_ = false;
    owner_.onePacket_ = requestInOnePacket;
    owner_.heldBack_ = false;
}

StatementCancel::Running::~Running() {
    std::lock_guard lock(owner_.mutex_);
    owner_.statement_ = nullptr;
}

void StatementCancel::Running::writing(bool on) {
    std::lock_guard lock(owner_.mutex_);
    owner_.writing_ = on;
}

bool StatementCancel::Running::cancelHeldBack() const {
    std::lock_guard lock(owner_.mutex_);
    return owner_.heldBack_;
}

bool StatementCancel::canTakeACancel() const {
    return !writing_ || (onePacket_ && waitsOnTheNetwork(thread_));
}

void StatementCancel::cancel() {
    std::lock_guard lock(mutex_);
    if (!statement_)
        return;
    heldBack_ = !canTakeACancel();
    if (!heldBack_)
        SQLCancel(static_cast<SQLHANDLE>(statement_)); // a failed cancel leaves the statement be
}

void StatementCancel::giveHeldBack() {
    std::lock_guard lock(mutex_);
    if (!statement_ || !heldBack_ || !canTakeACancel())
        return;
    heldBack_ = false;
    SQLCancel(static_cast<SQLHANDLE>(statement_));
}

} // namespace kuz
