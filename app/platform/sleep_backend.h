#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

// The operating system's "keep the machine awake" request. The program-level rules (when to hold
// it, what to print) live in SleepPreventer; a backend only talks to the system.
class SleepBackend
{
public:
    virtual ~SleepBackend() = default;

    // Name used at the start of the program's lines ("Windows", "Linux").
    virtual QString platformName() const = 0;
    // Why the backend cannot work, when it could not be set up; none when it is usable.
    virtual std::optional<QString> setupError() const = 0;
    // The line written when preventing sleep is asked for but the backend is unusable.
    virtual QString unavailableMessage() const = 0;
    // Holds the awake request; returns the system's result code as text. Throws AppException.
    virtual QCoro::Task<QString> acquire() = 0;
    // Releases it; returns the system's result code as text. Throws AppException.
    virtual QString release() = 0;

    // The implementation for the platform the program was built for.
    static std::unique_ptr<SleepBackend> createForPlatform();
};
