// Desktop toasts as the engine asks for them: shown through the desktop's service, a click
// brings the window forward before the toast's action runs, and where nothing can show a toast
// the error reaches the caller.

#include "platform/desktop_toasts.h"
#include "shell/desktop_toast_notifier.h"
#include "shell/main_window.h"
#include "shell/window_manager.h"
#include "utils/app_exception.h"

#include <QApplication>
#include <QTest>

#include "support/isolated_environment.h"
#include "support/wait_for_task.h"

namespace {

// The desktop's service as the notifier sees it: records toasts, takes them or refuses them.
class RecordingToasts final : public DesktopToasts
{
public:
    QCoro::Task<bool> show(QString title, QString body, QString payload) override
    {
        shown.append({title, body, payload});
        co_return accept;
    }

    struct Toast
    {
        QString title, body, payload;
    };
    QList<Toast> shown;
    bool accept = true;
};

} // namespace

class TestDesktopToastNotifier : public QObject
{
    Q_OBJECT

private:
    MainWindow* window_ = nullptr;

private slots:
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        window_ = new MainWindow;
        WindowManager::instance().prepare(window_, WindowManager::Options{});
    }

    void cleanupTestCase() { delete window_; }

    void clickBringsTheWindowForwardThenRunsTheAction()
    {
        auto owned = std::make_unique<RecordingToasts>();
        RecordingToasts* toasts = owned.get();
        DesktopToastNotifier notifier(std::move(owned));
        window_->hide();

        QStringList clicked;
        waitForTask(
            notifier.show(QStringLiteral("task-1"), QStringLiteral("✅ バックアップ"), QStringLiteral("本文"), [&] {
                clicked.append(window_->isVisible() ? u"visible"_qs : u"hidden"_qs);
            }));
        waitForTask(notifier.show(QStringLiteral("task-2"), QStringLiteral("second"), QString(), [&] {
            clicked.append(QStringLiteral("second"));
        }));
        QCOMPARE(toasts->shown.size(), 2);
        QCOMPARE(toasts->shown[0].title, QStringLiteral("✅ バックアップ"));
        QCOMPARE(toasts->shown[0].body, QStringLiteral("本文"));
        QVERIFY(toasts->shown[0].payload != toasts->shown[1].payload);

        emit toasts->activated(toasts->shown[0].payload);
        QCOMPARE(clicked, QStringList{QStringLiteral("visible")});
        // A toast's action runs once; an unknown payload does nothing.
        emit toasts->activated(toasts->shown[0].payload);
        emit toasts->activated(QStringLiteral("unknown"));
        QCOMPARE(clicked.size(), 1);
    }

    void aToastWithoutActionLeavesTheWindowAlone()
    {
        auto owned = std::make_unique<RecordingToasts>();
        RecordingToasts* toasts = owned.get();
        DesktopToastNotifier notifier(std::move(owned));
        window_->hide();
        waitForTask(notifier.show(QString(), QStringLiteral("Git同期エラー"), QStringLiteral("x"), {}));
        emit toasts->activated(toasts->shown[0].payload);
        QVERIFY(!window_->isVisible());
    }

    void withoutServiceAndTrayTheErrorReachesTheCaller()
    {
        auto owned = std::make_unique<RecordingToasts>();
        owned->accept = false;
        DesktopToastNotifier notifier(std::move(owned));
        // The offscreen platform has no tray either.
        try {
            waitForTask(notifier.show(QStringLiteral("t"), QStringLiteral("title"), QStringLiteral("body"), [] {}));
            QFAIL("no error");
        } catch (const AppException& error) {
            QCOMPARE(error.message(),
                     QStringLiteral("デスクトップ通知を表示できません: 通知サービスもシステムトレイもありません。"));
        }
    }
};

QTEST_MAIN(TestDesktopToastNotifier)
#include "test_desktop_toast_notifier.moc"
