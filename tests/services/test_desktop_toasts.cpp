/*
 * Drives the toast code over D-Bus and checks both directions: what show() puts on the bus, and
 * which server signals come back as activated(). The fake server sits on a second connection named
 * "fake", so requests and replies cross the private daemon. initTestCase starts that daemon and
 * sets the bus address before a test creates toasts. The server object then stays registered for
 * the whole run, while tests take and give back the service name to make the service appear or
 * vanish. Where Q_OS_UNIX is not defined, the run is skipped.
 */
#include "platform/desktop_toasts.h"

#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "support/isolated_environment.h"
#include "support/missing_fixture.h"
#include "support/private_dbus_daemon.h"
#include "support/wait_for_task.h"

#ifdef Q_OS_UNIX
#include "platform/posix/freedesktop_toasts.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// A notification server on its own connection: it records every Notify call as the bus delivered
// it and answers with fresh ids, or refuses.
class FakeNotificationServer final : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override { return QString(); }

    // Returning false leaves the message unhandled and QtDBus answers it with an error, so calls
    // other than Notify are not counted in calls_.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != kInterface || message.member() != QLatin1String("Notify")) {
            return false;
        }
        QMutexLocker locker(&mutex_);
        // Recorded before the reply goes out: once show() has its answer, a test can read calls()
        // at once and find the call there. Refused calls are recorded too.
        calls_.append(message);
        if (refuse_) {
            connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("refused")));
        } else {
            // The increment comes first, so the first toast gets id 42 and lastId() is the id just
            // handed out. A uint variant travels as D-Bus type u, and a refusal uses up no id.
            connection.send(message.createReply(QVariant::fromValue(++lastId_)));
        }
        return true;
    }

    QList<QDBusMessage> calls() const
    {
        QMutexLocker locker(&mutex_);
        return calls_;
    }
    uint lastId() const
    {
        QMutexLocker locker(&mutex_);
        return lastId_;
    }
    void setRefuse(bool refuse)
    {
        QMutexLocker locker(&mutex_);
        refuse_ = refuse;
    }
    // Forgets the calls but leaves lastId_ alone, so a toast of a later test cannot get an id that
    // an earlier one had.
    void clear()
    {
        QMutexLocker locker(&mutex_);
        calls_.clear();
    }

private:
    // Guards the three fields below. The accessors return copies made under the lock, so a test
    // can go through a list while the handler appends to its own.
    mutable QMutex mutex_;
    QList<QDBusMessage> calls_;
    uint lastId_ = 41;
    bool refuse_ = false;
};

} // namespace
#endif

// Toasts through the desktop's notification service, against a private session bus with a fake
// server on it.
class TestDesktopToasts : public QObject
{
    Q_OBJECT

#ifdef Q_OS_UNIX
private:
    QTemporaryDir busDir_; // for an address where no bus listens
    PrivateDbusDaemon bus_;
    FakeNotificationServer server_;
    // Held by pointer because QDBusConnection has no default constructor and the address is known
    // only once the daemon runs.
    std::unique_ptr<QDBusConnection> fake_;

    // Takes or releases just the service name; server_ stays registered at kPath either way. A
    // failed QVERIFY leaves this helper, not the test that called it.
    void serverPresent(bool present)
    {
        if (present) {
            QVERIFY(fake_->registerService(kService));
        } else {
            QVERIFY(fake_->unregisterService(kService));
        }
    }

    // Broadcasts from the fake server's own connection. Sharing that one sender is what lets a
    // test rely on the order in which its signals arrive.
    void emitSignal(const QString& name, const QVariantList& arguments)
    {
        QDBusMessage message = QDBusMessage::createSignal(kPath, kInterface, name);
        message.setArguments(arguments);
        QVERIFY(fake_->send(message));
    }
#endif

private slots:
    void initTestCase()
    {
#ifndef Q_OS_UNIX
        QSKIP("the freedesktop notification service exists on Linux only");
#else
        useIsolatedTestEnvironment();
        // Its configuration names no service folders, so nothing on this machine can be started
        // in place of the fake server.
        if (!bus_.start(QStringLiteral("session"))) {
            SKIP_OR_FAIL_WITHOUT_FIXTURE(bus_.error());
        }
        // Before anything in this process touches the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().toUtf8());

        fake_ =
            std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus_.address(), QStringLiteral("fake")));
        QVERIFY2(fake_->isConnected(), qPrintable(fake_->lastError().message()));
        // The object is in place before a test claims the service name, so a caller that finds the
        // name also finds something to answer it.
        QVERIFY(fake_->registerVirtualObject(kPath, &server_));
