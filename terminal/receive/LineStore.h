// The receive area's text, without widgets: a bounded scroll-back of lines.
//
// Lines are closed once their line break arrives and then kept in a few large blocks, one byte a
// character when every character fits in Latin-1 (hex text, numbered lines, ASCII text), two
// otherwise, with an index of where each one starts. Appending goes to the open last line;
// dropping the oldest takes entries off the front of the index and frees a block once no line
// uses it, so both cost the same however much the store holds. What the display asks (empty,
// blank, ends with a line break or a carriage return, how many lines) is kept as counts.
//
// Line breaks: CR LF, a lone CR and a lone LF each end a line. A CR at the end of one append and
// an LF at the start of the next are one pair.
//
// Long lines are kept in pieces of at most kPieceLength characters, cut where the splitter says
// (the view cuts where the text wraps anyway); each piece is a line of its own for the bounds,
// marked as continuing the one before, and the text as received joins them again.
//
// Positions count the characters of every line and one separator between two lines, as a text
// document does. Line ids count every line ever added, so that a line keeps its id while older
// ones go; an edit that adds or removes lines renumbers those after it.
//
// Bounds: at most Limit() lines and Limit() * kColumnsPerLine characters. When either is passed by
// a tenth, the oldest lines are dropped, whole, until both hold again; the open line always
// stays.
#pragma once

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>

// Who a line comes from; the view shows other lines than received ones in a colour of their own.
enum class TLineTag : uint8_t { Received, Sent };

class TLineStore
{
public:
    static constexpr int kDefaultLimitLines = 100000;
    static constexpr int kColumnsPerLine = 60;
    static constexpr qsizetype kPieceLength = 1024;

    // Where to cut a line longer than kPieceLength: a count in [1, kPieceLength].
    using Splitter = std::function<qsizetype(QStringView line)>;
    // Text changed at position: removed characters went, added came (positions before the
    // change). The oldest lines are told of before they go, with their text still there.
    using Listener = std::function<void(qint64 position, qint64 removed, qint64 added)>;

    TLineStore();
    ~TLineStore();
    TLineStore(const TLineStore &) = delete;
    TLineStore &operator=(const TLineStore &) = delete;

    // At least 1; drops the oldest at once when the store holds more.
    void SetLimit(int lines);
    int Limit() const { return limit_; }
    // Without one, a long line is cut after its last space within kPieceLength.
    void SetSplitter(Splitter splitter) { splitter_ = std::move(splitter); }
    // Told of every change but Clear.
    void SetListener(Listener listener) { listener_ = std::move(listener); }

    // Received text, with the line breaks above. The tag is that of the lines the text starts.
    void Append(QStringView text, TLineTag tag = TLineTag::Received);
    // The LF that turns a carriage return at the end into CR LF. An LF that arrives next, at the
    // start of the following text, is the rest of the same pair and is dropped.
    void CompleteLineBreak();
    // A line of its own: after the text when it ends with a line break or is empty (and then
    // followed by a break), otherwise after a break.
    void AddLine(QStringView line, TLineTag tag = TLineTag::Received);
    // The open last line becomes line (without line breaks): a row shown while it fills and
    // completed in place. A carriage return waiting for its LF is forgotten.
    void ReplaceOpen(QStringView line);
    void Clear();
    // The user's edit: the characters from from to to become text (its line breaks of any kind
    // end lines, and a long line is kept in pieces as received ones are). An edit that reaches
    // the end forgets a carriage return waiting for its LF. Returns the positions it put in.
    qint64 Replace(qint64 from, qint64 to, QStringView text);

    bool IsEmpty() const { return lines_.empty() && open_.isEmpty(); }
    // Nothing but characters of codes 0 to 32.
    bool IsBlank() const { return nonBlankLines_ == 0 && openNonBlank_ == 0; }
    bool EndsWithLineBreak() const { return open_.isEmpty() && !lines_.empty() && !openContinues_; }
    bool EndsWithCarriageReturn() const { return lastRawCR_; }

