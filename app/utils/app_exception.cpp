/*
 * Keeps each message in UTF-8 as well, so that the pointer what() returns stays valid while the
 * exception lives.
 */
#include "utils/app_exception.h"

AppException::AppException(QString message)
    : message_(std::move(message))
    , utf8_(message_.toStdString())
{
}

QString errorText(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const AppException*>(&error)) {
        return own->toString();
    }
    return QString::fromUtf8(error.what());
}
