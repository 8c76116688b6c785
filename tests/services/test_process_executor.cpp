/*
 * Runs real shell commands through ProcessExecutor and compares the resulting ExecutionLog with
 * what the command did: status, exit code, both output streams and, where it matters, a marker
 * file that shows whether the command started. A test builds a Task with shellTask and usually
 * hands it to run, which creates an executor, waits for the coroutine and returns the log. A
 * Received passed along collects what the output callback delivered, so the live stream can be
 * checked against the stored text. Tests that need a stop request or two overlapping runs drive
 * their own executor instead. Variables are sealed with suiteCipher, which is also the cipher run
 * uses unless a test passes another.
 */
#include "services/run/bounded_output.h"
#include "services/run/process_executor.h"
#include "services/run/run_cancellation.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <signal.h>

#include "support/isolated_environment.h"
#include "support/process_probe.h"
#include "support/test_cipher.h"
#include "support/wait_for_task.h"

namespace {

struct Received
{
    QString out;
    QString err;
    // Counts UTF-16 units, not bytes. The two agree for ASCII output, which is what lets
    // hugeOutputIsBounded compare this with a byte total.
    qint64 outLength = 0;
};

// The values in encryptedEnv must already be ciphertext from the executor's key, or empty. Any
// other text makes the run fail before the command starts.
Task shellTask(const QString& command,
               const std::optional<QString>& workingDir = std::nullopt,
               const EnvMap& encryptedEnv = {})
{
    Task::Fields f;
    f.id = QStringLiteral("task-1");
    f.name = QStringLiteral("probe");
    f.command = command;
    f.workingDir = workingDir;
    f.encryptedEnv = encryptedEnv;
    return Task(std::move(f));
}

const SecretCipher& suiteCipher()
{
    // Built on first use and kept until the program ends, so the reference stays valid when it
    // serves as the default argument of run.
    static const SecretCipher cipher = testCipher();
    return cipher;
}

// A null received drops the output. Otherwise it must stay alive until the call returns, because
// the callback writes through the pointer while the command runs.
ExecutionLog run(const Task& task,
                 int timeoutSeconds = 30,
                 Received* received = nullptr,
                 const QStringList& customPaths = {},
                 const EnvMap& globalEnv = {},
                 const SecretCipher& cipher = suiteCipher())
{
    ProcessExecutor executor(cipher);
    ProcessExecutor::OutputCallback onOutput = [received](const QString& text, bool isError) {
        if (received == nullptr) {
            return;
        }
        if (isError) {
            received->err += text;
        } else {
            received->outLength += text.size();
            // Huge runs only count what arrives.
            if (received->out.size() < 1024 * 1024) {
                // The size is checked before the append, so the text can pass 1,048,576 units by
                // part of one chunk: at 1,048,575 the next chunk is still taken whole. outLength
                // goes on counting after that.
                received->out += text;
            }
        }
    };
    // The log exists once the coroutine has finished, so the local executor and callback outlive
    // the run that uses them.
    return waitForTask(executor.execute(task, customPaths, globalEnv, onOutput, timeoutSeconds));
}

} // namespace

