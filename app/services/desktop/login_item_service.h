#pragma once

#include "platform/login_item.h"

#include <QCoroTask>
#include <QString>

#include <memory>

// Start at login. Start-up records who we are (setup); the settings screen switches the
// registration on and off. Errors of enable, disable and isEnabled are thrown as AppException.
class LoginItemService
{
public:
    explicit LoginItemService(std::unique_ptr<LoginItem> platform = LoginItem::createForPlatform());

    // Only records the values. `packageName` tells whether the program runs as a packaged app;
    // our builds never are, so the registration is the same for every value.
    void setup(const QString& appName, const QString& appPath, const QString& packageName);

    // Registers the program at appPath, or for an installed package the command the package puts
    // on the search path (utils/installation.h). A program started from its build folder says so
    // in the registration.
    QCoro::Task<> enable();
    QCoro::Task<> disable();
    QCoro::Task<bool> isEnabled();

    const QString& appName() const { return appName_; }
    const QString& appPath() const { return appPath_; }
    const QString& packageName() const { return packageName_; }

    // The note the registration of the program at `appPath` carries; empty for an installed one.
    static QString noteFor(const QString& appPath);

private:
    void requireSetup() const;

    std::unique_ptr<LoginItem> platform_;
    QString appName_;
    QString appPath_;
    QString packageName_;
};
