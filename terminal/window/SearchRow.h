// The search row under the receive area, hidden until Ctrl+F opens it; Esc closes it. It looks
// for a text, or with "十六进制" for a byte pattern in the hex display, and shows "N / M". Every
// match on the screen is highlighted and the current one selected, so the area stops following
// the end while the user looks at it; receiving, capture and display go on. A pattern is looked
// for once typing pauses. Text the area drops from its scroll-back takes its matches with it, and
// text that arrives is searched a moment later, from a little before where it came on.
#pragma once

#include "ReceiveSearch.h"

#include <QTimer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;
class TReceiveView;

class TSearchRow : public QWidget
{
    Q_OBJECT
public:
    // How long after a change of the area's text the search catches up with it.
    static constexpr int CatchUpMs = 200;
    // How long typing pauses before a new pattern is looked for through the whole area.
    static constexpr int TypingPauseMs = 150;

    // Ctrl+F in window opens the row.
    TSearchRow(TReceiveView &area, QWidget *window);

    QLineEdit *edtSearch;
    QCheckBox *chkSearchHex;
    QToolButton *btnPrevious;
    QToolButton *btnNext;
    QLabel *lblMatches;
    QToolButton *btnCloseSearch;

    void Open();
    void Close();
    const TSearchResults &Results() const { return results_; }
    // Searches what arrived since the last search now instead of a moment later.
    void CatchUp();
    // Looks for a pattern typed a moment ago now, instead of after the pause.
    void SearchNow();

private:
    void restart();
    void textEdited(int position, int removed, int added);
    void textReplaced();
    void step(bool forward);
    void selectCurrent();
    void showCount();
    void highlight();
    std::optional<TReceiveSearch> pattern() const;

    TReceiveView &area_;
    TSearchResults results_;
    bool invalid_ = false;
    int dirtyFrom_ = -1; // the first position changed since the last search, or -1
    QTimer catchUp_;
    QTimer typing_;
};
