#pragma once

#include <QCoroTask>

#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

// QCoro::waitFor that ends the benchmark with the error instead of waiting forever for a task that
// threw (QCoro 0.8's waitFor never returns then).
namespace await_task {

template <typename T> QCoro::Task<bool> finish(QCoro::Task<T>& task, std::optional<T>& result)
{
    try {
        result = co_await std::move(task);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "operation failed: %s\n", e.what());
        std::terminate();
    }
    co_return true;
}

inline QCoro::Task<bool> finish(QCoro::Task<>& task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "operation failed: %s\n", e.what());
        std::terminate();
    }
    co_return true;
}

template <typename T> T run(QCoro::Task<T> task)
{
    std::optional<T> result;
    QCoro::waitFor(finish(task, result));
    return std::move(*result);
}

inline void run(QCoro::Task<> task)
{
    QCoro::waitFor(finish(task));
}

} // namespace await_task
