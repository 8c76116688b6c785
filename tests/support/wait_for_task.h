#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// Runs a task to its end in a nested event loop, like QCoro::waitFor, and rethrows what the task
// threw. QCoro 0.8's waitFor never returns when the task throws after its first suspension (its
// helper coroutine keeps the exception and never stops the loop), which turns a failing operation
// into a test that hangs until its time limit. The benchmarks wait with this as well: there what
// it rethrows ends the program with the error.
namespace wait_for_task_detail {

template <typename T> QCoro::Task<std::optional<T>> catching(QCoro::Task<T>& task, std::exception_ptr& error)
{
    std::optional<T> result;
    try {
        result = co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    co_return result;
}

inline QCoro::Task<bool> catching(QCoro::Task<>& task, std::exception_ptr& error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    co_return true;
}

} // namespace wait_for_task_detail

template <typename T> T waitForTask(QCoro::Task<T> task)
{
    std::exception_ptr error;
    auto result = QCoro::waitFor(wait_for_task_detail::catching(task, error));
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}
