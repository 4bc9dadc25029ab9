// Serial Desk: a serial-port terminal.

#include "Application.h"
#include "CommandLine.h"
#include "Config.h"
#include "Dialogs.h"
#include "Language.h"
#include "MainForm.h"
#include "PreferenceKeeper.h"
#include "Preferences.h"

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
    const QString preferences = PreferencesFile();
    const TLanguage language
        = cli.language.value_or(TLanguage(LoadPreferences(preferences).language));
    QString out, err;
    if (cli.action != TCommandLine::Action::Window) {
        // Translations need an application object; this one needs no display. Parsed again, the
        // message of a bad argument comes in the language.
        QCoreApplication core(argc, argv);
        UseLanguage(language);
        cli = ParseCommandLine(arguments);
        const int status = RunCommandLine(cli, out, err).value_or(0);
        std::fputs(out.toUtf8().constData(), stdout);
        std::fputs(err.toUtf8().constData(), stderr);
        return status;
    }
    RunCommandLine(cli, out, err);

    QApplication app(argc, argv);
    UseLanguage(language);
    SetupApplication(app);

    TQtDialogs dialogs;
    TfrmMain frmMain(dialogs);
    TCfgForm CfgForm(&frmMain);
    frmMain.SetCfgForm(&CfgForm);
    TPreferenceKeeper keeper(frmMain, dialogs, preferences, { cli.port, cli.baud, cli.language });

    frmMain.show();
    if (cli.open)
        QMetaObject::invokeMethod(frmMain.btnOpen, &QPushButton::click, Qt::QueuedConnection);
    return app.exec();
}
