#include "services/schedule/sleep_preventer.h"
#include "utils/app_exception.h"

#include <QCoroTimer>
#include <QTest>

#include <chrono>

#include "support/diagnostics_capture.h"
#include "support/wait_for_task.h"

namespace {

// Counts the system calls a preventer makes, answering after a short wait like a real bus does.
struct CallLog
{
    int acquires = 0;
    int releases = 0;
};

class FakeBackend final : public SleepBackend
{
public:
    FakeBackend(CallLog& log, std::optional<QString> setupError = std::nullopt, bool failAcquire = false)
        : log_(log)
        , setupError_(std::move(setupError))
        , failAcquire_(failAcquire)
    {
    }

    QString platformName() const override { return QStringLiteral("Test"); }
    std::optional<QString> setupError() const override { return setupError_; }
    QString unavailableMessage() const override { return QStringLiteral("unavailable"); }
    QCoro::Task<QString> acquire() override
    {
        ++log_.acquires;
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        if (failAcquire_) {
            throw AppException(QStringLiteral("denied"));
        }
        co_return QStringLiteral("7");
    }
    QString release() override
    {
        ++log_.releases;
        return QStringLiteral("8");
    }

private:
    CallLog& log_;
    std::optional<QString> setupError_;
    bool failAcquire_;
};

} // namespace

class TestSleepPreventer : public QObject
{
    Q_OBJECT

private slots:
    void enableTwiceMakesOneCall()
    {
        CallLog log;
        DiagnosticsCapture capture;
        SleepPreventer preventer(std::make_unique<FakeBackend>(log));
        waitForTask(preventer.enable());
        waitForTask(preventer.enable());
        QCOMPARE(log.acquires, 1);
        QVERIFY(preventer.isEnabled());
        QCOMPARE(capture.out(), QStringList{QStringLiteral("Test: スリープ防止機能を有効化しました (結果コード: 7)")});

        preventer.disable();
        preventer.disable();
        QCOMPARE(log.releases, 1);
        QVERIFY(!preventer.isEnabled());
        QCOMPARE(capture.out().last(), QStringLiteral("Test: スリープ防止機能を解除しました (結果コード: 8)"));
    }

    void overlappingEnablesWhileTheSystemAnswersMakeOneCall()
    {
        CallLog log;
        SleepPreventer preventer(std::make_unique<FakeBackend>(log));
        auto first = preventer.enable();
        auto second = preventer.enable();
        waitForTask(std::move(second));
        waitForTask(std::move(first));
        QCOMPARE(log.acquires, 1);
        QVERIFY(preventer.isEnabled());
    }

    void disableWhileAcquiringReleasesAfterwards()
    {
        CallLog log;
        DiagnosticsCapture capture;
        SleepPreventer preventer(std::make_unique<FakeBackend>(log));
        auto enabling = preventer.enable();
        preventer.disable();
        waitForTask(std::move(enabling));
        QVERIFY(!preventer.isEnabled());
        QCOMPARE(log.releases, 1);
    }

    void unusableBackendWritesTheFailureLineAndNeverCalls()
    {
        CallLog log;
        DiagnosticsCapture capture;
        SleepPreventer preventer(std::make_unique<FakeBackend>(log, QStringLiteral("no bus")));
        QCOMPARE(capture.err(), QStringList{QStringLiteral("Test スリープ防止機能の初期化に失敗しました: no bus")});
        waitForTask(preventer.enable());
        QCOMPARE(capture.err().last(), QStringLiteral("unavailable"));
        QCOMPARE(log.acquires, 0);
        QVERIFY(!preventer.isEnabled());
        preventer.disable();
        QCOMPARE(log.releases, 0);
    }

    // The program's preventer reaches the system only when the scheduler first asks it something:
    // building it must not hold up the window's first frame.
    void aFactoryBackendIsMadeAtTheFirstRequestOnce()
    {
        CallLog log;
        int made = 0;
        DiagnosticsCapture capture;
        SleepPreventer preventer([&] {
            ++made;
            return std::make_unique<FakeBackend>(log, QStringLiteral("no bus"));
        });
        QCOMPARE(made, 0);
        QVERIFY(capture.err().isEmpty());

        preventer.disable();
        QCOMPARE(made, 1);
        QCOMPARE(capture.err(), QStringList{QStringLiteral("Test スリープ防止機能の初期化に失敗しました: no bus")});
        waitForTask(preventer.enable());
        QCOMPARE(made, 1);
        QCOMPARE(capture.err().last(), QStringLiteral("unavailable"));
        QCOMPARE(log.acquires, 0);
    }

    void failedAcquireIsReportedAndLeavesItDisabled()
    {
        CallLog log;
        DiagnosticsCapture capture;
        SleepPreventer preventer(std::make_unique<FakeBackend>(log, std::nullopt, true));
        waitForTask(preventer.enable());
        QVERIFY(!preventer.isEnabled());
        QCOMPARE(capture.err(),
                 QStringList{QStringLiteral("スリープ防止機能の有効化中にエラーが発生しました: Exception: denied")});
    }
};

QTEST_GUILESS_MAIN(TestSleepPreventer)
#include "test_sleep_preventer.moc"
