/*
 * Builds the text of the update script, one function for cmd.exe and one for sh, and leaves
 * writing and running it to the caller. Each function first prepares its paths for its own shell,
 * then appends the lines in running order: wait, copy, start the program, delete the script.
 */
#include "services/update/update_script.h"

#include "utils/app_exception.h"

namespace update_script {
namespace {

QString batchPath(const QString& path)
{
    // Windows paths, whichever machine writes the text.
    QString native = path;
    native.replace(QLatin1Char('/'), QLatin1Char('\\'));
    for (const QChar c : std::as_const(native)) {
        if (c == QLatin1Char('"') || c.unicode() < 0x20) {
            throw AppException(
                QStringLiteral("アップデートスクリプトに使えない文字がパスに含まれています: %1").arg(native));
        }
    }
    // Doubled only after the check, so the error message shows the path undoubled: C:/a%b is
    // checked as C:\a%b and returned as C:\a%%b.
    native.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return native;
}

} // namespace

QByteArray windowsBatch(const Paths& paths)
{
    const QString extract = batchPath(paths.extractDir);
    const QString install = batchPath(paths.installDir);
    const QString exe = batchPath(paths.executable);
    QString script;
    // The text is UTF-8; cmd.exe reads a script in the console's code page, which would garble
    // every path with Japanese (or any non-ASCII) characters. Switched before any path is read.
    script += QStringLiteral("chcp 65001 >nul\n");
    script += QStringLiteral("@echo off\n");
    script += QStringLiteral("timeout /t 2 /nobreak > nul\n");
    script +=
        QStringLiteral("xcopy /y /e /i \"") + extract + QStringLiteral("\\*\" \"") + install + QStringLiteral("\\\"\n");
    // start takes a first quoted argument as the window title; the empty pair keeps the path from
    // being read as one.
    script += QStringLiteral("start \"\" \"") + exe + QStringLiteral("\"\n");
    script += QStringLiteral("del %0\n");
    return script.toUtf8();
}

QString shellQuote(const QString& text)
{
    QString quoted = text;
    // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QByteArray posixShell(const Paths& paths, qint64 waitForPid, const QString& scriptPath)
{
    // The trailing "/." makes cp copy the folder's contents, dot files included, and not the
    // folder itself.
    const QString extract = shellQuote(paths.extractDir + QStringLiteral("/."));
    const QString install = shellQuote(paths.installDir + QLatin1Char('/'));
    const QString exe = shellQuote(paths.executable);
    const QString self = shellQuote(scriptPath);
    QString script;
    script += QStringLiteral("#!/bin/sh\n");
    // Copying over a running executable fails or breaks it: wait for the process itself.
    script += QStringLiteral("pid=%1\n").arg(waitForPid);
    script += QStringLiteral("tries=0\n");
    script += QStringLiteral("while kill -0 \"$pid\" 2>/dev/null; do\n");
    script += QStringLiteral("    tries=$((tries + 1))\n");
    // The 151st check that still finds the process gives up, after 150 pauses: 150 x 0.2 s = 30 s,
    // or about 150 s where sleep refuses fractions and the one-second fallback runs.
    script += QStringLiteral("    if [ \"$tries\" -gt 150 ]; then\n");
    script += QStringLiteral("        rm -f ") + self + QLatin1Char('\n');
    script += QStringLiteral("        exit 1\n");
    script += QStringLiteral("    fi\n");
    script += QStringLiteral("    sleep 0.2 2>/dev/null || sleep 1\n");
    script += QStringLiteral("done\n");
    script += QStringLiteral("cp -R ") + extract + QLatin1Char(' ') + install + QLatin1Char('\n');
    // Either branch runs the program in the background, so sh goes on to the rm without waiting
    // for it to end.
    script += QStringLiteral("if command -v setsid >/dev/null 2>&1; then\n");
    script += QStringLiteral("    setsid ") + exe + QStringLiteral(" </dev/null >/dev/null 2>&1 &\n");
    script += QStringLiteral("else\n");
    script += QStringLiteral("    nohup ") + exe + QStringLiteral(" </dev/null >/dev/null 2>&1 &\n");
    script += QStringLiteral("fi\n");
    script += QStringLiteral("rm -f ") + self + QLatin1Char('\n');
    return script.toUtf8();
}

} // namespace update_script
