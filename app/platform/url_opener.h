#pragma once

#include <QCoroTask>
#include <QString>

// Opens a web address with the desktop's default handler (the user's browser).
namespace url_opener {

// Hands `address` to the desktop and waits for the handler to finish. Only http and https
// addresses are opened (url_handler::checkedAddress); anything else, and any failure, is written
// to the diagnostic output as "ブラウザ起動中にエラーが発生しました: {error}" and never reaches the
// caller. The address is taken by value: the call outlives its caller's temporaries.
//
// Windows: cmd /c start "" {address}. POSIX: xdg-open {address}, the freedesktop URL handler.
QCoro::Task<> openUrl(QString address);

} // namespace url_opener
