/*
 * Reads the icon code point map line by line and collects its keys in a set, so duplicates
 * collapse and lines of another shape are passed over.
 */
#include "support/material_icon_names.h"

#include <QFile>
#include <QRegularExpression>

QString materialIconNamesFile()
{
    return qEnvironmentVariable("TIKKARO_SOURCE_DIR") + QStringLiteral("/assets/fonts/material-icons-codepoints.scss");
}

QSet<QString> materialIconNames()
{
    QFile file(materialIconNamesFile());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Lines of the code point map look like:	"cleaning_services": f0ff,
    static const QRegularExpression entry(QStringLiteral("^\\s*\"([a-z0-9_]+)\"\\s*:"));
    QSet<QString> names;
    while (!file.atEnd()) {
        const auto match = entry.match(QString::fromUtf8(file.readLine()));
        if (match.hasMatch()) {
            // Capture 1 is the key without its quotes, cleaning_services for the line above.
            names.insert(match.captured(1));
        }
    }
    return names;
}
