// Writes the program's icon as the PNG files of the hicolor icon theme, from the drawing
// the program's window icon uses: <folder>/<size>x<size>/apps/<name>.png for each size.
#include "shell/app_icon.h"

#include <QDir>
#include <QSaveFile>
#include <QString>

#include <cstdio>

namespace {

constexpr int kLargestSize = 1024;

// A size given on the command line: whole digits only, within the theme's range.
int ParseSize(const char* text) {
    bool ok = false;
    const int size = QString::fromLocal8Bit(text).toInt(&ok, 10);
    return ok && size > 0 && size <= kLargestSize ? size : 0;
}

bool WriteIcon(const QString& folder, const QString& name, int size) {
    const QString dir = QString("%1/%2x%2/apps").arg(folder).arg(size);
    if (!QDir().mkpath(dir)) return false;
    QSaveFile file(dir + "/" + name + ".png");
    return file.open(QIODevice::WriteOnly) && DrawApplicationIcon(size).save(&file, "PNG") &&
           file.commit();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <folder> <icon name> <size>...\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        const int size = ParseSize(argv[i]);
        if (size == 0) {
            std::fprintf(stderr, "%s: not an icon size (1 to %d): %s\n", argv[0], kLargestSize,
                         argv[i]);
            return 2;
        }
        if (!WriteIcon(folder, name, size)) {
            std::fprintf(stderr, "%s: can't write the %dx%d icon below %s\n", argv[0], size, size,
                         argv[1]);
            return 1;
        }
    }
    return 0;
}
