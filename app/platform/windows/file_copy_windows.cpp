#include "platform/file_copy.h"

#include <QByteArray>

#include <algorithm>

namespace file_copy {

bool appendRange(QFileDevice& source, qint64 offset, qint64 length, QFileDevice& target, QString& errorText)
{
    if (!source.seek(offset)) {
        errorText = source.errorString();
        return false;
    }
    constexpr qint64 blockSize = qint64(1) << 20;
    QByteArray buffer(static_cast<qsizetype>(std::min(blockSize, std::max<qint64>(length, 1))), Qt::Uninitialized);
    while (length > 0) {
        const qint64 read = source.read(buffer.data(), std::min<qint64>(buffer.size(), length));
        if (read <= 0) {
            errorText = read < 0 ? source.errorString() : QStringLiteral("unexpected end of file");
            return false;
        }
        if (target.write(buffer.constData(), read) != read) {
            errorText = target.errorString();
            return false;
        }
        length -= read;
    }
    return true;
}

} // namespace file_copy
