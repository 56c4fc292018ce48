// Saves a picture of the whole X display named by $DISPLAY as a PNG file, for the
// end-to-end tests that run the program under Xvfb and for looking at it.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: capdeck_screenshot <file.png>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        std::fprintf(stderr, "capdeck_screenshot: no screen\n");
        return 1;
    }
    const QPixmap picture = screen->grabWindow(0);
    if (picture.isNull() || !picture.save(argv[1], "PNG")) {
        std::fprintf(stderr, "capdeck_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
