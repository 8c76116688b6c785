#pragma once

#include "services/notify/desktop_notifier.h"
#include "services/notify/notification_sender.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <span>

class QNetworkAccessManager;

// Announces the result of a run: a desktop toast and/or one HTTP request to Slack, Discord,
// LINE Notify or a generic JSON webhook, as the task's notifyMethod says. Also shows the plain
// toast for errors of the task-history synchronisation.
//
// Without a DesktopNotifier (a headless process) the desktop channel is skipped silently: there is
// nobody to show a toast to, and the HTTP channels still work.
class NotificationService final : public NotificationSender
{
public:
    using TapCallback = std::function<void(const QString& taskId)>;

    // Start from optionsFromEnvironment(): a default Options has no LINE Notify base address.
    struct Options
    {
        // Under the automated tests no toast is set up or shown; HTTP channels still send.
        bool testMode = false;
        // Each HTTP request ends after this long without progress: the run pipeline waits for the
        // notification, so a peer that never answers must not hold the run forever.
        std::chrono::milliseconds requestTimeLimit{30000};
        // Base address of the LINE Notify API; requests go to {base}/api/notify.
        QString lineNotifyBaseUrl;
    };

    struct TitleAndBody
    {
        QString title;
        QString body;
    };

    // Test mode from TIKKARO_TEST_MODE=1, a 30 s time limit, and the LINE Notify base address from
    // TIKKARO_LINE_NOTIFY_URL or else the build setting.
    static Options optionsFromEnvironment();

    explicit NotificationService(std::shared_ptr<DesktopNotifier> desktop = nullptr);
    NotificationService(std::shared_ptr<DesktopNotifier> desktop, Options options);
    ~NotificationService() override;
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;

    // Keeps the tap callback and, unless in test mode, registers with the desktop.
    void initNotification(TapCallback onTap);

    // Sends on every channel of the task's notifyMethod, in the order desktop, Slack, Discord,
    // LINE, webhook, one after the other. Failures of any channel, the desktop's included, are
    // written to standard error and never thrown, so one channel never costs the next.
    QCoro::Task<> sendNotification(const ExecutionLog& log, const Task& task, const GlobalTargets& globals) override;

    // Unless in test mode, shows a toast "Git同期エラー" with `message` as body and no click action.
    QCoro::Task<> sendSystemNotification(const QString& message);

    // `duration` in seconds.
    static TitleAndBody buildTitleAndBody(const Task& task, const ExecutionLog& log, double duration);
    // The message text shared by Slack and Discord.
    static QString buildSlackText(const Task& task, const ExecutionLog& log);

private:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct HttpAnswer
    {
        int statusCode = 0;
        QString body;
    };

    // How a channel sends the run's result: `duration` in seconds, `target` its address or token
    // (empty for the desktop).
    using Sender = QCoro::Task<> (NotificationService::*)(const ExecutionLog& log,
                                                          const Task& task,
                                                          double duration,
                                                          const QString& target);
    // The channels with what chooses them and what they need, in the order they send.
    struct Channel;
    static std::span<const Channel> channels();

    QCoro::Task<> send(ExecutionLog log, Task task, GlobalTargets globals);
    QCoro::Task<> showSystemNotification(QString message);
    QCoro::Task<> showRunNotification(const ExecutionLog& log, const Task& task, double duration);
    QCoro::Task<> sendDesktop(const ExecutionLog& log, const Task& task, double duration, const QString& target);
    QCoro::Task<> sendSlack(const ExecutionLog& log, const Task& task, double duration, const QString& target);
    QCoro::Task<> sendDiscord(const ExecutionLog& log, const Task& task, double duration, const QString& target);
    QCoro::Task<> sendLine(const ExecutionLog& log, const Task& task, double duration, const QString& token);
    QCoro::Task<> sendWebhook(const ExecutionLog& log, const Task& task, double duration, const QString& target);

    // Posts one channel's request and writes its failure line, with the channel's secrets masked.
    QCoro::Task<> deliver(QString channel,
                          QUrl url,
                          Headers headers,
                          QByteArray body,
                          bool (*accepts)(int statusCode),
                          QStringList secrets);
    // Posts and waits for the whole answer. Throws AppException when no answer arrives (bad
    // address, connection failure, time limit).
    QCoro::Task<HttpAnswer> post(QUrl url, Headers headers, QByteArray body);

    std::shared_ptr<DesktopNotifier> desktop_;
    Options options_;
    // Shared with the click handlers of toasts still on screen.
    std::shared_ptr<TapCallback> onTap_;
    std::unique_ptr<QNetworkAccessManager> network_;
};
