// The dialogs that block: message boxes, the application's error box, the file dialog, the
// program's own modal dialogs and the hand-over of a link to the desktop. The program shows real
// dialogs (TQtDialogs); tests install a recorder and see what would have been shown, without a
// modal loop.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QUrl>

#include <exception>
#include <utility>

class QDialog;
class QWidget;

class TDialogs
{
public:
    enum class Icon { None, Information, Warning, Error };

    virtual ~TDialogs() = default;
    // A message box with one OK button.
    virtual void Message(QWidget *parent, const QString &title, const QString &text, Icon icon) = 0;
    // A file name chosen by the user, or an empty text when cancelled. Neither the file nor its
    // folder needs to exist.
    virtual QString ChooseFileName(QWidget *parent, const QString &title, const QString &start) = 0;
    // An existing file chosen by the user, or an empty text when cancelled; the dialog begins in
    // the folder named.
    virtual QString ChooseFileToSend(QWidget *parent, const QString &title, const QString &folder)
        = 0;
    // A name to save a new file under, or an empty text when cancelled; the user has agreed to
    // replace a file that exists. filter is the dialog's choice of files ("PNG 图片 (*.png)");
    // suffix is added to a name typed without one.
    virtual QString ChooseFileToSave(QWidget *parent, const QString &title, const QString &folder,
        const QString &filter, const QString &suffix)
        = 0;
    // Hands a link (mailto:) to the desktop.
    virtual bool OpenUrl(const QUrl &url) = 0;
    // Shows one of the program's dialogs modally; QDialog::Accepted or QDialog::Rejected.
    virtual int Exec(QDialog &dialog) = 0;

    // A message box titled "提示" with the information icon.
    void Inform(QWidget *parent, const QString &text)
    {
        Message(parent, QCoreApplication::translate("Dialogs", "提示"), text, Icon::Information);
    }

    // The application's error box: titled with the application's title, the error icon, and the
    // message with a full stop added unless it already ends in one or in a character below it.
    void ShowError(QWidget *parent, const std::exception &error);

    // Runs a GUI handler. An exception ends the handler and shows the error box; the program goes
    // on with the next event. Exceptions never cross Qt's frames.
    template<typename Handler>
    void Guard(QWidget *parent, Handler &&handler)
    {
        try {
            std::forward<Handler>(handler)();
        } catch (const std::exception &error) {
            ShowError(parent, error);
        }
    }

    // A slot that runs a handler of a widget through Guard.
    template<typename Widget>
    auto Guarded(Widget *widget, void (Widget::*handler)())
    {
        return [this, widget, handler] { Guard(widget, [&] { (widget->*handler)(); }); };
    }
};

class TQtDialogs final : public TDialogs
{
public:
    void Message(QWidget *parent, const QString &title, const QString &text, Icon icon) override;
    QString ChooseFileName(QWidget *parent, const QString &title, const QString &start) override;
    QString ChooseFileToSend(QWidget *parent, const QString &title, const QString &folder) override;
    QString ChooseFileToSave(QWidget *parent, const QString &title, const QString &folder,
        const QString &filter, const QString &suffix) override;
    bool OpenUrl(const QUrl &url) override;
    int Exec(QDialog &dialog) override;
};
