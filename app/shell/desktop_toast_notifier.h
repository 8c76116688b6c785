#pragma once

#include "platform/desktop_toasts.h"
#include "services/notify/desktop_notifier.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <memory>

// Desktop toasts for the engine: the desktop's notification service where there is one
// (org.freedesktop.Notifications on Linux), else a balloon of the tray icon. A click brings the
// main window to the front and then runs the toast's click action.
class DesktopToastNotifier : public QObject, public DesktopNotifier
{
    Q_OBJECT

public:
    // Null `toasts`: the platform's own service.
    explicit DesktopToastNotifier(std::unique_ptr<DesktopToasts> toasts = nullptr, QObject* parent = nullptr);
    ~DesktopToastNotifier() override;

    void setUp(const QString& applicationName, bool createShortcutWhenMissing) override;
    QCoro::Task<>
    show(const QString& id, const QString& title, const QString& body, std::function<void()> onClick) override;

    // A click on the toast with `token` (what the desktop reports back).
    void activate(const QString& token);

private:
    void remember(const QString& token, std::function<void()> onClick);

    std::unique_ptr<DesktopToasts> toasts_;
    QString applicationName_;
    QHash<QString, std::function<void()>> clickActions_;
    QList<QString> order_;
    QString lastBalloonToken_;
    quint64 nextToken_ = 1;
};
