/*
 * Splits incoming text into lines, packs finished ones into shared memory blocks and finds them
 * again by position or index. Append, CompleteLineBreak and AddLine feed appendChars, which
 * gathers characters in the open line until closeOpen turns them into an index entry and stored
 * bytes. Replace cuts out the lines it touches and puts rebuilt ones in their place. Callers'
 * positions count from the oldest line held, while the entries and openStart_ count on from the
 * last Clear; firstStart_ converts between the two. Dropping old lines therefore moves firstStart_
 * and leaves the remaining entries as they are.
 */
#include "LineStore.h"

#include <QList>

#include <algorithm>
#include <cstring>

namespace {

// Large enough that a full scroll-back is a few dozen of them, small enough that the unused end
// of the newest and the used end of the oldest waste little.
constexpr qint64 kBlockBytes = 256 * 1024;

// The tag takes the high byte of an entry's flags, so the Flag values have to stay below 256.
constexpr int kTagShift = 8;

bool blank(char16_t c)
{
    // Takes in NUL, tab and the other control characters, but not the no-break space (160).
    return c <= 32;
}

bool plain(char16_t c)
{
    return c >= 0x20 && c < 0x7F;
}

qsizetype countNonBlank(QStringView text)
{
    return std::count_if(text.begin(), text.end(), [](QChar c) { return !blank(c.unicode()); });
}

// After the last space within the piece's length, or at that length.
qsizetype cutAfterSpace(QStringView line)
{
    // The space stays with the first piece: a last space at index 9 gives a cut of 10, one at
    // index 1023 the full 1024.
    const qsizetype space
        = line.left(TLineStore::kPieceLength).lastIndexOf(u' ', TLineStore::kPieceLength - 1);
    return space >= 0 ? space + 1 : TLineStore::kPieceLength;
}

// Every line break of the user's text as '\n'.
QString unifiedBreaks(QStringView text)
{
    // Replace splits at '\n' alone, so a CR left in here would end up inside a line. "a\r\nb\rc"
    // becomes "a\nb\nc".
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r') {
            out += u'\n';
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            out += u'\n';
        } else {
            out += QChar(c);
        }
    }
    return out;
}

} // namespace

TLineStore::TLineStore() = default;
TLineStore::~TLineStore() = default;

void TLineStore::SetLimit(int lines)
{
    limit_ = std::max(lines, 1);
    // Ten tenths is the limit itself: a lowered limit applies at once, without the slack
    // appendChars allows.
    if (overLimit(10))
        dropOldest();
}

qint64 TLineStore::BlockBytes() const
{
    return qint64(blocks_.size()) * kBlockBytes;
}

qint64 TLineStore::startOf(qint64 index) const
{
    if (index >= qint64(lines_.size()))
        return openStart_;
    // The 32-bit difference stays right when the counter has wrapped: a front start of 0xFFFFFFF0
    // and a line start of 0x10 are 32 apart.
    return firstStart_ + qint64(uint32_t(lines_[size_t(index)].start - lines_.front().start));
}

qint64 TLineStore::LineAt(qint64 position) const
{
    const qint64 at = firstStart_ + std::clamp<qint64>(position, 0, Size());
    // Also covers a store without closed lines, where openStart_ equals firstStart_; below this
    // there is a front entry to read.
    if (at >= openStart_)
        return qint64(lines_.size());
    const uint32_t front = lines_.front().start;
    const auto after = std::upper_bound(lines_.begin(), lines_.end(), uint32_t(at - firstStart_),
        [front](uint32_t offset, const Entry &e) { return offset < uint32_t(e.start - front); });
    return qint64(after - lines_.begin()) - 1;
}

qint64 TLineStore::LineStart(qint64 index) const
{
    return startOf(index) - firstStart_;
}

qint64 TLineStore::LineLength(qint64 index) const
{
    return index >= qint64(lines_.size()) ? open_.size() : lines_[size_t(index)].length;
}

bool TLineStore::Continues(qint64 index) const
{
    return index >= qint64(lines_.size()) ? openContinues_ : lines_[size_t(index)].Has(kContinues);
}

TLineTag TLineStore::Tag(qint64 index) const
{
    return index >= qint64(lines_.size()) ? openTag_
                                          : TLineTag(lines_[size_t(index)].flags >> kTagShift);
}

