#include "Application.h"

#include <QApplication>
#include <QFont>
#include <QIcon>

#include <malloc.h>

QString ApplicationTitle()
{
    return QStringLiteral("串口调试");
}

void SetupApplication(QApplication &app)
{
    // The receive area keeps megabytes of text and copies it when its oldest lines go. Left to
    // its defaults the allocator hands such blocks back to the system and faults fresh pages in
    // for the next copy, which stalls the window for tens of milliseconds; kept in the heap they
    // are reused at once. Memory stays bounded by the scroll-back all the same.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);

    // No display name: Qt would append it to every dialog's title.
    QApplication::setApplicationName("serialdesk");
    QApplication::setApplicationVersion(SERIALDESK_VERSION);
    QApplication::setOrganizationName("Serial Desk");
    QApplication::setOrganizationDomain("serialdesk.org");
    QGuiApplication::setDesktopFileName("org.serialdesk.SerialDesk");
    QApplication::setWindowIcon(QIcon::fromTheme("org.serialdesk.SerialDesk"));

    // SimSun where it is installed; otherwise the CJK fonts Linux distributions ship.
    QFont::insertSubstitutions("宋体", { "SimSun", "NSimSun", "Noto Sans CJK SC", "Noto Serif CJK SC",
                                          "WenQuanYi Micro Hei", "WenQuanYi Zen Hei", "AR PL UMing CN",
                                          "Droid Sans Fallback" });
    QFont font("宋体");
    font.setPixelSize(12);
    app.setFont(font);
}
