/*
 * Runs jobs on a given pool, on the global pool and on a thread of their own, and checks what the
 * awaiting side gets back: the value, the exception, the thread it resumes on and the order of
 * posted events. A Where from the test row goes to runThere, which starts the job, and waitForTask
 * turns the resulting task into a plain value or a thrown exception. The last test fills the
 * global pool with blocked jobs instead, to show that a job with its own thread does not depend on
 * it.
 */
#include "utils/app_exception.h"
#include "utils/run_on_worker.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "support/wait_for_task.h"

namespace {

enum class Where
{
    pool,
    globalPool,
    ownThread
};

// The return type is deduced, so the three ways of starting a job must give the same task type for
// it or this does not compile. The pool argument matters only for Where::pool.
template <typename Function> auto runThere(Where where, QThreadPool& pool, Function job)
{
    switch (where) {
    case Where::pool:
        return runOnWorker(pool, std::move(job));
    case Where::globalPool:
        return runOnWorker(std::move(job));
    case Where::ownThread:
        break;
    }
    // Reached for ownThread through the break, which leaves a return on the path after the switch.
    return runOnOwnThread(std::move(job));
}

struct Threads
{
    QThread* job = nullptr;
    QThread* before = nullptr;
    QThread* after = nullptr;
};

QCoro::Task<Threads> threadsSeen(Where where, QThreadPool& pool)
{
    Threads seen;
    seen.before = QThread::currentThread();
    // The job writes into this coroutine's frame from another thread. That works because the frame
    // stays suspended at co_await until the job is done, and seen is read only after that.
    const auto job = [&seen] {
        seen.job = QThread::currentThread();
    };
    co_await runThere(where, pool, job);
    seen.after = QThread::currentThread();
    co_return seen;
}

// The job posts `count` calls to an object of this frame before it returns; the frame resumes only
// after it: how many had arrived by then.
QCoro::Task<int> deliveredBeforeResuming(Where where, QThreadPool& pool, int count)
{
    // The receiver belongs to the thread that runs this coroutine, so the queued calls run in that
    // thread's event loop and delivered needs no atomic. Resuming too early would return a number
    // below count.
    QObject receiver;
    int delivered = 0;
    const auto job = [&receiver, &delivered, count] {
        for (int i = 0; i < count; ++i) {
            QMetaObject::invokeMethod(
                &receiver, [&delivered] { ++delivered; }, Qt::QueuedConnection);
        }
    };
    co_await runThere(where, pool, job);
    co_return delivered;
}

// Not derived from std::exception, so it gets through only if exceptions of arbitrary types are
// carried over.
struct OddFailure
{
    int code;
};

// What a job threw, as the awaiting side caught it.
QString caughtFrom(Where where, QThreadPool& pool, const QString& kind)
{
    // The return type is spelled out because each path throws; deduced, it would be void. A kind
    // that matches none of the three names ends in OddFailure.
    const auto job = [kind]() -> int {
        if (kind == u"AppException") {
            throw AppException(QStringLiteral("読み込めません"));
        }
        if (kind == u"runtime_error") {
            throw std::runtime_error("disk gone");
        }
        if (kind == u"int") {
            throw 42;
        }
        throw OddFailure{7};
    };
    // The prefix records which handler matched, so an exception that changed its type on the way
    // gives another text or leaves this function. "nothing" comes back only if the job did not
    // throw.
    try {
        waitForTask(runThere(where, pool, job));
    } catch (const AppException& e) {
        return QStringLiteral("AppException: ") + e.message();
    } catch (const std::runtime_error& e) {
        return QStringLiteral("runtime_error: ") + QString::fromUtf8(e.what());
    } catch (int value) {
        return QStringLiteral("int: ") + QString::number(value);
    } catch (const OddFailure& e) {
        return QStringLiteral("OddFailure: ") + QString::number(e.code);
    }
    return QStringLiteral("nothing");
}

} // namespace

// Needed before addColumn<Where> and QFETCH can carry the enum, and it has to stand outside the
// anonymous namespace.
Q_DECLARE_METATYPE(Where)

class TestRunOnWorker : public QObject
{
    Q_OBJECT

private:
    static void addPlaces()
    {
        QTest::addColumn<Where>("where");
        QTest::newRow("pool") << Where::pool;
        QTest::newRow("global pool") << Where::globalPool;
        QTest::newRow("own thread") << Where::ownThread;
    }