bool TLineStore::IsPlain(qint64 index) const
{
    if (index < qint64(lines_.size()))
        return lines_[size_t(index)].Has(kPlain);
    // The open line has no flags yet, so it is scanned on each call. An empty one counts as plain,
    // as makeEntry has it for closed lines.
    return std::all_of(open_.begin(), open_.end(), [](QChar c) { return plain(c.unicode()); });
}

QString TLineStore::LineText(qint64 index) const
{
    QString text;
    LineText(index, text);
    return text;
}

const char *TLineStore::bytesOf(const Entry &entry) const
{
    // Storage offsets wrap like line starts, so the distance is taken from the first block. One
    // block index is enough because storeInBlocks never lets a line cross into the next block.
    const qint64 offset = qint64(uint32_t(entry.storage - uint32_t(blocksStart_)));
    return blocks_[size_t(offset / kBlockBytes)].get() + offset % kBlockBytes;
}

void TLineStore::LineText(qint64 index, QString &into) const
{
    if (index >= qint64(lines_.size())) {
        into = open_;
        return;
    }
    const Entry &e = lines_[size_t(index)];
    if (e.Has(kEdited)) {
        into = edited_.at(e.storage);
        return;
    }
    into.resize(e.length);
    char16_t *out = reinterpret_cast<char16_t *>(into.data());
    const char *bytes = bytesOf(e);
    if (e.Has(kWide)) {
        std::memcpy(out, bytes, size_t(e.length) * 2);
    } else {
        // Widening goes through uint8_t: where char is signed, byte 0xE9 would otherwise become
        // 0xFFE9 instead of 0x00E9.
        for (int32_t i = 0; i < e.length; ++i)
            out[i] = uint8_t(bytes[i]);
    }
}

void TLineStore::Append(QStringView text, TLineTag tag)
{
    if (dropNextLF_ && text.startsWith(u'\n'))
        text = text.mid(1);
    dropNextLF_ = false;
    appendChars(text, tag);
}

void TLineStore::CompleteLineBreak()
{
    // After a waiting CR this LF is the second half of the pair, so it adds no line and only
    // clears lastRawCR_. Passing openTag_ leaves the tag of the open line unchanged.
    appendChars(u"\n", openTag_);
    // Set because lastRawCR_ is now down: the sender's own LF would otherwise close an empty line.
    dropNextLF_ = true;
}

void TLineStore::AddLine(QStringView line, TLineTag tag)
{
    dropNextLF_ = false;
    if (IsEmpty() || EndsWithLineBreak()) {
        appendChars(line, tag);
        // The break has to begin with CR. With an empty line added after a waiting CR, a lone LF
        // would pass for the rest of the old pair and add nothing.
        appendChars(u"\r\n", tag);
    } else {
        appendChars(u"\r\n", tag);
        appendChars(line, tag);
    }
}

void TLineStore::ReplaceOpen(QStringView line)
{
    const qint64 start = openStart_;
    const qint64 removed = open_.size();
    open_.truncate(0); // keeps its room
    // addToOpen adds to this count, so it is emptied together with the text.
    openNonBlank_ = 0;
    lastRawCR_ = false;
    dropNextLF_ = false;
    addToOpen(line);
    changed(start, removed, Size() - start);
}

// Copies runs between breaks rather than single characters. For "ab\r\ncd" the CR closes "ab", the
// LF has an empty run and is skipped as the second half, and "cd" stays open.
void TLineStore::appendChars(QStringView text, TLineTag tag)
{
    const qint64 before = Size();
    // Only a line that starts here takes the new tag; one already begun keeps its own until its
    // break.
    if (open_.isEmpty())
        openTag_ = tag;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\r' && c != u'\n') {
            lastRawCR_ = false;
            continue;
        }
        addToOpen(text.mid(runStart, i - runStart));
        runStart = i + 1;
        const bool secondHalf = c == u'\n' && lastRawCR_;
        lastRawCR_ = c == u'\r';
        if (!secondHalf) {
            closeOpen(open_.size(), false);
            openTag_ = tag;
        }
    }
    addToOpen(text.mid(runStart));
    // An LF that merely completes a CR LF pair changes no position, so the listener is not called
    // for it.
    if (Size() > before)
        changed(before, 0, Size() - before);
    // Eleven tenths lets the store run over before it is trimmed, so that lines go in batches and
    // not one with each append.
    if (overLimit(11))
        dropOldest();
}

