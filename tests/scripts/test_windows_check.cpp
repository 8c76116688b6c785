// scripts/windows_check.sh, run as the test command runs it, on small files of our own: what
// compiles for Windows passes, a mistake in Windows code fails with the compiler's message, and a
// remembered clean result never hides a change in a header.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "support/isolated_environment.h"
#include "support/missing_fixture.h"

using namespace Qt::StringLiterals;

namespace {

// What one run of the script came to. The defaults stand for a run that did not end normally: -1
// is neither the 0 nor the 1 the tests compare with, so such a run fails a test whichever verdict
// it expects.
struct Outcome
{
    int exitCode = -1;
    QString output;
};

} // namespace

// The tests work from outside: they write small sources into a temporary folder, have check() run
// the script on them, and judge it by its exit code and printed text alone.
class TestWindowsCheck : public QObject
{
    Q_OBJECT

private:
    // Set in initTestCase(), which Qt Test runs before the other slots; check() hands it to bash
    // as the script to run.
    QString script_;

    // Replaces the whole file and reports false on a failed open or a short write. The file is
    // closed when the function returns, so its bytes are on disk before the script is started.
    static bool write(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
    }

    // Runs the check on the given files with its own result cache; warnings are errors when asked.
    Outcome check(const QStringList& files, const QString& cache, bool werror)
    {
        // Starts from the test's own environment because the script still needs the search path to
        // find its tools. The changes below go into this copy and reach the child process alone.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"TIKKARO_WINDOWS_CHECK_CACHE"_s, cache);
        environment.insert(u"TIKKARO_WERROR"_s, werror ? u"ON"_s : u"OFF"_s);
        // The row decides about warnings, not the CI run the test is part of.
        environment.remove(u"CI"_s);
        // The compiler's messages in plain ASCII quotes.
        environment.insert(u"LC_ALL"_s, u"C"_s);

        QProcess process;
        process.setProcessEnvironment(environment);
        // Compiler messages and the script's own verdict lines may come on different channels;
        // merged, they can be searched as one text.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(u"bash"_s, QStringList{script_} + files);
        Outcome outcome;
        // Waits up to two minutes. A bash that cannot start, a run past the limit and a crash all
        // return the untouched Outcome, with -1 and no text; a process still running is killed
        // when QProcess is destroyed.
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
            return outcome;
        }
        outcome.exitCode = process.exitCode();
        outcome.output = QString::fromUtf8(process.readAll());
        return outcome;
    }

