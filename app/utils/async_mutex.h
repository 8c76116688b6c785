#pragma once

#include <coroutine>
#include <deque>

// Mutual exclusion between coroutines on the event loop: a waiter suspends instead of blocking the
// thread, and waiters are served in arrival order. Used to keep writes of one file from
// overlapping; the holder may wait on anything (a worker thread, a process) while it holds it.
class AsyncMutex
{
public:
    // Held until destroyed; the next waiter then resumes from the event loop.
    class Lock
    {
    public:
        Lock(Lock&& other) noexcept
            : mutex_(other.mutex_)
        {
            other.mutex_ = nullptr;
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        Lock& operator=(Lock&&) = delete;
        ~Lock();

    private:
        friend class AsyncMutex;
        explicit Lock(AsyncMutex* mutex)
            : mutex_(mutex)
        {
        }
        AsyncMutex* mutex_;
    };

    class Awaiter
    {
    public:
        bool await_ready() noexcept;
        void await_suspend(std::coroutine_handle<> handle);
        Lock await_resume() noexcept { return Lock(mutex_); }

    private:
        friend class AsyncMutex;
        explicit Awaiter(AsyncMutex* mutex)
            : mutex_(mutex)
        {
        }
        AsyncMutex* mutex_;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    // co_await mutex.lock() gives a Lock.
    Awaiter lock() { return Awaiter(this); }
    bool isLocked() const { return locked_; }

private:
    void unlock();

    bool locked_ = false;
    std::deque<std::coroutine_handle<>> waiters_;
};
