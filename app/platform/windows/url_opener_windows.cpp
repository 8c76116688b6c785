#include "platform/known_folders.h"
#include "platform/url_opener.h"
#include "utils/diagnostics.h"
#include "utils/url_handler.h"

#include <windows.h>

namespace url_opener {

QCoro::Task<> openUrl(QString address)
{
    try {
        // "start" takes its first quoted argument as a window title: the empty one keeps the
        // address from being read as the title. The checked address holds no character that
        // cmd.exe would treat as an operator, so it stays one argument.
        const QString url = url_handler::checkedAddress(address);
        const QStringList arguments{QStringLiteral("/c"), QStringLiteral("start"), QString(), url};
        QCoro::Task<> running = url_handler::run(known_folders::commandInterpreter(), arguments);
        co_await std::move(running);
    } catch (const std::exception& failure) {
        diagnostics::error(QStringLiteral("ブラウザ起動中にエラーが発生しました"), failure);
    }
}

} // namespace url_opener
