#pragma once

#include "platform/sleep_backend.h"

#include <QCoroTask>

#include <functional>
#include <memory>

// Keeps the machine awake while the program holds the request. The entry routine builds the one
// the program uses, with the platform's backend; tests build their own with a backend of their
// choosing.
class SleepPreventer
{
public:
    using BackendFactory = std::function<std::unique_ptr<SleepBackend>()>;

    explicit SleepPreventer(std::unique_ptr<SleepBackend> backend);
    // The backend is made at the first request: reaching the system (logind over the system bus)
    // must not hold up the window's first frame.
    explicit SleepPreventer(BackendFactory makeBackend);

    QCoro::Task<> enable();
    void disable();
    bool isEnabled() const { return enabled_; }

private:
    // Made on first use; its setup error is written once, when it is made.
    SleepBackend& backend();
    void reportSetupError();

    BackendFactory makeBackend_;
    std::unique_ptr<SleepBackend> backend_;
    bool enabled_ = false;
    bool acquiring_ = false;
    bool releaseAfterAcquire_ = false;
};
