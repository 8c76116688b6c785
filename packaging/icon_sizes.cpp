// Build tool: writes the program's icon as PNG files at the sizes of the freedesktop icon theme,
// for the menu entry of the installed program.
//
//   icon_sizes SOURCE OUTPUT_FOLDER SIZE...
//
// writes OUTPUT_FOLDER/{SIZE}x{SIZE}/apps/tikkaro.png for every SIZE, scaled down from the
// largest image of SOURCE (an .ico or any format Qt reads).

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 4) {
        std::fputs("usage: icon_sizes SOURCE OUTPUT_FOLDER SIZE...\n", stderr);
        return 2;
    }

    // An .ico may hold several images: the largest scales down best.
    QImageReader reader(arguments[1]);
    QImage source;
    do {
        QImage image = reader.read();
        if (image.isNull()) {
            break;
        }
        if (image.width() > source.width()) {
            source = image;
        }
    } while (reader.jumpToNextImage());
    if (source.isNull()) {
        std::fprintf(stderr, "icon_sizes: cannot read %s: %s\n", qPrintable(arguments[1]), qPrintable(reader.errorString()));
        return 1;
    }
    source = source.convertToFormat(QImage::Format_ARGB32);

    for (const QString& sizeText : arguments.mid(3)) {
        bool ok = false;
        const int size = sizeText.toInt(&ok);
        if (!ok || size <= 0 || size > source.width()) {
            std::fprintf(stderr, "icon_sizes: unusable size %s\n", qPrintable(sizeText));
            return 2;
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(arguments[2]).arg(size);
        const QImage scaled = source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (!QDir().mkpath(folder) || !scaled.save(folder + QStringLiteral("/tikkaro.png"), "PNG")) {
            std::fprintf(stderr, "icon_sizes: cannot write %s/tikkaro.png\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