private slots:
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        // An unset variable reads as an empty string, which leaves "/scripts/windows_check.sh".
        // The next check then fails and prints that path, which points to the cause.
        script_ = qEnvironmentVariable("TIKKARO_SOURCE_DIR") + u"/scripts/windows_check.sh"_s;
        QVERIFY2(QFile::exists(script_), qPrintable(script_));
        // The rows below need both a C++ compiler and a resource compiler for Windows. The first
        // one not found on the search path is named in the message.
        for (const QString& tool : {u"x86_64-w64-mingw32-g++-posix"_s, u"x86_64-w64-mingw32-windres"_s}) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                SKIP_OR_FAIL_WITHOUT_FIXTURE(tool + u" is not installed (scripts/setup.sh installs it)"_s);
            }
        }
    }

    void judgesWindowsCode_data()
    {
        // The names and types here must match the QFETCH lines of judgesWindowsCode(). The
        // expected result is a column of its own because it cannot be told from werror: one and
        // the same source passes or fails by it.
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<bool>("werror");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<QString>("message");

        // Qt's Windows branch, the Windows headers and their wide strings, and 32-bit long.
        QTest::newRow("Windows code") << u"known_folder.cpp"_s
                                      << QByteArray(
                                             "#include \"platform/os_family.h\"\n"
                                             "#include <QString>\n"
                                             "#include <shlobj.h>\n"
                                             "#include <windows.h>\n"
                                             "static_assert(kHostOsFamily == OsFamily::windows);\n"
                                             "static_assert(sizeof(long) == 4);\n"
                                             "QString roaming()\n"
                                             "{\n"
                                             "    PWSTR path = nullptr;\n"
                                             "    QString result;\n"
                                             "    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, "
                                             "nullptr, &path)))\n"
                                             "        result = QString::fromWCharArray(path);\n"
                                             "    CoTaskMemFree(path);\n"
                                             "    return result;\n"
                                             "}\n")
                                      << false << true << u"ok      "_s;
        // The expected text holds the compiler's straight quotes, which is why check() sets LC_ALL
        // to C; another locale could print other quotes or a translated message.
        QTest::newRow("misspelt Win32 function")
            << u"misspelt.cpp"_s
            << QByteArray("#include <windows.h>\n"
                          "bool flush(HANDLE file) { return FlushFileBufer(file) != FALSE; }\n")
            << false << false << u"'FlushFileBufer' was not declared in this scope"_s;
        QTest::newRow("Linux header") << u"linux_only.cpp"_s
                                      << QByteArray(
                                             "#include <sys/wait.h>\n"
                                             "int reap(int pid) { int status = 0; return waitpid(pid, &status, 0); }\n")
                                      << false << false << u"sys/wait.h: No such file or directory"_s;
        // This row and the next use the same source. With werror on, the cast gives "error:" and
        // exit code 1; with it off, "warning:" and exit code 0.
        QTest::newRow("warning, warnings are errors")
            << u"cast.cpp"_s << QByteArray("int truncated(double value) { return (int)value; }\n") << true << false
            << u"error: use of old-style cast"_s;
        QTest::newRow("warning") << u"cast.cpp"_s << QByteArray("int truncated(double value) { return (int)value; }\n")
                                 << false << true << u"warning: use of old-style cast"_s;
        QTest::newRow("resource script") << u"version.rc"_s
                                         << QByteArray("#include <windows.h>\n"
                                                       "STRINGTABLE\n"
                                                       "BEGIN\n"
                                                       "    1, \"Tikkaro\"\n"
                                                       "END\n")
                                         << false << true << u"ok      "_s;
        // The icon is named but never written to the folder. Looking for its file name alone in
        // the output leaves the resource compiler free in how it words the complaint.
        QTest::newRow("resource script without its icon")
            << u"icon.rc"_s << QByteArray("101 ICON \"no_such_icon.ico\"\n") << false << false << u"no_such_icon.ico"_s;
    }

    void judgesWindowsCode()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, source);
        QFETCH(bool, werror);
        QFETCH(bool, passes);
        QFETCH(QString, message);

        // A new folder for each row, with the cache inside it, so no row can meet a result
        // remembered from another. The two cast.cpp rows have identical content and depend on
        // this.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(fileName);
        QVERIFY(write(path, source));

        const Outcome outcome = check({path}, folder.filePath(u"cache"_s), werror);
        // Failure must be exactly 1. A shell's 127 for a missing command, or the -1 of a run that
        // timed out, does not pass for a rejected source.
        QVERIFY2(outcome.exitCode == (passes ? 0 : 1), qPrintable(outcome.output));
        QVERIFY2(outcome.output.contains(message), qPrintable(outcome.output));
        // The verdict word is padded to eight characters and followed by the full path, so the
        // line must be about this very file and not just contain the word somewhere.
        QVERIFY2(outcome.output.contains((passes ? u"ok      "_s : u"FAILED  "_s) + path), qPrintable(outcome.output));
    }

    // A clean result is remembered by the file as preprocessed, so a change in a header it reads
    // is compiled again; a file with warnings is never remembered, so they show on every run and
    // fail where warnings are errors.
    void remembersOnlyCleanUnchangedInput()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // One cache for all four runs of this test, since what one run leaves for the next is the
        // thing under test.
        const QString cache = folder.filePath(u"cache"_s);
        const QString header = folder.filePath(u"handles.h"_s);
        const QString source = folder.filePath(u"close.cpp"_s);
        const QString warned = folder.filePath(u"warned.cpp"_s);
        QVERIFY(write(header,
                      "#include <windows.h>\ninline bool closeHandle(HANDLE h) { return CloseHandle(h) != FALSE; }\n"));
        QVERIFY(write(source, "#include \"handles.h\"\nbool done(HANDLE h) { return closeHandle(h); }\n"));
        QVERIFY(write(warned, "int truncated(double value) { return (int)value; }\n"));
        const QString remembered = u"(unchanged since it last compiled cleanly)"_s;

        Outcome first = check({source, warned}, cache, false);
        QVERIFY2(first.exitCode == 0, qPrintable(first.output));
        // The cache starts empty, so a file marked as remembered here would mean that results come
        // from somewhere else.
        QVERIFY2(!first.output.contains(remembered), qPrintable(first.output));

        Outcome second = check({source, warned}, cache, false);
        QVERIFY2(second.exitCode == 0, qPrintable(second.output));
        QVERIFY2(second.output.contains(u"ok      "_s + source + u' ' + remembered), qPrintable(second.output));
        // The line feed straight after the path is the point: it proves that nothing, and so no
        // note about a remembered result, follows the name of the file with the warning.
        QVERIFY2(second.output.contains(u"ok      "_s + warned + u'\n'), qPrintable(second.output));
        QVERIFY2(second.output.contains(u"warning: use of old-style cast"_s), qPrintable(second.output));
        // Where warnings are errors, the file that passed with a warning fails.
        Outcome strict = check({warned}, cache, true);
        // The cache has by now seen this file pass twice. Had either pass been remembered, this
        // run would end with 0.
        QVERIFY2(strict.exitCode == 1, qPrintable(strict.output));
        QVERIFY2(strict.output.contains(u"FAILED  "_s + warned), qPrintable(strict.output));

        // Only two letters of the header are swapped, so its size stays the same and close.cpp is
        // not touched at all. A cache that looked at the source file or at sizes would still call
        // the result unchanged.
        QVERIFY(write(header,
                      "#include <windows.h>\ninline bool closeHandle(HANDLE h) { return CloseHandel(h) != FALSE; }\n"));
        Outcome third = check({source}, cache, false);
        QVERIFY2(third.exitCode == 1, qPrintable(third.output));
        QVERIFY2(third.output.contains(u"FAILED  "_s + source), qPrintable(third.output));
        // The misspelt name must be in the message, which shows that the new header was compiled
        // and that the run did not fail for some other reason.
        QVERIFY2(third.output.contains(u"'CloseHandel' was not declared"_s), qPrintable(third.output));
    }
};

QTEST_GUILESS_MAIN(TestWindowsCheck)
#include "test_windows_check.moc"
