#pragma once

#include "platform/sleep_backend.h"

#include <QCoroTask>

#include <memory>

// Keeps the machine awake while the program holds the request. One instance for the whole process
// (instance()); tests build their own with a backend of their choosing.
class SleepPreventer
{
public:
    explicit SleepPreventer(std::unique_ptr<SleepBackend> backend);

    static SleepPreventer& instance();

    QCoro::Task<> enable();
    void disable();
    bool isEnabled() const { return enabled_; }

private:
    std::unique_ptr<SleepBackend> backend_;
    bool enabled_ = false;
    bool acquiring_ = false;
    bool releaseAfterAcquire_ = false;
};
