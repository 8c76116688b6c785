#pragma once

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QStringBuilder>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

// The one way work leaves the event loop: the job runs on another thread, and its value, or
// whatever it threw (of any type; an AppException keeps its message), comes back to the coroutine
// that awaits it, on the thread that awaits it.
//
//   runOnWorker(pool, job)  a thread of `pool`; runOnWorker(job) a thread of the global pool.
//   runOnOwnThread(job)     a thread started for this job alone and ended with it. For work that
//                           blocks for as long as it lasts (an SSH session lives as long as its
//                           command): it must not wait for a free pool thread, nor keep one from
//                           others, and nothing waits for it when the program ends (destroying a
//                           pool, the global one included, waits for its jobs).
//
// What the caller may rely on:
// - The job starts only once the awaiting coroutine is suspended, and that coroutine resumes
//   through an event posted to its thread after the job has returned. So anything the job posts
//   to that thread before returning (QMetaObject::invokeMethod, queued: output as it arrives, say)
//   is delivered there first, and may go to objects that live in the awaiting coroutine's frame:
//   the frame outlives the job.
// - The job object, with what it captured, is destroyed on the worker before the result is handed
//   back. The result itself is moved to the awaiting coroutine and no copy stays behind, so a
//   large list is freed wherever the caller drops it, never by a worker in the middle of another
//   job.
//
// g++ 12 destroys the captures of a lambda twice when the lambda is a temporary inside a co_await
// expression (AddressSanitizer showed it): name the job first,
//   const auto job = [path] { return parse(path); };
//   const Value value = co_await runOnWorker(pool, job);
namespace run_on_worker_detail {

// A job's value, or what it threw.
template <typename T> class Outcome
{
public:
    void run(std::function<T()>& job)
    {
        try {
            value_.emplace(job());
        } catch (...) {
            error_ = std::current_exception();
        }
    }
    T take()
    {
        if (error_) {
            std::rethrow_exception(error_);
        }
        return std::move(*value_);
    }

private:
    std::optional<T> value_;
    std::exception_ptr error_;
};

template <> class Outcome<void>
{
public:
    void run(std::function<void()>& job)
    {
        try {
            job();
        } catch (...) {
            error_ = std::current_exception();
        }
    }
    void take()
    {
        if (error_) {
            std::rethrow_exception(error_);
        }
    }

private:
    std::exception_ptr error_;
};

// Lives in the awaiting coroutine's frame while the job runs; the worker touches it only until it
// has posted the resumption.
template <typename T> class JobAwaiter
{
public:
    // `pool` null: a thread of the job's own.
    JobAwaiter(std::function<T()> job, QThreadPool* pool)
        : job_(std::move(job))
        , pool_(pool)
    {
    }
    // g++ moves the awaiter into the coroutine frame before it suspends; nothing has started then.
    JobAwaiter(JobAwaiter&&) = default;
    JobAwaiter(const JobAwaiter&) = delete;
    JobAwaiter& operator=(const JobAwaiter&) = delete;

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        // Made on the awaiting thread, so what is posted to it runs there. It is freed once it has
        // resumed the coroutine, as Qt wants an object that receives an event to outlive it.
        QObject* resumer = new QObject;
        std::function<void()> work = [this, awaiting, resumer] {
            outcome_.run(job_);
            job_ = nullptr;
            QTimer::singleShot(0, resumer, [awaiting, resumer] {
                resumer->deleteLater();
                awaiting.resume();
            });
        };
        if (pool_) {
            pool_->start(std::move(work));
            return;
        }
        QThread* thread = QThread::create(std::move(work));
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start();
    }

    T await_resume() { return outcome_.take(); }

private:
    std::function<T()> job_;
    QThreadPool* pool_;
    Outcome<T> outcome_;
};

template <typename T> struct IsStringBuilder : std::false_type
{
};
template <typename A, typename B> struct IsStringBuilder<QStringBuilder<A, B>> : std::true_type
{
};

template <typename T> QCoro::Task<T> awaitJob(std::function<T()> job, QThreadPool* pool)
{
    // With QT_USE_QSTRINGBUILDER, `return a + b;` makes a job return a QStringBuilder, which points
    // into what the job captured: gone by the time the result arrives.
    static_assert(!IsStringBuilder<T>::value, "let the job return a QString (declare it: [...]() -> QString)");
    JobAwaiter<T> awaiter(std::move(job), pool);
    co_return co_await std::move(awaiter);
}

template <typename Function> using ResultOf = std::invoke_result_t<Function&>;

} // namespace run_on_worker_detail

template <typename Function>
QCoro::Task<run_on_worker_detail::ResultOf<Function>> runOnWorker(QThreadPool& pool, Function job)
{
    using T = run_on_worker_detail::ResultOf<Function>;
    return run_on_worker_detail::awaitJob<T>(std::function<T()>(std::move(job)), &pool);
}

template <typename Function> QCoro::Task<run_on_worker_detail::ResultOf<Function>> runOnWorker(Function job)
{
    return runOnWorker(*QThreadPool::globalInstance(), std::move(job));
}

template <typename Function> QCoro::Task<run_on_worker_detail::ResultOf<Function>> runOnOwnThread(Function job)
{
    using T = run_on_worker_detail::ResultOf<Function>;
    return run_on_worker_detail::awaitJob<T>(std::function<T()>(std::move(job)), nullptr);
}
