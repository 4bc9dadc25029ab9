// Where the lines of the receive view wrap: rows of a line at a width, in a font.
//
// Printable ASCII (hex text, numbered lines, most device text) is wrapped here from a table of
// character advances, as a text layout wraps it (after spaces, anywhere within a word longer than
// a row, spaces at a row's end hanging past it), without shaping a character. Other text is
// wrapped by Qt's text layout. Each row is then shaped on its own, and only when it is shown.
#pragma once

#include <QFont>
#include <QStringView>

#include <array>
#include <vector>

class TReceiveRows
{
public:
    // width: the room for the text, in pixels.
    void Set(const QFont &font, int width);
    int Width() const { return width_; }

    // Where each row of the line starts; the first at 0. plain: printable ASCII only.
    void Starts(QStringView line, bool plain, std::vector<int> &starts) const;
    int Count(QStringView line, bool plain) const;
    // Where to cut a line longer than a piece so that the first part is whole rows: the start of
    // the last row within the piece's length, or 0 when the room is too narrow to tell.
    qsizetype Cut(QStringView line) const;

private:
    // Rows of a plain line; starts may be null.
    int wrapPlain(QStringView line, std::vector<int> *starts) const;
    void wrapOther(QStringView line, std::vector<int> &starts) const;

    QFont font_;
    int width_ = 0;
    qint64 width64_ = 0; // in 64ths of a pixel, as the text layout measures
    std::array<qint64, 95> advance64_ {}; // of ' ' to '~'
};

// Printable ASCII only.
bool IsPlainText(QStringView text);