    // Lines held, the open last one included even when empty.
    qint64 LineCount() const { return qint64(lines_.size()) + 1; }
    // Lines held, without an empty last line (where the next line goes).
    qint64 HeldLines() const { return qint64(lines_.size()) + (open_.isEmpty() ? 0 : 1); }
    // The last position: characters and separators.
    qint64 Size() const { return openStart_ - firstStart_ + open_.size(); }
    qint64 FirstLineId() const { return firstId_; }
    // The memory the closed lines take in their blocks.
    qint64 BlockBytes() const;

    // Lines by index, 0 the oldest held and LineCount() - 1 the open one.
    qint64 LineAt(qint64 position) const;
    qint64 LineStart(qint64 index) const;
    qint64 LineLength(qint64 index) const;
    bool Continues(qint64 index) const;
    TLineTag Tag(qint64 index) const;
    // Printable ASCII only: every character is one glyph of its own.
    bool IsPlain(qint64 index) const;
    QString LineText(qint64 index) const;
    // The same into a buffer that keeps its room.
    void LineText(qint64 index, QString &into) const;

    // The text from from to to as received: pieces of a line joined, lines ended by '\n'.
    QString Text(qint64 from, qint64 to) const;
    QString ReceivedText() const { return Text(0, Size()); }
    // The same with every separator a '\n', one character for each position.
    QString PositionText(qint64 from, qint64 to) const;

private:
    enum Flag : uint16_t {
        kContinues = 1,
        kWide = 2, // kept as UTF-16, not Latin-1
        kEdited = 4, // kept in edited_, not in the blocks
        kNonBlank = 8,
        kPlain = 16,
    };

    // A closed line. Positions and storage offsets are kept modulo 2^32: what the store holds at
    // once spans far less, and the index stays small.
    struct Entry
    {
        uint32_t start = 0;
        uint32_t storage = 0; // a storage offset, or with Edited the key in edited_
        int32_t length = 0;
        uint16_t flags = 0; // Flag, and the tag from bit 8 on

        bool Has(Flag flag) const { return (flags & flag) != 0; }
    };

    qint64 startOf(qint64 index) const;
    void appendChars(QStringView text, TLineTag tag);
    void addToOpen(QStringView chars);
    // Where to cut a line longer than a piece.
    qsizetype cut(QStringView line) const;
    void splitOpen();
    // Closes the first count characters of the open line; the rest goes on as a line that
    // continues it or not.
    void closeOpen(qsizetype count, bool continues);
    Entry makeEntry(qint64 start, QStringView text, bool continues, TLineTag tag) const;
    void storeInBlocks(Entry &entry, QStringView text);
    void keepEdited(Entry &entry, QStringView text);
    void release(const Entry &entry);
    const char *bytesOf(const Entry &entry) const;
    void dropOldest();
    // Frees the blocks before the oldest line kept in them; looks that far for it.
    void freeBlocks(size_t lookAhead);
    bool overLimit(qint64 tenths) const;
    void changed(qint64 position, qint64 removed, qint64 added) const;
    QString text(qint64 from, qint64 to, bool joinPieces) const;

    int limit_ = kDefaultLimitLines;
    Splitter splitter_;
    Listener listener_;

    std::deque<Entry> lines_; // the closed lines
    qint64 firstId_ = 0;
    qint64 firstStart_ = 0; // where the oldest line starts, counted since the store began
    qint64 nonBlankLines_ = 0;
    qint64 closedChars_ = 0; // characters of the closed lines, separators left out

    // The open line: where it starts, its text, what it continues and its counts.
    qint64 openStart_ = 0;
    QString open_;
    bool openContinues_ = false;
    TLineTag openTag_ = TLineTag::Received;
    qsizetype openNonBlank_ = 0;

    bool lastRawCR_ = false;
    bool dropNextLF_ = false;

    std::deque<std::unique_ptr<char[]>> blocks_;
    qint64 blocksStart_ = 0; // the storage offset of blocks_.front()
    qint64 writeAt_ = 0; // the storage offset of the next closed line
    // Lines the user edited, by key; they live outside the blocks.
    std::unordered_map<uint32_t, QString> edited_;
    uint32_t nextEditKey_ = 0;
};
