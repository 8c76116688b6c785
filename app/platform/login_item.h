#pragma once

#include <QString>

#include <memory>

// The operating system's list of programs started when the user logs in. The calls are small
// enough (one file, one registry value) to run on the event loop. Every failure throws
// AppException.
class LoginItem
{
public:
    virtual ~LoginItem() = default;

    // Registers `appPath` (absolute) to start at login under `appName`, replacing an earlier
    // registration of ours. `note`, when not empty, is a line for whoever looks at the
    // registration (the autostart entry's comment); where the system has no place for one it is
    // left out.
    virtual void enable(const QString& appName, const QString& appPath, const QString& note) = 0;
    // Removes our registration; nothing to remove is not an error.
    virtual void disable(const QString& appName) = 0;
    // True when our registration exists and the system will act on it.
    virtual bool isEnabled(const QString& appName, const QString& appPath) = 0;

    // The implementation for the platform the program was built for.
    static std::unique_ptr<LoginItem> createForPlatform();
};