// Qt Test calls each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. A failing check returns from the slot at once, so cleanup placed after it
// would be skipped.
class TestProcessExecutor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    void failingCommandKeepsBothStreams()
    {
        Received received;
        const ExecutionLog log = run(shellTask(QStringLiteral("echo out; echo err >&2; exit 3")), 30, &received);
        QCOMPARE(log.status(), ExecutionStatus::failed);
        QCOMPARE(log.exitCode(), std::optional<int>(3));
        QCOMPARE(log.stdoutText(), QStringLiteral("out\n"));
        QCOMPARE(log.stderrText(), QStringLiteral("err\n"));
        QCOMPARE(received.out, QStringLiteral("out\n"));
        QCOMPARE(received.err, QStringLiteral("err\n"));

        QCOMPARE(log.taskId(), QStringLiteral("task-1"));
        const QUuid id = QUuid::fromString(log.id());
        QVERIFY(!id.isNull());
        QCOMPARE(id.version(), QUuid::Random);
        // fromString also accepts braces and upper case. Comparing with the text written back pins
        // the id to the lower-case form without braces.
        QCOMPARE(log.id(), id.toString(QUuid::WithoutBraces));
        QVERIFY(log.finishedAt().has_value());
        QVERIFY(log.startedAt() <= *log.finishedAt());
    }

    void successfulCommand()
    {
        const ExecutionLog log = run(shellTask(QStringLiteral("printf 'done'")));
        QCOMPARE(log.status(), ExecutionStatus::success);
        QCOMPARE(log.exitCode(), std::optional<int>(0));
        QCOMPARE(log.stdoutText(), QStringLiteral("done"));
        // A null QString equals an empty one, so this asks just that nothing was written to
        // standard error.
        QCOMPARE(log.stderrText(), QString());
    }

    void eachLogHasItsOwnId()
    {
        // Both runs use the same task id and the same silent command, so a log id derived from
        // either would repeat here.
        const ExecutionLog first = run(shellTask(QStringLiteral("true")));
        const ExecutionLog second = run(shellTask(QStringLiteral("true")));
        QVERIFY(first.id() != second.id());
    }

    void timeLimitEndsTheWholeTree_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("timeoutSeconds");
        QTest::addColumn<QString>("outputBeforeKill");
        // The background sleep keeps the output pipes open; ending only the interpreter would
        // leave the run waiting on it.
        QTest::newRow("grandchild holds the pipes")
            << QStringLiteral("echo before; sleep 60 & echo $! >&2; sleep 60") << 1 << QStringLiteral("before\n");
        // An empty expected output means it is not checked. With no time allowed, nothing can be
        // said about how far the command gets.
        QTest::newRow("limit 0") << QStringLiteral("sleep 5 & echo $! >&2; sleep 5") << 0 << QString();
    }

    void timeLimitEndsTheWholeTree()
    {
        QFETCH(QString, command);
        QFETCH(int, timeoutSeconds);
        QFETCH(QString, outputBeforeKill);
        const ExecutionLog log = run(shellTask(command), timeoutSeconds);
        QCOMPARE(log.status(), ExecutionStatus::timeout);
        // Killed by SIGKILL, reported the way a shell reports it.
        QCOMPARE(log.exitCode(), std::optional<int>(128 + SIGKILL));
        if (!outputBeforeKill.isEmpty()) {
            QCOMPARE(log.stdoutText(), outputBeforeKill);
        }
        // The command writes nothing but $! to standard error, so that stream is the process id of
        // the background sleep. An empty stream leaves isPid false.
        bool isPid = false;
        const qint64 grandchild = log.stderrText().trimmed().toLongLong(&isPid);
        if (isPid) {
            // The sleep is a child of the shell, not of this test, so it cannot be waited for
            // directly. Its end is polled for instead.
            QTRY_VERIFY(process_probe::hasEnded(grandchild));
        } else {
            // With limit 0 the interpreter may be killed before it starts the background job.
            QVERIFY(log.stderrText().isEmpty());
        }
    }

    // A run stopped before its attempt began: the command never starts, and the log says why.
    void stopBeforeTheStartNeverStartsTheCommand()
    {
        QTemporaryDir dir;
        // The command's sole effect is to create this file, so its absence proves that the shell
        // never ran it.
        const QString marker = QDir(dir.path()).filePath(QStringLiteral("ran"));
        RunCancellation stop;
        // Cancelled before execute is called, so the request is already in place when the attempt
        // begins. The object is passed by pointer and has to outlive the run.
        stop.cancel(RunCancellation::Reason::stoppedByUser);
        ProcessExecutor executor(suiteCipher());
        Received received;
        // run has no parameter for a cancellation, hence the separate executor and callback here.
        const ProcessExecutor::OutputCallback onOutput = [&received](const QString& text, bool isError) {
            (isError ? received.err : received.out) += text;
        };
        const ExecutionLog log = waitForTask(
            executor.execute(shellTask(QStringLiteral("touch '%1'").arg(marker)), {}, {}, onOutput, 30, &stop));
        QVERIFY(!QFile::exists(marker));
        QCOMPARE(log.status(), ExecutionStatus::failed);
        // No process ended, so there is no exit code at all. That sets this log apart from a
        // command that failed with a code of its own.
        QCOMPARE(log.exitCode(), std::nullopt);
        QCOMPARE(log.stderrText(), QStringLiteral("ユーザーにより実行が中止されました。"));
        QCOMPARE(received.err, log.stderrText());
        QVERIFY(log.finishedAt().has_value());
    }

    // The limit of 20 seconds lies below the sleep's 30. A run that waited for the pipes to close
    // would therefore end as a timeout and miss the expected success.
    void processThatLeftTheTreeDoesNotHoldTheRun()
    {
        // setsid takes the sleep out of the interpreter's group while it keeps the pipes. The run
        // must end when the interpreter does, not when the pipes close (nor at the limit).
        const ExecutionLog log = run(shellTask(QStringLiteral("setsid sleep 30 & echo $! >&2; echo done")), 20);
        bool isPid = false;
        // In a shell without job control the background job is not a group leader, so setsid does
        // not need to fork and $! remains the id of the sleep itself.
        const qint64 leftover = log.stderrText().trimmed().toLongLong(&isPid);
        // The leftover is ended before the checks, because a failing check would return first and
        // leave it running for the rest of its 30 seconds.
        if (isPid) {
            ::kill(static_cast<pid_t>(leftover), SIGKILL);
        }
        QCOMPARE(log.status(), ExecutionStatus::success);
        QCOMPARE(log.stdoutText(), QStringLiteral("done\n"));
        QVERIFY(isPid);
    }

    // A start that fails is reported like command output: the message goes to the callback and
    // into the log's error text. The log still gets an id and an end time, but no exit code.
    void missingWorkingDirectory()
    {
        QTemporaryDir dir;
        // The parent is a fresh temporary folder, so this path cannot exist by chance.
        const QString missing = dir.path() + QStringLiteral("/not-there");
        Received received;
        const ExecutionLog log = run(shellTask(QStringLiteral("echo never"), missing), 30, &received);
        QCOMPARE(log.status(), ExecutionStatus::failed);
        QCOMPARE(log.exitCode(), std::nullopt);
        QVERIFY2(log.stderrText().startsWith(QStringLiteral(u"プロセスの起動に失敗しました: ")),
                 qPrintable(log.stderrText()));
        QVERIFY(log.stderrText().contains(missing));
        QVERIFY(log.stderrText().endsWith(QLatin1Char('\n')));
        QCOMPARE(log.stdoutText(), QString());
        QCOMPARE(received.err, log.stderrText());
        QVERIFY(log.finishedAt().has_value());
        QVERIFY(!log.id().isEmpty());
    }

    void runsInTheWorkingDirectory()
    {
        QTemporaryDir dir;
        const ExecutionLog log = run(shellTask(QStringLiteral("pwd -P"), dir.path()));
        // pwd -P resolves symbolic links, so the expected path has to be resolved as well.
        // Otherwise the test would fail wherever the temporary folder is reached through a link.
        QCOMPARE(log.stdoutText().trimmed(), QFileInfo(dir.path()).canonicalFilePath());
    }

    void taskVariablesOverrideGlobalOnes()
    {
        // Sets the variables in the test process itself, from where the command inherits them.
        // They stay set for the tests that follow.
        qputenv("TIKKARO_PROBE_OWN", "own");
        qputenv("TIKKARO_PROBE_SHARED", "own");
        // TIKKARO_PROBE_SHARED exists on three levels: "own" is inherited, "global" replaces it,
        // and the task's "task" replaces that. The other names exist on one level each, which
        // shows that merging keeps them.
        const EnvMap globalEnv{
            {QStringLiteral("TIKKARO_PROBE_SHARED"), suiteCipher().encrypt(QStringLiteral("global"))},
            {QStringLiteral("TIKKARO_PROBE_GLOBAL"), suiteCipher().encrypt(QStringLiteral("g only"))},
            {QStringLiteral("TIKKARO_PROBE_EMPTY"), QString()}};
        const EnvMap taskEnv{{QStringLiteral("TIKKARO_PROBE_SHARED"), suiteCipher().encrypt(QStringLiteral("task"))}};
        // ${NAME-unset} without a colon yields "unset" just for a missing variable. Nothing after
        // the last bar therefore means the variable was passed on and is empty.
        const QString command = QStringLiteral(
            "printf '%s|%s|%s|%s' \"$TIKKARO_PROBE_OWN\" \"$TIKKARO_PROBE_SHARED\" \"$TIKKARO_PROBE_GLOBAL\" "
            "\"${TIKKARO_PROBE_EMPTY-unset}\"");
        const ExecutionLog log = run(shellTask(command, std::nullopt, taskEnv), 30, nullptr, {}, globalEnv);
        QCOMPARE(log.status(), ExecutionStatus::success);
        // An empty stored value stands for the empty text.
        QCOMPARE(log.stdoutText(), QStringLiteral("own|task|g only|"));
    }

    void variableThatDoesNotDecryptStopsTheRun_data()
    {
        QTest::addColumn<bool>("global");
        QTest::addColumn<QString>("stored");
        // "abc" under another key: what a data folder restored without its key file holds.
        const QString otherKey = QStringLiteral("AAECAwQFBgcICQoLDA0OD7qVjGzXQRJBEqmaIl5maMA=");
        // A value can come from the task or from the global settings, and each source gets one row
        // with this ciphertext and one with a malformed value.
        QTest::newRow("task, other key") << false << otherKey;
        QTest::newRow("global, other key") << true << otherKey;
        QTest::newRow("task, too short") << false << QStringLiteral("bm90IGEgY2lwaGVydGV4dA==");
        QTest::newRow("global, plain text") << true << QStringLiteral("/srv/data");
    }

    // The command must never run with a secret silently replaced by an empty text.
    void variableThatDoesNotDecryptStopsTheRun()
    {
        QFETCH(bool, global);
        QFETCH(QString, stored);
        QTemporaryDir dir;
        const QString marker = QDir(dir.path()).filePath(QStringLiteral("ran"));
        // GOOD opens without trouble, so one bad value among valid ones must be enough to stop the
        // run, and the message has to name the right variable.
        const EnvMap variables{{QStringLiteral("GOOD"), suiteCipher().encrypt(QStringLiteral("x"))},
                               {QStringLiteral("TARGET"), stored}};
        // The flag moves the same map between the two sources, and the other source stays empty.
        const Task task =
            shellTask(QStringLiteral("touch '%1'").arg(marker), std::nullopt, global ? EnvMap() : variables);
        Received received;
        const ExecutionLog log = run(task, 30, &received, {}, global ? variables : EnvMap());
        QCOMPARE(log.status(), ExecutionStatus::failed);
        QCOMPARE(log.exitCode(), std::nullopt);
        QVERIFY(!QFile::exists(marker));
        QVERIFY2(log.stderrText().contains(QStringLiteral(u"環境変数 \"TARGET\" の値を復号できません")),
                 qPrintable(log.stderrText()));
        // The message names the variable but must not repeat what was stored for it. In the plain
        // text row that would put the value itself into the log.
        QVERIFY(!log.stderrText().contains(stored));
        QCOMPARE(received.err, log.stderrText());
    }

    void variablesOpenOnlyUnderTheExecutorsKey_data()
    {
        QTest::addColumn<QByteArray>("executorKey"); // empty: a cipher without key
        QTest::addColumn<bool>("runs");
        QTest::newRow("the key they were sealed under") << QByteArray(kTestSecretKey) << true;
        QTest::newRow("another key") << QByteArray("another key, 32 characters long!") << false;
        QTest::newRow("no key") << QByteArray() << false;
    }

    void variablesOpenOnlyUnderTheExecutorsKey()
    {
        QFETCH(QByteArray, executorKey);
        QFETCH(bool, runs);
        const SecretCipher cipher =
            executorKey.isEmpty() ? SecretCipher::withoutKey(QStringLiteral("no key")) : SecretCipher(executorKey);
        QTemporaryDir dir;
        const QString marker = QDir(dir.path()).filePath(QStringLiteral("ran"));
        // The value is sealed with the suite's key in each row, so the executor's cipher is the
        // one thing that changes.
        const EnvMap variables{{QStringLiteral("TARGET"), suiteCipher().encrypt(QStringLiteral("sealed value"))}};
        // The marker shows that the command started, and the printed text shows that it received
        // the opened value. The two are checked separately.
        const Task task =
            shellTask(QStringLiteral("touch '%1'; printf '%s' \"$TARGET\"").arg(marker), std::nullopt, variables);
        const ExecutionLog log = run(task, 30, nullptr, {}, {}, cipher);
        QCOMPARE(QFile::exists(marker), runs);
        if (runs) {
            QCOMPARE(log.status(), ExecutionStatus::success);
            QCOMPARE(log.stdoutText(), QStringLiteral("sealed value"));
        } else {
            QCOMPARE(log.status(), ExecutionStatus::failed);
            QVERIFY2(log.stderrText().contains(QStringLiteral(u"環境変数 \"TARGET\" の値を復号できません")),
                     qPrintable(log.stderrText()));
        }
    }

    void customFolderIsSearchedFirst()
    {
        QTemporaryDir dir;
        QFile probe(dir.filePath(QStringLiteral("tikkaro-probe")));
        QVERIFY(probe.open(QIODevice::WriteOnly));
        probe.write("#!/bin/sh\necho probe ran\n");
        // Closing writes the buffered script out before the shell needs it. Linux can also refuse
        // to execute a file that is still open for writing.
        probe.close();
        probe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // The same folder is given twice, once padded with spaces. It must come first in PATH
        // without the padding and appear once, so trimming has to happen before duplicates are
        // compared.
        const QStringList customPaths{QStringLiteral("  ") + dir.path() + QStringLiteral(" "),
                                      dir.path() + QStringLiteral("/missing"),
                                      dir.path()};
        const ExecutionLog log =
            run(shellTask(QStringLiteral("tikkaro-probe; printf '%s' \"$PATH\"")), 30, nullptr, customPaths);
        QCOMPARE(log.status(), ExecutionStatus::success);
        // The script's line ends with a newline and PATH is printed after it, so index 0 is the
        // script's output and index 1 is the search path.
        const QStringList lines = log.stdoutText().split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QStringLiteral("probe ran"));
        const QStringList path = lines.value(1).split(QLatin1Char(':'));
        QCOMPARE(path.value(0), dir.path());
        QCOMPARE(path.count(dir.path()), 1);
        QVERIFY(path.contains(QStringLiteral("/usr/bin")));
    }

    // A command that reads its input finds it empty at once instead of waiting for the time limit.
    void standardInputIsEmpty_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("out");
        QTest::newRow("cat") << QStringLiteral("cat; echo done") << QStringLiteral("done\n");
        // At end of input read returns 1 and leaves x empty, which gives "read 1 []".
        QTest::newRow("read") << QStringLiteral("read x; echo \"read $? [$x]\"") << QStringLiteral("read 1 []\n");
    }

    void standardInputIsEmpty()
    {
        QFETCH(QString, command);
        QFETCH(QString, out);
        // A command left waiting for input would hit this short limit and be logged as a timeout
        // instead of a success.
        const ExecutionLog log = run(shellTask(command), 2);
        QCOMPARE(log.status(), ExecutionStatus::success);
        QCOMPARE(log.stdoutText(), out);
    }

    void outputThatIsNotUtf8StillSucceeds()
    {
        // The doubled backslashes reach printf as octal escapes for the bytes 0xFF and 0xFE.
        // Neither can occur in UTF-8, so each decodes to one replacement character, and the
        // neighbouring "a" and "b" survive.
        const ExecutionLog log = run(shellTask(QStringLiteral("printf 'a\\377b'; printf '\\376' >&2")));
        QCOMPARE(log.status(), ExecutionStatus::success);
        QCOMPARE(log.exitCode(), std::optional<int>(0));
        QCOMPARE(log.stdoutText(), QStringLiteral(u"a\uFFFDb"));
        QCOMPARE(log.stderrText(), QStringLiteral(u"\uFFFD"));
    }

    void characterSplitAcrossReadsDecodesWhole()
    {
        Received received;
        // The three bytes of "あ" arrive in two writes with a pause between them.
        const ExecutionLog log =
            run(shellTask(QStringLiteral("printf '\\343\\201'; sleep 0.2; printf '\\202'")), 30, &received);
        // The bytes are E3 81, then 82. Decoding each read by itself would give replacement
        // characters, so the unfinished bytes must be held until the rest arrives.
        QCOMPARE(log.stdoutText(), QStringLiteral(u"あ"));
        QCOMPARE(received.out, QStringLiteral(u"あ"));
    }

    void hugeOutputIsBounded()
    {
        constexpr qint64 total = 50'000'000;
        Received received;
        // head exits after the requested bytes and yes is then ended by the closed pipe. The shell
        // reports the status of the last command in the pipeline, so the run still counts as a
        // success.
        const ExecutionLog log = run(shellTask(QStringLiteral("yes | head -c %1").arg(total)), 60, &received);
        QCOMPARE(log.status(), ExecutionStatus::success);
        // The callback saw everything; the log keeps the ends and says how much it left out.
        QCOMPARE(received.outLength, total);
        const QString text = log.stdoutText();
        // The extra 100 leaves room for the omission line between the two kept ends.
        QVERIFY(text.size() <= BoundedOutput::kDefaultHeadBytes + BoundedOutput::kDefaultTailBytes + 100);
        QVERIFY(text.startsWith(QStringLiteral("y\ny\n")));
        QVERIFY(text.endsWith(QStringLiteral("y\ny\n")));
        const qsizetype markerStart = text.indexOf(QStringLiteral(u"…（"));
        QVERIFY(markerStart > 0);
        const qsizetype markerEnd = text.indexOf(QLatin1Char('\n'), markerStart) + 1;
        // The omission line is not command output and is subtracted, newline included. If the text
        // had 1,030 characters and that line took 30, then 1,000 were shown and the marker must
        // name 49,999,000.
        const qint64 shown = text.size() - (markerEnd - markerStart);
        QCOMPARE(text.mid(markerStart, markerEnd - markerStart - 1), BoundedOutput::omissionMarker(total - shown));
    }

    void concurrentRunsKeepTheirOwnOutput()
    {
        ProcessExecutor executor(suiteCipher());
        const ProcessExecutor::OutputCallback ignore = [](const QString&, bool) {
        };
        // A QCoro task starts when it is called, so both commands are under way before the first
        // wait. The slow one starts first and ends last, with its own text and exit code, so any
        // mix-up inside the shared executor shows.
        QCoro::Task<ExecutionLog> slow =
            executor.execute(shellTask(QStringLiteral("sleep 0.3; echo slow; exit 1")), {}, {}, ignore, 30);
        QCoro::Task<ExecutionLog> fast = executor.execute(shellTask(QStringLiteral("echo fast")), {}, {}, ignore, 30);
        const ExecutionLog fastLog = waitForTask(std::move(fast));
        const ExecutionLog slowLog = waitForTask(std::move(slow));
        QCOMPARE(fastLog.stdoutText(), QStringLiteral("fast\n"));
        QCOMPARE(fastLog.status(), ExecutionStatus::success);
        QCOMPARE(slowLog.stdoutText(), QStringLiteral("slow\n"));
        QCOMPARE(slowLog.status(), ExecutionStatus::failed);
    }
};

// Creates a QCoreApplication, which gives the coroutines an event loop without needing a display.
QTEST_GUILESS_MAIN(TestProcessExecutor)
#include "test_process_executor.moc"