#endif
    }

    void cleanupTestCase()
    {
#ifdef Q_OS_UNIX
        // Still null when initTestCase left before connecting, for example because the daemon did
        // not start; this slot runs even then.
        if (fake_) {
            fake_->unregisterObject(kPath);
            QDBusConnection::disconnectFromBus(QStringLiteral("fake"));
        }
        bus_.stop();
#endif
    }

    // Runs before each test, so a test that fails after setRefuse(true) does not pass the refusal
    // on to the next one.
    void init()
    {
#ifdef Q_OS_UNIX
        server_.clear();
        server_.setRefuse(false);
#endif
    }

    void showSendsOneNotifyCall()
    {
#ifdef Q_OS_UNIX
        serverPresent(true);
        // A failed check returns from the test at once. The guard still gives the name back then,
        // which noServiceOrARefusalGivesFalse depends on. It is declared before the toasts, so
        // they are destroyed while the service is still present.
        auto cleanup = qScopeGuard([this] { serverPresent(false); });
        const auto toasts = createDesktopToasts(QStringLiteral("tikkaro"));
        QVERIFY(waitForTask(toasts->show(
            QStringLiteral("✅ 成功: バックアップ"), QStringLiteral("終了コード: 0"), QStringLiteral("t-1"))));

        const QList<QDBusMessage> calls = server_.calls();
        QCOMPARE(calls.size(), 1);
        const QDBusMessage& call = calls.first();
        QCOMPARE(call.path(), kPath);
        // Pins the wire types as well as the values, since a server may reject a call whose
        // argument types differ.
        QCOMPARE(call.signature(), QStringLiteral("susssasa{sv}i"));
        const QVariantList arguments = call.arguments();
        QCOMPARE(arguments.at(0).toString(), QStringLiteral("tikkaro"));
        // Zero means a new toast, not the replacement of an earlier one.
        QCOMPARE(arguments.at(1).toUInt(), 0u);
        QCOMPARE(arguments.at(2).toString(), QString());
        QCOMPARE(arguments.at(3).toString(), QStringLiteral("✅ 成功: バックアップ"));
        QCOMPARE(arguments.at(4).toString(), QStringLiteral("終了コード: 0"));
        // Actions travel as pairs of key and label. "default" is the key that comes back in
        // ActionInvoked, the other string is what the user sees.
        QCOMPARE(arguments.at(5).toStringList(), (QStringList{QStringLiteral("default"), QStringLiteral("開く")}));
        // A nested a{sv} arrives as a QDBusArgument, so it needs qdbus_cast. With the hints empty,
        // the payload "t-1" is nowhere in the call: the sender has to remember which payload
        // belongs to which id.
        QVERIFY(qdbus_cast<QVariantMap>(arguments.at(6)).isEmpty());
        // -1 leaves the display time to the server.
        QCOMPARE(arguments.at(7).toInt(), -1);
#endif
    }

    // A click is the server's "default" action for one of our ids; everything else on the bus
    // (other actions, other programs' toasts, toasts already closed) is not ours to report.
    void clickReportsThePayloadOfThatToast()
    {
#ifdef Q_OS_UNIX
        serverPresent(true);
        auto cleanup = qScopeGuard([this] { serverPresent(false); });
        const auto toasts = createDesktopToasts(QStringLiteral("tikkaro"));
        // A second instance with the same application name: signals are broadcast, so ids are what
        // tells the two apart.
        const auto other = createDesktopToasts(QStringLiteral("tikkaro"));
        QSignalSpy clicked(toasts.get(), &DesktopToasts::activated);
        QSignalSpy otherClicked(other.get(), &DesktopToasts::activated);

        // Waits for each reply before reading lastId(), so the id belongs to this toast. A failed
        // show() gives 0, which the set below exposes.
        const auto showOn = [this](DesktopToasts& target, const QString& payload) {
            const bool shown = waitForTask(target.show(QStringLiteral("a"), QStringLiteral("b"), payload));
            return shown ? server_.lastId() : 0u;
        };
        const uint first = showOn(*toasts, QStringLiteral("task-1"));
        const uint second = showOn(*toasts, QStringLiteral("task-2"));
        const uint third = showOn(*other, QStringLiteral("task-3"));
        const uint last = showOn(*toasts, QStringLiteral("last"));
        // Five distinct values mean that no show() failed and no id was repeated. After the
        // previous test used 42, the ids here are 43, 44, 45 and 46.
        QCOMPARE(QSet<uint>({0u, first, second, third, last}).size(), 5);

        // Another action must neither report the toast nor forget it: the "default" click on the
        // same id further down still has to give "task-2".
        emitSignal(QStringLiteral("ActionInvoked"), {second, QStringLiteral("dismiss")});
        // With last at 46 this is id 146, which the server has not handed out.
        emitSignal(QStringLiteral("ActionInvoked"), {last + 100, QStringLiteral("default")});
        // Closing comes before the click on the same id, so "task-1" must not show up in either
        // list.
        emitSignal(QStringLiteral("NotificationClosed"), {first, 2u});
        emitSignal(QStringLiteral("ActionInvoked"), {first, QStringLiteral("default")});
        emitSignal(QStringLiteral("ActionInvoked"), {third, QStringLiteral("default")});
        emitSignal(QStringLiteral("ActionInvoked"), {second, QStringLiteral("default")});
        emitSignal(QStringLiteral("ActionInvoked"), {last, QStringLiteral("default")});

        // The bus keeps the order of one sender's messages: once the last click has arrived,
        // every earlier signal has been handled.
        const auto payloads = [](const QSignalSpy& spy) {
            QStringList list;
            for (const QList<QVariant>& emission : spy) {
                list << emission.at(0).toString();
            }
            return list;
        };
        // Spins the event loop until the final click is in. Comparing the whole lists afterwards
        // also catches extra or repeated reports, which waiting for a count could miss.
        QTRY_VERIFY(payloads(clicked).contains(QStringLiteral("last")));
        QCOMPARE(payloads(clicked), (QStringList{QStringLiteral("task-2"), QStringLiteral("last")}));
        QCOMPARE(payloads(otherClicked), QStringList{QStringLiteral("task-3")});
#endif
    }

    void noServiceOrARefusalGivesFalse()
    {
#ifdef Q_OS_UNIX
        const auto toasts = createDesktopToasts(QStringLiteral("tikkaro"));
        QCOMPARE(waitForTask(toasts->show(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"))), false);
        // The server object is registered even now, so an empty list shows that the call went by
        // the service name and found no owner.
        QVERIFY(server_.calls().isEmpty());

        serverPresent(true);
        auto cleanup = qScopeGuard([this] { serverPresent(false); });
        server_.setRefuse(true);
        // The same toasts object is used again: the earlier failure must not keep it from trying
        // once the service is there.
        QCOMPARE(waitForTask(toasts->show(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"))), false);
        // One call, so a refusal is not retried.
        QCOMPARE(server_.calls().size(), 1);
#endif
    }

    void noBusGivesFalse()
    {
#ifdef Q_OS_UNIX
        // What the session bus of a process without one looks like: a connection that never came up.
        const QString nowhere = QStringLiteral("unix:path=") + busDir_.filePath(QStringLiteral("no-bus-here"));
        const QDBusConnection none = QDBusConnection::connectToBus(nowhere, QStringLiteral("none"));
        QVERIFY(!none.isConnected());
        // Built directly because this constructor takes the connection, whereas
        // createDesktopToasts is given just the application name.
        FreedesktopToasts toasts(QStringLiteral("tikkaro"), none);
        QCOMPARE(waitForTask(toasts.show(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"))), false);
        // Connection names are shared across the process, so the dead one is removed rather than
        // left for a later connectToBus with the same name.
        QDBusConnection::disconnectFromBus(QStringLiteral("none"));
#endif
    }
};

// The guiless main still provides the event loop that bus replies and signals need, without
// requiring a display.
QTEST_GUILESS_MAIN(TestDesktopToasts)
#include "test_desktop_toasts.moc"
