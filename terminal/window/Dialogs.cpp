#include "Dialogs.h"

#include "Application.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

void TDialogs::ShowError(QWidget *parent, const std::exception &error)
{
    QString text = QString::fromUtf8(error.what());
    if (!text.isEmpty() && text.back() > QChar(u'.'))
        text += u'.';
    Message(parent, ApplicationTitle(), text, Icon::Error);
}

void TQtDialogs::Message(QWidget *parent, const QString &title, const QString &text, Icon icon)
{
    static constexpr QMessageBox::Icon icons[] = { QMessageBox::NoIcon, QMessageBox::Information,
        QMessageBox::Warning, QMessageBox::Critical };
    QMessageBox box(icons[int(icon)], title, text, QMessageBox::Ok, parent);
    box.exec();
}

QString TQtDialogs::ChooseFileName(QWidget *parent, const QString &title, const QString &start)
{
    QFileDialog dialog(parent, title, start);
    // Qt's own dialog: the GTK one refuses a name in a folder that does not exist yet, in its
    // open and its save mode alike.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setSizeGripEnabled(true);
    if (!start.isEmpty())
        dialog.selectFile(start);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString TQtDialogs::ChooseFileToSend(QWidget *parent, const QString &title, const QString &folder)
{
    return QFileDialog::getOpenFileName(parent, title, folder);
}

QString TQtDialogs::ChooseFileToSave(QWidget *parent, const QString &title, const QString &folder,
    const QString &filter, const QString &suffix)
{
    QFileDialog dialog(parent, title, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

bool TQtDialogs::OpenUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

int TQtDialogs::Exec(QDialog &dialog)
{
    return dialog.exec();
}
