#include "utils/url_handler.h"

#include "utils/app_exception.h"

#include <QCoroSignal>
#include <QProcess>
#include <QUrl>

namespace url_handler {

namespace {

bool isInertCharacter(QChar c)
{
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) {
        return true;
    }
    // Unreserved characters and the delimiters a plain address needs. Left out on purpose:
    // & | < > ^ (cmd.exe operators), % and ! (variable expansion), = , ; (argument separators of
    // "start"), quotes, parentheses and white space.
    return QStringView(u"-._~:/?#[]@+").contains(c);
}

} // namespace

QString checkedAddress(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid() || url.isRelative()) {
        throw AppException(QStringLiteral("アドレスの形式が正しくありません。"));
    }
    // Shown without any password it may carry.
    const QString shown = url.toString(QUrl::RemoveUserInfo);
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https") {
        throw AppException(QStringLiteral("http または https 以外のアドレスは開けません: %1").arg(shown));
    }
    if (url.host().isEmpty()) {
        throw AppException(QStringLiteral("ホスト名のないアドレスは開けません: %1").arg(shown));
    }
    if (!url.userInfo().isEmpty()) {
        throw AppException(QStringLiteral("ユーザー情報を含むアドレスは開けません: %1").arg(shown));
    }
    const QString encoded = url.toString(QUrl::FullyEncoded);
    for (const QChar c : encoded) {
        if (!isInertCharacter(c)) {
            throw AppException(QStringLiteral("使用できない文字を含むアドレスは開けません: %1").arg(shown));
        }
    }
    return encoded;
}

QCoro::Task<> run(QString program, QStringList arguments)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    // A program that cannot be started only ever reports an error, never "started": wait for the
    // state to settle rather than for one of the two.
    while (process.state() == QProcess::Starting) {
        auto settled = qCoro(&process, &QProcess::stateChanged);
        co_await std::move(settled);
    }
    if (process.error() == QProcess::FailedToStart) {
        throw AppException(QStringLiteral("%1 を起動できません: %2").arg(program, process.errorString()));
    }
    // No time limit: some handlers stay until the browser they started is closed, and ending one
    // early could take the browser with it.
    if (process.state() != QProcess::NotRunning) {
        auto finished = qCoro(&process, &QProcess::finished);
        co_await std::move(finished);
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw AppException(QStringLiteral("%1 が終了コード %2 で終了しました。").arg(program).arg(process.exitCode()));
    }
}

} // namespace url_handler