// Leaves at most kPieceLength characters open. The open line starts each round within that bound,
// so there is room for at least 1024 more and the loop always advances. A line of exactly 1024 is
// not split.
void TLineStore::addToOpen(QStringView chars)
{
    while (!chars.isEmpty()) {
        // Never more than two pieces at once: cutting moves what is left.
        const QStringView take = chars.left(2 * kPieceLength - open_.size());
        openNonBlank_ += countNonBlank(take);
        open_ += take;
        chars = chars.mid(take.size());
        while (open_.size() > kPieceLength)
            splitOpen();
    }
}

// A splitter's answer outside [1, kPieceLength] falls back to the cut after a space. A cut that
// would part a surrogate pair moves back by one, from 1024 to 1023, but from 1 it moves on to 2: a
// cut of 0 would make no progress and the callers' loops would not end.
qsizetype TLineStore::cut(QStringView line) const
{
    qsizetype at = splitter_ ? splitter_(line) : 0;
    if (at < 1 || at > kPieceLength)
        at = cutAfterSpace(line);
    // Never between the halves of a surrogate pair.
    if (line[at - 1].isHighSurrogate())
        at += at > 1 ? -1 : 1;
    return at;
}

void TLineStore::splitOpen()
{
    closeOpen(cut(open_), true);
}

void TLineStore::closeOpen(qsizetype count, bool continues)
{
    // A view into open_, so the entry is made and the bytes are stored before open_ is changed
    // below.
    const QStringView text = QStringView(open_).left(count);
    Entry e = makeEntry(openStart_, text, openContinues_, openTag_);
    storeInBlocks(e, text);
    lines_.push_back(e);
    closedChars_ += count;
    if (e.Has(kNonBlank))
        ++nonBlankLines_;
    // The extra one is the separator, which a cut between pieces takes as well as a real break.
    // Closing 1000 of 1500 open characters moves the start by 1001 and leaves 500 open.
    openStart_ += count + 1;
    openContinues_ = continues;
    if (count == open_.size()) {
        open_.truncate(0); // keeps its room
        openNonBlank_ = 0;
    } else {
        open_.remove(0, count);
        openNonBlank_ = countNonBlank(open_);
    }
}

// Leaves storage unset: storeInBlocks or keepEdited has to follow before the line can be read.
TLineStore::Entry TLineStore::makeEntry(
    qint64 start, QStringView text, bool continues, TLineTag tag) const
{
    Entry e;
    e.start = uint32_t(start);
    e.length = int32_t(text.size());
    bool nonBlank = false;
    bool isPlain = true;
    bool wide = false;
    for (const QChar c : text) {
        nonBlank = nonBlank || !blank(c.unicode());
        isPlain = isPlain && plain(c.unicode());
        wide = wide || c.unicode() > 0xFF;
    }
    // "Hi" as a sent line gets 8 + 16 for non-blank and plain, and 256 for the tag: 280.
    e.flags = uint16_t((continues ? kContinues : 0) | (nonBlank ? kNonBlank : 0)
        | (isPlain ? kPlain : 0) | (wide ? kWide : 0) | (int(tag) << kTagShift));
    return e;
}

void TLineStore::storeInBlocks(Entry &e, QStringView text)
{
    // Reads the flag makeEntry set; LineText relies on the same flag to read the bytes back.
    const bool wide = e.Has(kWide);
    const qint64 bytes = text.size() * (wide ? 2 : 1);
    if (wide && writeAt_ % 2 != 0)
        ++writeAt_;
    // A line stays within one block; what a block cannot take starts the next.
    if (writeAt_ % kBlockBytes + bytes > kBlockBytes)
        writeAt_ = (writeAt_ / kBlockBytes + 1) * kBlockBytes;
    // Offsets keep counting after every block has been freed, so the first block is set to begin
    // at the block boundary at or before writeAt_.
    if (blocks_.empty())
        blocksStart_ = writeAt_ / kBlockBytes * kBlockBytes;
    while (writeAt_ + bytes > blocksStart_ + qint64(blocks_.size()) * kBlockBytes)
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size_t(kBlockBytes)));
    e.storage = uint32_t(writeAt_);
    char *out = const_cast<char *>(bytesOf(e));
    if (wide) {
        std::memcpy(out, text.data(), size_t(bytes));
    } else {
        for (qsizetype i = 0; i < text.size(); ++i)
            out[i] = char(text[i].unicode());
    }
    writeAt_ += bytes;
}

