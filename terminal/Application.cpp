#include "Application.h"

#include <QApplication>
#include <QFont>
#include <QIcon>

QString ApplicationTitle()
{
    return QStringLiteral("串口调试");
}

void SetupApplication(QApplication &app)
{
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
