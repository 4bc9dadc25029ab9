// Searching the receive area's text, without widgets.
//
// TReceiveSearch scans paragraphs handed to it in document order, each with its position in the
// document and whether it continues the paragraph before it (the pieces of a long line do). A
// text is found within a line, across its pieces, whatever its case. A byte pattern ("55 AA 03")
// is found in the hex text of the bytes, whatever spaces and line breaks stand between the
// pairs; a word that is not a pair of hex digits (a line's number "00042RX:", a time stamp) is
// passed over, so a pattern split between two numbered lines is found too. In a row of hex and
// text (HexTextRows.h) the text column is passed over too: a line whose words from its first pair
// on are pairs three characters apart, followed by a word past where a 17th pair would start.
// Matches do not overlap.
//
// TSearchResults keeps the matches while the area changes under them: the oldest lines dropped,
// text appended, and says which one is the current match.
#pragma once

#include <QString>
#include <QStringMatcher>

#include <cstdint>
#include <optional>
#include <vector>

// Positions in the document; end is one past the last character.
struct TSearchMatch
{
    int start = 0;
    int end = 0;
    bool operator==(const TSearchMatch &) const = default;
};

class TReceiveSearch
{
public:
    // nullopt for an empty text, and with hex for anything but pairs of hex digits (spaces
    // anywhere).
    static std::optional<TReceiveSearch> Make(const QString &text, bool hex);

    bool Hex() const { return hex_; }
    // How many characters before a change the scan must start again to find every match that
    // reaches into it, as long as no more blank space than a line's worth lies between the bytes.
    int Context() const;
    // Matches end after this position: what came before it was searched already.
    void StartAfter(int position) { lastEnd_ = position; }
    void Add(int position, QStringView text, bool continuation);
    // The matches found, in order; the scan ends.
    std::vector<TSearchMatch> Finish();

private:
    TReceiveSearch() = default;
    void addText(int position, QStringView text, bool continuation);
    void addHex(int position, QStringView text, bool continuation);
    // A run of characters that are not blank, at position: part of a word, or all of it.
    void addToWord(int position, const char16_t *chars, qsizetype count);
    void endWord();
    // A word starts at position: whether it starts the text column of a row of hex and text.
    bool textColumnAt(int position);
    // A pair of hex digits read, from start to end.
    void pair(uint8_t value, int start, int end);
    void found(int start, int end);

    bool hex_ = false;
    QString text_;
    QStringMatcher matcher_; // text_, whatever its case
    std::vector<uint8_t> bytes_;
    int lastEnd_ = -1;
    std::vector<TSearchMatch> matches_;
    // Text: the end of the line so far, a character short of the text, with its positions.
    QString tail_;
    std::vector<int> tailPositions_;
    // Hex: the word being read; how many of the pattern's bytes the last pairs match, and where
    // to go on from after a mismatch (Knuth-Morris-Pratt, so that repetitive data costs no more
    // than any other); the starts of the last pairs as a ring.
    int wordStart_ = 0;
    int wordEnd_ = 0;
    int wordLength_ = 0;
    int wordValue_ = 0;
    bool wordHex_ = true;
    // The line's first pair, whether every word since was a pair on its grid, and whether the
    // rest of the line is a text column.
    int gridStart_ = -1;
    bool onGrid_ = false;
    bool inTextColumn_ = false;
    size_t matched_ = 0;
    std::vector<size_t> fallback_;
    std::vector<int> starts_;
    size_t ringNext_ = 0;
};

class TSearchResults
{
public:
    // The matches of a new search; the current one is the first that starts at from or after,
    // or the last before it.
    void Reset(std::vector<TSearchMatch> matches, int from);
    // Replaces the matches that start at from or after with found, keeping the current match
    // where it was when it is found again.
    void Replace(int from, std::vector<TSearchMatch> found);
    // The document changed at position: removed characters went, added came. Matches in what
    // went go with it; those after it move.
    void Edited(int position, int removed, int added);
    void Clear();

    const std::vector<TSearchMatch> &Matches() const { return matches_; }
    int Count() const { return int(matches_.size()); }
    // The index of the current match, or -1 when there is none.
    int Current() const { return current_; }
    void Next();
    void Previous();
    // The indexes of the matches that reach into [from, to), as a half-open range.
    std::pair<int, int> Within(int from, int to) const;

private:
    void setCurrentAt(int position);

    std::vector<TSearchMatch> matches_;
    int current_ = -1;
};
