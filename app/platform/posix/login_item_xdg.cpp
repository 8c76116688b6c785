#include "platform/known_folders.h"
#include "platform/login_item.h"
#include "utils/app_exception.h"
#include "utils/atomic_file_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The file name is fixed rather than taken from the application name, so a name can never steer
// where we write, and disable() always finds what enable() wrote.
const QString kFileName = QStringLiteral("tikkaro.desktop");

QString autostartFolder()
{
    return known_folders::configurationBase() + QStringLiteral("/autostart");
}

QString autostartFile()
{
    return autostartFolder() + QLatin1Char('/') + kFileName;
}

// Desktop entry values may hold no control characters; the three common ones have escapes.
bool hasUnwritableControlCharacter(const QString& value)
{
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\n' && u != u'\t' && u != u'\r') || u == 0x7f) {
            return true;
        }
    }
    return false;
}

// The escapes every string value of a desktop entry goes through when it is read.
QString escapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        switch (c.unicode()) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u' ':
            // Leading white space of a value is dropped by readers unless escaped.
            out += i == 0 ? QStringLiteral("\\s") : QStringLiteral(" ");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// One Exec argument: always quoted, so no character of the path (space, quote, ';', '~', ...) can
// split it or be taken as an operator. Inside the quotes '"', '`', '$' and '\' take a backslash.
// '%' starts a field code anywhere on the line, so a literal one is written twice.
QString quoteExecArgument(const QString& argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
    }
    quoted += QLatin1Char('"');
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}

// The note goes twice: as a comment line for whoever opens the file, and as the Comment key,
// which the desktop's list of programs started at login shows beside the name.
QByteArray entryText(const QString& appName, const QString& appPath, const QString& note)
{
    QString text;
    if (!note.isEmpty()) {
        // A comment ends at the line's end: every line of the note gets its own '#'.
        text += QStringLiteral("# ") + QString(note).replace(QLatin1Char('\n'), QStringLiteral("\n# ")) +
                QLatin1Char('\n');
    }
    text += QStringLiteral("[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name=%1\n")
                .arg(escapeValue(appName));
    if (!note.isEmpty()) {
        text += QStringLiteral("Comment=%1\n").arg(escapeValue(note));
    }
    text += QStringLiteral("Exec=%1\n"
                           "X-GNOME-Autostart-enabled=true\n")
                .arg(escapeValue(quoteExecArgument(appPath)));
    return text.toUtf8();
}

// The boolean keys of the main group that switch an autostart entry off.
bool switchedOff(const QString& text)
{
    bool inMainGroup = false;
    for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || equals < 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        const bool isTrue = value == QLatin1String("true") || value == QLatin1String("1");
        const bool isFalse = value == QLatin1String("false") || value == QLatin1String("0");
        if ((key == QLatin1String("Hidden") && isTrue) ||
            (key == QLatin1String("X-GNOME-Autostart-enabled") && isFalse)) {
            return true;
        }
    }
    return false;
}

// XDG autostart: the session starts every entry in $XDG_CONFIG_HOME/autostart at login.
class XdgAutostartLoginItem final : public LoginItem
{
public:
    void enable(const QString& appName, const QString& appPath, const QString& note) override
    {
        if (hasUnwritableControlCharacter(appName) || hasUnwritableControlCharacter(appPath) ||
            hasUnwritableControlCharacter(note)) {
            throw AppException(QStringLiteral(
                "アプリ名または実行ファイルのパスに、自動起動ファイルに書き込めない制御文字が含まれています。"));
        }
        const QString file = autostartFile();
        if (QFileInfo(file).isDir()) {
            throw AppException(
                QStringLiteral("自動起動ファイル %1 の場所にフォルダがあるため登録できません。").arg(file));
        }
        const QString folder = autostartFolder();
        if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
            throw AppException(QStringLiteral("自動起動フォルダ %1 を作成できません。").arg(folder));
        }
        AtomicFileWriter::writeAtomic(file, entryText(appName, appPath, note));
    }

    void disable(const QString&) override
    {
        const QString file = autostartFile();
        const QFileInfo info(file);
        // A folder of that name is not an entry (the session starts nothing from it), so there is
        // nothing of ours to remove; a link is removed, not what it points to.
        if (!info.isSymLink() && (!info.exists() || info.isDir())) {
            return;
        }
        QFile entry(file);
        if (!entry.remove()) {
            throw AppException(
                QStringLiteral("自動起動ファイル %1 を削除できません: %2").arg(file, entry.errorString()));
        }
    }

    bool isEnabled(const QString&, const QString&) override
    {
        const QString file = autostartFile();
        if (!QFileInfo(file).isFile()) {
            return false;
        }
        QFile entry(file);
        if (!entry.open(QIODevice::ReadOnly)) {
            throw AppException(
                QStringLiteral("自動起動ファイル %1 を読み込めません: %2").arg(file, entry.errorString()));
        }
        return !switchedOff(QString::fromUtf8(entry.readAll()));
    }
};

} // namespace

std::unique_ptr<LoginItem> LoginItem::createForPlatform()
{
    return std::make_unique<XdgAutostartLoginItem>();
}
