/*
 * Brings an SSH server up and down through a shell script and keeps what the script reports about
 * it. start() parses key=value lines into one map, from which the port, the login, the key files'
 * folder and the argument for stopping are read, so those need a successful start() first. The
 * "dir" entry doubles as the sign that there is something to stop. Checking for availability and
 * generating key pairs do not depend on a running server.
 */
#include "support/sshd_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace {

// Tries PATH first, then the sbin folders, which an ordinary PATH often lacks. The result is empty
// when neither has the tool.
QString findTool(const QString& name)
{
    const QStringList systemFolders{QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")};
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty()) {
        path = QStandardPaths::findExecutable(name, systemFolders);
    }
    return path;
}

// Drops the comment field and the line end: "ssh-ed25519 AAAA me@host\n" becomes "ssh-ed25519
// AAAA". A text with fewer than two fields gives an empty array.
QByteArray firstTwoFields(const QByteArray& publicKeyLine)
{
    const QList<QByteArray> fields = publicKeyLine.simplified().split(' ');
    return fields.size() >= 2 ? fields[0] + ' ' + fields[1] : QByteArray();
}

} // namespace

SshdFixture::~SshdFixture()
{
    stop();
}

QString SshdFixture::scriptPath()
{
    QString root = qEnvironmentVariable("TIKKARO_SOURCE_DIR");
#ifdef QT_TESTCASE_SOURCEDIR
    // Run by hand rather than by CTest: the tests folder is known from the build.
    if (root.isEmpty()) {
        root = QString::fromUtf8(QT_TESTCASE_SOURCEDIR) + QStringLiteral("/..");
    }
#endif
    // cleanPath() folds the "/.." added above: "/src/tests/.." leads to
    // "/src/scripts/sshd_fixture.sh".
    return root.isEmpty() ? QString() : QDir::cleanPath(root + QStringLiteral("/scripts/sshd_fixture.sh"));
}

QString SshdFixture::unavailableReason()
{
#if defined(Q_OS_UNIX)
    if (geteuid() != 0) {
        return QStringLiteral("the sshd fixture needs root");
    }
    for (const QString& tool : {QStringLiteral("sshd"),
                                QStringLiteral("ssh-keygen"),
                                QStringLiteral("useradd"),
                                QStringLiteral("chpasswd"),
                                QStringLiteral("userdel")}) {
        if (findTool(tool).isEmpty()) {
            return tool + QStringLiteral(" is not installed");
        }
    }
    if (scriptPath().isEmpty() || !QFileInfo::exists(scriptPath())) {
        return QStringLiteral("scripts/sshd_fixture.sh not found (set TIKKARO_SOURCE_DIR)");
    }
    return {};
#else
    return QStringLiteral("the sshd fixture runs on POSIX systems only");
#endif
}

bool SshdFixture::start()
{
    // A second start() would overwrite the "dir" of the first server, and nothing could stop that
    // one any more.
    stop();
    QProcess script;
    script.start(QStringLiteral("bash"), {scriptPath(), QStringLiteral("start")});
    // A false wait means the script could not be run or took over 60 seconds. The exit status is
    // checked as well because an exit code means nothing after a crash.
    if (!script.waitForFinished(60000) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
        error_ = QStringLiteral("sshd fixture did not start: ") + QString::fromUtf8(script.readAllStandardError());
        // Has no effect on a script that has already ended; it is for one that ran out of time.
        script.kill();
        return false;
    }
    for (const QByteArray& line : script.readAllStandardOutput().split('\n')) {
        // Splits at the first "=" only, so "password=a=b" keeps "a=b" as its value. Lines without
        // a key are skipped.
        const qsizetype equals = line.indexOf('=');
        if (equals > 0) {
            settings_.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
        }
    }
    // port() is 0 for a missing or non-numeric entry. The map is kept on failure, so a "dir" that
    // was printed still reaches stop().
    if (port() <= 0 || user().isEmpty() || value(QStringLiteral("dir")).isEmpty()) {
        error_ = QStringLiteral("sshd fixture printed no settings");
        return false;
    }
    return true;
}

void SshdFixture::stop()
{
    const QString dir = value(QStringLiteral("dir"));
    // Nothing was started, or it was stopped already; this lets the destructor follow an explicit
    // stop() without running the script twice.
    if (dir.isEmpty()) {
        return;
    }
    QProcess script;
    script.start(QStringLiteral("bash"), {scriptPath(), QStringLiteral("stop"), dir});
    script.waitForFinished(30000);
    // From here on port() is 0 and user() is empty until the next start().
    settings_.clear();
}

int SshdFixture::port() const
{
    return value(QStringLiteral("port")).toInt();
}

bool SshdFixture::authorizeKey(const QByteArray& publicKeyLine)
{
    QFile file(value(QStringLiteral("dir")) + QStringLiteral("/authorized_keys/") + user());
    // Append mode keeps keys authorized earlier and creates the file when there is none yet.
    if (!file.open(QIODevice::Append)) {
        return false;
    }
    // Trimming first gives exactly one line per key, whether or not the text came with its own
    // line end.
    return file.write(publicKeyLine.trimmed() + '\n') > 0;
}

QByteArray SshdFixture::hostPublicKey() const
{
    QFile file(value(QStringLiteral("dir")) + QStringLiteral("/host_ed25519_key.pub"));
    return file.open(QIODevice::ReadOnly) ? firstTwoFields(file.readAll()) : QByteArray();
}

// ssh-keygen writes the private key to `name` and the public one to `name`.pub. Neither should
// exist beforehand: it asks before overwriting, and nothing here answers. A failed run or an
// unreadable file gives nullopt.
std::optional<SshdFixture::KeyPair> SshdFixture::generateKeyPair(
    const QString& directory, const QString& name, const QString& type, const QString& passphrase, bool pem)
{
    const QString path = QDir(directory).filePath(name);
    // The passphrase is passed even when empty, because without -N ssh-keygen would prompt for
    // one.
    QStringList arguments{QStringLiteral("-q"),
                          QStringLiteral("-t"),
                          type,
                          QStringLiteral("-N"),
                          passphrase,
                          QStringLiteral("-C"),
                          QString(),
                          QStringLiteral("-f"),
                          path};
    // Only RSA gets an explicit size; the other types use ssh-keygen's own.
    if (type == QLatin1String("rsa")) {
        arguments << QStringLiteral("-b") << QStringLiteral("2048");
    }
    if (pem) {
        arguments << QStringLiteral("-m") << QStringLiteral("PEM");
    }
    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"), arguments);
    if (!keygen.waitForFinished(30000) || keygen.exitCode() != 0) {
        return std::nullopt;
    }
    QFile privateFile(path);
    QFile publicFile(path + QStringLiteral(".pub"));
    if (!privateFile.open(QIODevice::ReadOnly) || !publicFile.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return KeyPair{privateFile.readAll(), firstTwoFields(publicFile.readAll())};
}
