#include "platform/sleep_backend.h"
#include "services/schedule/sleep_preventer.h"

#include <QCoroTask>
#include <QTest>

#include <memory>

#include "support/diagnostics_capture.h"
#include "support/isolated_environment.h"
#include "support/missing_fixture.h"
#include "support/wait_for_task.h"

#ifdef Q_OS_LINUX
#include <QMutex>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusUnixFileDescriptor>
#include <QtDBus/QDBusVirtualObject>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "support/private_dbus_daemon.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

// logind's Manager as far as inhibitor locks go: Inhibit answers with the write end of a fresh
// pipe as the lock, and keeps the read end, where the end of the lock shows as end of file. It
// records every message it is asked to handle.
class LogindStandIn final : public QDBusVirtualObject
{
public:
    ~LogindStandIn() override { closeReadEnd(); }

    QString introspect(const QString&) const override { return QString(); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QMutexLocker locker(&mutex_);
        calls_.append(message);
        if (message.interface() != kManager || message.member() != QLatin1String("Inhibit")) {
            return false;
        }
        if (refuse_) {
            connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("refused")));
            return true;
        }
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            connection.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("no pipe")));
            return true;
        }
        ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
        closeReadEnd();
        readEnd_ = ends[0];
        {
            // The message carries copies of the descriptor; ours goes at once, so the caller's
            // copy is the only one left once the reply is out.
            const QDBusUnixFileDescriptor lock(ends[1]);
            ::close(ends[1]);
            connection.send(message.createReply(QVariant::fromValue(lock)));
        }
        return true;
    }

    QList<QDBusMessage> calls() const
    {
        QMutexLocker locker(&mutex_);
        return calls_;
    }
    void reset(bool refuse)
    {
        QMutexLocker locker(&mutex_);
        calls_.clear();
        refuse_ = refuse;
        closeReadEnd();
    }
    // "held" while the lock's descriptor is open somewhere, "released" once every copy is closed.
    QString lockState() const
    {
        QMutexLocker locker(&mutex_);
        if (readEnd_ < 0) {
            return QStringLiteral("no lock");
        }
        char byte = 0;
        const ssize_t count = ::read(readEnd_, &byte, 1);
        if (count == 0) {
            return QStringLiteral("released");
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return QStringLiteral("held");
        }
        return QStringLiteral("unexpected");
    }

private:
    void closeReadEnd()
    {
        if (readEnd_ >= 0) {
            ::close(readEnd_);
            readEnd_ = -1;
        }
    }

    mutable QMutex mutex_;
    QList<QDBusMessage> calls_;
    bool refuse_ = false;
    int readEnd_ = -1;
};

} // namespace
#endif

// The Linux sleep inhibitor against a private system bus with a stand-in for logind on it.
class TestSleepBackendLogind : public QObject
{
    Q_OBJECT

#ifdef Q_OS_LINUX
private:
    PrivateDbusDaemon bus_;
    LogindStandIn logind_;
    std::unique_ptr<QDBusConnection> standIn_;

    void logindPresent(bool present)
    {
        if (present) {
            QVERIFY(standIn_->registerService(kService));
        } else {
            QVERIFY(standIn_->unregisterService(kService));
        }
    }
#endif

private slots:
    void initTestCase()
    {
#ifndef Q_OS_LINUX
        QSKIP("logind exists on Linux only");
#else
        useIsolatedTestEnvironment();
        if (!bus_.start(QStringLiteral("system"))) {
            SKIP_OR_FAIL_WITHOUT_FIXTURE(bus_.error());
        }
        // Before anything in this process touches the system bus.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().toUtf8());
        standIn_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus_.address(), QStringLiteral("logind-stand-in")));
        QVERIFY2(standIn_->isConnected(), qPrintable(standIn_->lastError().message()));
        QVERIFY(standIn_->connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing);
        QVERIFY(standIn_->registerVirtualObject(kPath, &logind_));
