#include "StackThread.h"

#include <system_error>

namespace standin {
namespace {

void* start(void* run) {
    try {
        (*static_cast<std::function<void()>*>(run))();
    } catch (...) {
        // The function is the thread's whole work: what it lets out has no one to go to.
    }
    return nullptr;
}

} // namespace

StackThread::StackThread(std::function<void()> run)
    : run_(std::make_unique<std::function<void()>>(std::move(run))) {
    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes); error != 0)
        throw std::system_error(error, std::generic_category(), "pthread_attr_init");
    int error = pthread_attr_setstacksize(&attributes, stackSize);
    if (error == 0)
        error = pthread_create(&thread_, &attributes, start, run_.get());
    pthread_attr_destroy(&attributes);
    if (error != 0)
        throw std::system_error(error, std::generic_category(), "pthread_create");
    joinable_ = true;
}

StackThread::~StackThread() {
    join();
}

void StackThread::join() {
    if (joinable_)
        pthread_join(thread_, nullptr);
    joinable_ = false;
}

} // namespace standin
