#pragma once

#include <QString>

#include <exception>
#include <string>

// The one error type of the program: it carries a Japanese message. Shown or logged, its text is
// "Exception: " followed by the message.
class AppException : public std::exception
{
public:
    explicit AppException(QString message);

    const QString& message() const noexcept { return message_; }
    QString toString() const { return QStringLiteral("Exception: ") + message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

// The text form of any error caught as std::exception: ours read "Exception: {message}", others
// give their own description.
QString errorText(const std::exception& error);
