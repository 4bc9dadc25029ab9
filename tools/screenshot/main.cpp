// Saves what an X display shows, cropped to the windows on it, as a PNG: for the README's
// pictures and for checks that a window came up.
//
// Usage: screenshot <out.png> [delay-ms]
// Exits 1 when the screen holds nothing but its background.

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: screenshot <out.png> [delay-ms]\n");
        return 2;
    }
    if (argc > 2)
        QThread::msleep(std::strtoul(argv[2], nullptr, 10));

    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QRgb background = screen.pixel(0, 0);
    QRect used;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            if (screen.pixel(x, y) != background)
                used |= QRect(x, y, 1, 1);
    if (used.isEmpty()) {
        std::fprintf(stderr, "screenshot: the screen is blank\n");
        return 1;
    }
    if (!screen.copy(used).save(argv[1])) {
        std::fprintf(stderr, "screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %dx%d\n", argv[1], used.width(), used.height());
    return 0;
}
