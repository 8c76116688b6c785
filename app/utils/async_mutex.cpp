#include "utils/async_mutex.h"

#include <QTimer>

AsyncMutex::Lock::~Lock()
{
    if (mutex_) {
        mutex_->unlock();
    }
}

bool AsyncMutex::Awaiter::await_ready() noexcept
{
    if (mutex_->locked_) {
        return false;
    }
    mutex_->locked_ = true;
    return true;
}

void AsyncMutex::Awaiter::await_suspend(std::coroutine_handle<> handle)
{
    mutex_->waiters_.push_back(handle);
}

void AsyncMutex::unlock()
{
    if (waiters_.empty()) {
        locked_ = false;
        return;
    }
    // Ownership passes straight to the next waiter. It resumes from the event loop rather than
    // from inside the releasing coroutine, so long queues never nest resumptions on the stack.
    const std::coroutine_handle<> next = waiters_.front();
    waiters_.pop_front();
    QTimer::singleShot(0, [next] { next.resume(); });
}