// Edited text stays out of the blocks because these are filled in line order, and freeBlocks
// relies on the first block line it meets being the oldest stored.
void TLineStore::keepEdited(Entry &e, QStringView text)
{
    e.flags |= kEdited;
    e.storage = nextEditKey_++;
    edited_[e.storage] = text.toString();
}

// Undoes an entry's counts and has to run before the entry leaves lines_. Its bytes in the blocks
// stay until freeBlocks finds a whole block unused.
void TLineStore::release(const Entry &e)
{
    closedChars_ -= e.length;
    if (e.Has(kNonBlank))
        --nonBlankLines_;
    if (e.Has(kEdited))
        edited_.erase(e.storage);
}

bool TLineStore::overLimit(qint64 tenths) const
{
    // Whole-number arithmetic in tenths: with a limit of 100, eleven tenths is passed by the 111th
    // line or by more than 6600 characters.
    return 10 * HeldLines() > tenths * limit_
        || 10 * Size() > tenths * qint64(limit_) * kColumnsPerLine;
}

void TLineStore::dropOldest()
{
    // Counted first: the listener hears of it while the text is still there.
    size_t count = 0;
    qint64 removed = 0;
    const qint64 size = Size();
    const qint64 held = HeldLines();
    const qint64 maxChars = qint64(limit_) * kColumnsPerLine;
    // Trims to the limit itself, not to the slack: 111 held lines at a limit of 100 lose 11. The
    // open line is not in lines_ and so cannot go.
    while (count < lines_.size() && (held - qint64(count) > limit_ || size - removed > maxChars))
        removed += lines_[count++].length + 1;
    if (count == 0)
        return;
    changed(0, removed, 0);
    for (size_t i = 0; i < count; ++i) {
        release(lines_.front());
        lines_.pop_front();
    }
    // Ids and starts move on by what went, so the remaining lines keep their ids while their
    // positions shrink by removed.
    firstId_ += qint64(count);
    firstStart_ += removed;
    freeBlocks(16);
}

void TLineStore::freeBlocks(size_t lookAhead)
{
    // Without closed lines nothing before the write position is needed.
    qint64 oldest = writeAt_;
    size_t looked = 0;
    for (const Entry &e : lines_) {
        if (!e.Has(kEdited)) {
            oldest = blocksStart_ + qint64(uint32_t(e.storage - uint32_t(blocksStart_)));
            break;
        }
        // Edited lines at the front: the blocks go once a line of theirs comes first.
        if (++looked == lookAhead)
            return;
    }
    // The block holding the oldest offset stays: with that at 300000, the block ending at 262144
    // goes and the next remains.
    while (!blocks_.empty() && blocksStart_ + kBlockBytes <= oldest) {
        blocks_.pop_front();
        blocksStart_ += kBlockBytes;
    }
}

void TLineStore::Clear()
{
    // Counts the open line too, so that ids from before are not given out again.
    firstId_ += LineCount();
    lines_.clear();
    edited_.clear();
    blocks_.clear();
    writeAt_ = blocksStart_ = 0;
    nonBlankLines_ = 0;
    closedChars_ = 0;
    firstStart_ = openStart_ = 0;
    open_.clear();
    openContinues_ = false;
    openTag_ = TLineTag::Received;
    openNonBlank_ = 0;
    lastRawCR_ = false;
    dropNextLF_ = false;
}

