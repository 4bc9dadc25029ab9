// Serial Desk: a serial-port terminal.

#include "Application.h"
#include "Config.h"
#include "Dialogs.h"
#include "MainForm.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    SetupApplication(app);

    TQtDialogs dialogs;
    TfrmMain frmMain(dialogs);
    TCfgForm CfgForm(&frmMain);
    frmMain.SetCfgForm(&CfgForm);

    if (const QScreen *screen = frmMain.screen())
        frmMain.move(screen->availableGeometry().center() - frmMain.rect().center());
    frmMain.show();
    return app.exec();
}
