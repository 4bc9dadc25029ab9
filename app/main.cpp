// Serial Desk: a serial-port terminal.

#include "Application.h"
#include "CommandLine.h"
#include "Config.h"
#include "Dialogs.h"
#include "MainForm.h"
#include "PreferenceKeeper.h"

#include <QApplication>
#include <QPushButton>

#include <cstdio>

int main(int argc, char **argv)
{
    // Before the application object, which needs a display: --help and --list-ports do not.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    TCommandLine cli = ParseCommandLine(arguments);
    QString out, err;
    if (const std::optional<int> status = RunCommandLine(cli, out, err)) {
        std::fputs(out.toUtf8().constData(), stdout);
        std::fputs(err.toUtf8().constData(), stderr);
        return *status;
    }

    QApplication app(argc, argv);
    SetupApplication(app);

    TQtDialogs dialogs;
    TfrmMain frmMain(dialogs);
    TCfgForm CfgForm(&frmMain);
    frmMain.SetCfgForm(&CfgForm);
    TPreferenceKeeper keeper(frmMain, dialogs, PreferencesFile(), { cli.port, cli.baud });

    frmMain.show();
    if (cli.open)
        QMetaObject::invokeMethod(frmMain.btnOpen, &QPushButton::click, Qt::QueuedConnection);
    return app.exec();
}
