#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

// Toasts shown by the desktop's own notification service. Where there is none, show() says so
// and the caller falls back to a balloon of the tray icon.
class DesktopToasts : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Shows one toast whose click reports `payload` through activated(). True once the desktop
    // has taken it; false, never an exception, when there is no notification service or it
    // refused. The texts are taken by value: the call outlives its caller's temporaries.
    virtual QCoro::Task<bool> show(QString title, QString body, QString payload) = 0;

signals:
    // The user clicked a toast shown by this object.
    void activated(const QString& payload);
};

// The implementation for the platform the program was built for; `appName` is the name the
// desktop shows as the toasts' sender.
std::unique_ptr<DesktopToasts> createDesktopToasts(const QString& appName);
