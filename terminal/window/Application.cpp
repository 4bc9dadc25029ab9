#include "Application.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QTimer>

namespace {

class IdleCursor final : public QObject
{
public:
    IdleCursor(QApplication &app, std::chrono::milliseconds after)
        : QObject(&app)
        , flashTime_(QApplication::cursorFlashTime())
    {
        idle_.setSingleShot(true);
        idle_.setInterval(after);
        connect(&idle_, &QTimer::timeout, this, [] { QApplication::setCursorFlashTime(0); });
        idle_.start();
        app.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
        case QEvent::InputMethod:
            if (QApplication::cursorFlashTime() != flashTime_)
                QApplication::setCursorFlashTime(flashTime_);
            idle_.start();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const int flashTime_;
    QTimer idle_;
};

} // namespace

QString ApplicationTitle()
{
    return QCoreApplication::translate("Application", "串口调试");
}

void StopCursorBlinkWhenIdle(QApplication &app, std::chrono::milliseconds after)
{
    new IdleCursor(app, after);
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
    StopCursorBlinkWhenIdle(app, std::chrono::seconds(10));
}