// Joins what is left of the first and last touched lines around the new text and splits the result
// anew. With "abc" and "def" closed, replacing 1 to 5 by "X" makes "aXef": the lines after move by
// -3, and 1 is returned. Bounds are not applied here but by the next append.
qint64 TLineStore::Replace(qint64 from, qint64 to, QStringView text)
{
    const qint64 sizeBefore = Size();
    from = std::clamp<qint64>(from, 0, sizeBefore);
    to = std::clamp<qint64>(to, from, sizeBefore);
    const qint64 first = LineAt(from);
    const qint64 last = LineAt(to);
    const qint64 firstStart = startOf(first);
    const bool reachesOpen = last == LineCount() - 1;
    // Read before the erase, as the old start is needed for the shift of the later lines.
    const qint64 nextStart = reachesOpen ? 0 : startOf(last + 1);
    QString merged = LineText(first).left(from - LineStart(first));
    merged += unifiedBreaks(text);
    merged += QStringView(LineText(last)).mid(to - LineStart(last));
    const QList<QStringView> parts = QStringView(merged).split(u'\n');
    const bool continues = Continues(first);
    const TLineTag tag = Tag(first);

    // The lines the edit touched go; those it makes take their place, long ones in pieces.
    const auto begin = lines_.begin() + first;
    const auto end = reachesOpen ? lines_.end() : lines_.begin() + last + 1;
    for (auto e = begin; e != end; ++e)
        release(*e);
    // Kept as an index because erasing invalidates the iterators.
    const size_t at = size_t(first);
    lines_.erase(begin, end);
    std::vector<Entry> made;
    qint64 start = firstStart;
    // When the edit reaches the open line, the last part becomes the new open line and is not
    // closed.
    const qsizetype closed = reachesOpen ? parts.size() - 1 : parts.size();
    for (qsizetype i = 0; i < closed; ++i) {
        QStringView rest = parts[i];
        bool piece = i == 0 && continues;
        for (;;) {
            const QStringView line = rest.left(rest.size() > kPieceLength ? cut(rest) : rest.size());
            Entry e = makeEntry(start, line, piece, tag);
            keepEdited(e, line);
            closedChars_ += e.length;
            if (e.Has(kNonBlank))
                ++nonBlankLines_;
            made.push_back(e);
            start += line.size() + 1;
            rest = rest.mid(line.size());
            if (rest.isEmpty())
                break;
            piece = true;
        }
    }
    lines_.insert(lines_.begin() + qsizetype(at), made.begin(), made.end());
    if (reachesOpen) {
        openStart_ = start;
        open_ = parts.back().toString();
        // Still a continuation only if no break was put in before it.
        openContinues_ = parts.size() == 1 && continues;
        openTag_ = tag;
        openNonBlank_ = countNonBlank(open_);
        while (open_.size() > kPieceLength)
            splitOpen();
    } else {
        const qint64 shift = start - nextStart;
        // A negative shift works too, since the unsigned addition wraps.
        for (auto e = lines_.begin() + qsizetype(at + made.size()); e != lines_.end(); ++e)
            e->start += uint32_t(shift);
        openStart_ += shift;
    }
    // What went in, with the separators between the pieces of a long line.
    const qint64 inserted = Size() - sizeBefore + (to - from);
    if (from + inserted >= Size()) {
        lastRawCR_ = false;
        dropNextLF_ = false;
    }
    freeBlocks(lines_.size());
    changed(from, to - from, inserted);
    return inserted;
}

void TLineStore::changed(qint64 position, qint64 removed, qint64 added) const
{
    if (listener_)
        listener_(position, removed, added);
}

QString TLineStore::Text(qint64 from, qint64 to) const
{
    return text(from, to, true);
}

QString TLineStore::PositionText(qint64 from, qint64 to) const
{
    return text(from, to, false);
}

QString TLineStore::text(qint64 from, qint64 to, bool joinPieces) const
{
    from = std::clamp<qint64>(from, 0, Size());
    to = std::clamp<qint64>(to, from, Size());
    QString out;
    out.reserve(to - from);
    QString line;
    for (qint64 i = LineAt(from); i < LineCount(); ++i) {
        const qint64 start = LineStart(i);
        if (start >= to)
            break;
        LineText(i, line);
        const qint64 a = std::max(from, start) - start;
        const qint64 b = std::min(to, start + line.size()) - start;
        out += QStringView(line).mid(a, b - a);
        // The separator after the line.
        const qint64 separator = start + line.size();
        // The last line's separator would lie at Size(), which to never exceeds, so Continues is
        // not asked about a line past the open one. In "ab\ncd", 1 to 4 gives "b\nc".
        if (separator >= from && separator < to && !(joinPieces && Continues(i + 1)))
            out += u'\n';
    }
    return out;
}