#endif
    }

    void cleanupTestCase()
    {
#ifdef Q_OS_LINUX
        if (standIn_) {
            standIn_->unregisterObject(kPath);
            QDBusConnection::disconnectFromBus(QStringLiteral("logind-stand-in"));
        }
        bus_.stop();
#endif
    }

    void holdsTheLockUntilDisabled()
    {
#ifdef Q_OS_LINUX
        logind_.reset(false);
        logindPresent(true);
        DiagnosticsCapture capture;
        SleepPreventer preventer(SleepBackend::createForPlatform());
        QCOMPARE(capture.err(), QStringList());

        waitForTask(preventer.enable());
        QVERIFY(preventer.isEnabled());
        const QList<QDBusMessage> calls = logind_.calls();
        QCOMPARE(calls.size(), 1);
        const QDBusMessage& call = calls.first();
        QCOMPARE(call.path(), kPath);
        QCOMPARE(call.interface(), kManager);
        QCOMPARE(call.member(), QStringLiteral("Inhibit"));
        QCOMPARE(call.signature(), QStringLiteral("ssss"));
        const QStringList expectedArguments{QStringLiteral("sleep"),
                                            QStringLiteral("Tikkaro"),
                                            QStringLiteral("有効なタスクの実行を待っています"),
                                            QStringLiteral("block")};
        QStringList arguments;
        for (const QVariant& argument : call.arguments()) {
            arguments << argument.toString();
        }
        QCOMPARE(arguments, expectedArguments);
        QCOMPARE(logind_.lockState(), QStringLiteral("held"));
        QCOMPARE(capture.out().size(), 1);
        QVERIFY2(capture.out()[0].startsWith(QStringLiteral("Linux: スリープ防止機能を有効化しました (結果コード: ")),
                 qPrintable(capture.out()[0]));

        preventer.disable();
        QVERIFY(!preventer.isEnabled());
        QTRY_COMPARE(logind_.lockState(), QStringLiteral("released"));
        QCOMPARE(capture.out().size(), 2);
        QVERIFY(capture.out()[1].startsWith(QStringLiteral("Linux: スリープ防止機能を解除しました (結果コード: ")));
        QCOMPARE(capture.err(), QStringList());
        logindPresent(false);
#endif
    }

    void refusedLockIsReportedAndNothingIsHeld()
    {
#ifdef Q_OS_LINUX
        logind_.reset(true);
        logindPresent(true);
        DiagnosticsCapture capture;
        SleepPreventer preventer(SleepBackend::createForPlatform());

        waitForTask(preventer.enable());
        QVERIFY(!preventer.isEnabled());
        QCOMPARE(logind_.calls().size(), 1);
        QCOMPARE(capture.err(),
                 QStringList{QStringLiteral("スリープ防止機能の有効化中にエラーが発生しました: Exception: refused")});
        QCOMPARE(capture.out(), QStringList());
        logindPresent(false);
#endif
    }

    void busWithoutLogindLeavesSleepAlone()
    {
#ifdef Q_OS_LINUX
        logind_.reset(false);
        DiagnosticsCapture capture;
        SleepPreventer preventer(SleepBackend::createForPlatform());
        waitForTask(preventer.enable());
        preventer.disable();

        QVERIFY(!preventer.isEnabled());
        QCOMPARE(logind_.calls().size(), 0);
        QCOMPARE(
            capture.err(),
            (QStringList{QStringLiteral(
                             "Linux スリープ防止機能の初期化に失敗しました: org.freedesktop.login1 が見つかりません。"),
                         QStringLiteral("Linux: logind の抑止ロックを利用できないため、スリープを防止できません。")}));
        QCOMPARE(capture.out(), QStringList());
#endif
    }
};

QTEST_GUILESS_MAIN(TestSleepBackendLogind)
#include "test_sleep_backend_logind.moc"
