#pragma once

#include "platform/desktop_toasts.h"

#include <QHash>
#include <QtDBus/QDBusConnection>

#include <deque>

// Toasts through org.freedesktop.Notifications on a D-Bus bus (the session bus in the program).
// Clicking a toast invokes its "default" action, which we report as activated(payload).
class FreedesktopToasts final : public DesktopToasts
{
    Q_OBJECT

public:
    FreedesktopToasts(QString appName, QDBusConnection bus);

    QCoro::Task<bool> show(QString title, QString body, QString payload) override;

private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    void remember(uint id, const QString& payload);
    void forget(uint id);

    QString appName_;
    QDBusConnection bus_;
    // Toasts that can still be clicked, oldest first in order_. Some servers keep toasts in a
    // history without ever reporting them closed, so only the most recent ones are kept.
    QHash<uint, QString> payloads_;
    std::deque<uint> order_;
};
