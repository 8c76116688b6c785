#include "platform/url_opener.h"
#include "utils/diagnostics.h"
#include "utils/url_handler.h"

namespace url_opener {

QCoro::Task<> openUrl(QString address)
{
    try {
        // xdg-open hands the address to the browser the user chose for the desktop session.
        const QStringList arguments{url_handler::checkedAddress(address)};
        QCoro::Task<> running = url_handler::run(QStringLiteral("xdg-open"), arguments);
        co_await std::move(running);
    } catch (const std::exception& failure) {
        diagnostics::error(QStringLiteral("ブラウザ起動中にエラーが発生しました"), failure);
    }
}

} // namespace url_opener