    QThreadPool pool_;

private slots:
    void returnsTheJobsValue_data() { addPlaces(); }
    void returnsTheJobsValue()
    {
        QFETCH(Where, where);
        const QString base = QStringLiteral("値");
        const auto text = [base]() -> QString {
            return base + QStringLiteral("-1");
        };
        QCOMPARE(waitForTask(runThere(where, pool_, text)), QStringLiteral("値-1"));

        // A result that can only be moved arrives intact.
        const auto boxed = [] {
            return std::make_unique<int>(17);
        };
        const std::unique_ptr<int> box = waitForTask(runThere(where, pool_, boxed));
        QVERIFY(box);
        QCOMPARE(*box, 17);
    }

    void runsAJobWithoutValue_data() { addPlaces(); }
    void runsAJobWithoutValue()
    {
        QFETCH(Where, where);
        // Shared with the job, so the counter lives as long as either side needs it. Comparing
        // with exactly 1 catches a job that ran twice as well as one that did not run.
        auto ran = std::make_shared<std::atomic<int>>(0);
        const auto job = [ran] {
            ++*ran;
        };
        waitForTask(runThere(where, pool_, job));
        QCOMPARE(ran->load(), 1);
    }

    void rethrowsWhatTheJobThrew_data()
    {
        QTest::addColumn<Where>("where");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("caught");
        const std::pair<Where, const char*> places[] = {
            {Where::pool, "pool"}, {Where::globalPool, "global pool"}, {Where::ownThread, "own thread"}};
        // Three places times four kinds give twelve rows, with names such as "own thread, int".
        for (const auto& [where, name] : places) {
            QTest::addRow("%s, AppException", name)
                << where << QStringLiteral("AppException") << QStringLiteral("AppException: 読み込めません");
            QTest::addRow("%s, std::runtime_error", name)
                << where << QStringLiteral("runtime_error") << QStringLiteral("runtime_error: disk gone");
            QTest::addRow("%s, int", name) << where << QStringLiteral("int") << QStringLiteral("int: 42");
            QTest::addRow("%s, other class", name)
                << where << QStringLiteral("OddFailure") << QStringLiteral("OddFailure: 7");
        }
    }
    void rethrowsWhatTheJobThrew()
    {
        QFETCH(Where, where);
        QFETCH(QString, kind);
        QFETCH(QString, caught);
        QCOMPARE(caughtFrom(where, pool_, kind), caught);
    }

    void runsOffTheLoopAndResumesOnIt_data() { addPlaces(); }
    void runsOffTheLoopAndResumesOnIt()
    {
        QFETCH(Where, where);
        const Threads seen = waitForTask(threadsSeen(where, pool_));
        QCOMPARE(seen.before, QThread::currentThread());
        // A null job thread would also differ from seen.before, so without this check a job that
        // did not run would pass the next line.
        QVERIFY(seen.job != nullptr);
        QVERIFY(seen.job != seen.before);
        QCOMPARE(seen.after, seen.before);
    }

    void whatTheJobPostedArrivesBeforeItsResult_data() { addPlaces(); }
    void whatTheJobPostedArrivesBeforeItsResult()
    {
        QFETCH(Where, where);
        QCOMPARE(waitForTask(deliveredBeforeResuming(where, pool_, 500)), 500);
    }

    void ownThreadNeverWaitsForAPool()
    {
        // Every thread of the global pool is held by a job that waits for the own-thread job: had
        // that one gone to the pool as well, it would never start.
        struct Shared
        {
            QSemaphore released;
            std::atomic<bool> ran{false};
        };
        // Shared ownership keeps the semaphore alive for blockers that are still running if the
        // test returns early.
        auto shared = std::make_shared<Shared>();
        std::vector<QCoro::Task<>> blockers;
        for (int i = 0; i < QThreadPool::globalInstance()->maxThreadCount(); ++i) {
            const auto block = [shared] {
                // The semaphore starts at zero, so each blocker waits here. Passing the permit on
                // at once lets a single release free them all, one after another.
                shared->released.acquire();
                shared->released.release();
            };
            blockers.push_back(runOnWorker(block));
        }
        // Should it not run, the pool is let go all the same, so the test fails instead of hanging.
        const auto letGo = qScopeGuard([shared] {
            // QTRY_VERIFY returns from the test when it times out, and this guard then runs before
            // blockers is destroyed. After a normal run the free job has already released the
            // permit.
            if (!shared->ran) {
                shared->released.release();
            }
        });
        const auto free = [shared] {
            shared->ran = true;
            shared->released.release();
        };
        QCoro::Task<> freeing = runOnOwnThread(free);
        QTRY_VERIFY(shared->ran.load());
        waitForTask(std::move(freeing));
        for (QCoro::Task<>& blocker : blockers) {
            waitForTask(std::move(blocker));
        }
    }
};

QTEST_GUILESS_MAIN(TestRunOnWorker)
#include "test_run_on_worker.moc"
