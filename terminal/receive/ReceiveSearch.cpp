/*
 * Finds a text or a byte pattern in lines fed one after another, and keeps the matches with a
 * current one among them. Make checks and prepares the pattern; Add then scans a piece, and what a
 * match needs from earlier pieces is carried in members: the tail for text, the unfinished word
 * and the count of matched bytes for hex. Finish must come last, as it closes a word still open
 * and moves the matches out. TSearchResults relies on matches that are in order and do not
 * overlap, since it looks them up by binary search.
 */
#include "ReceiveSearch.h"

#include "HexTextRows.h"

#include <algorithm>
#include <array>

namespace {

int hexValue(char16_t c)
{
    static constexpr auto values = [] {
        std::array<int8_t, 128> v {};
        v.fill(-1);
        for (int d = 0; d < 10; ++d)
            v[size_t('0' + d)] = int8_t(d);
        for (int d = 0; d < 6; ++d)
            v[size_t('A' + d)] = v[size_t('a' + d)] = int8_t(10 + d);
        return v;
    }();
    return c < 128 ? values[c] : -1;
}

// Control characters count as blank too, line breaks and tabs among them.
bool blank(char16_t c)
{
    return c <= u' ';
}

} // namespace

std::optional<TReceiveSearch> TReceiveSearch::Make(const QString &text, bool hex)
{
    TReceiveSearch search;
    search.hex_ = hex;
    if (!hex) {
        if (text.isEmpty())
            return std::nullopt;
        search.text_ = text;
        search.matcher_ = QStringMatcher(text, Qt::CaseInsensitive);
        return search;
    }
    // Digits are paired across blanks, so "5 5A A" reads as 55 AA; a digit left over at the end
    // refuses the pattern.
    int half = -1;
    for (const QChar c : text) {
        if (blank(c.unicode()))
            continue;
        const int value = hexValue(c.unicode());
        if (value < 0)
            return std::nullopt;
        if (half < 0) {
            half = value;
        } else {
            search.bytes_.push_back(uint8_t(half * 16 + value));
            half = -1;
        }
    }
    if (half >= 0 || search.bytes_.empty())
        return std::nullopt;
    // For each length matched, the longest proper prefix of the pattern that is also a suffix
    // of what matched: where a mismatch goes on from, so that no pair is read twice.
    const std::vector<uint8_t> &b = search.bytes_;
    // For 55 55 AA this is 0, 1, 0. Reading 55 55 55 AA, the third 55 is not AA, so the count
    // falls from 2 to fallback_[1] = 1, rises to 2 again with the same byte, and AA completes the
    // match.
    search.fallback_.assign(b.size(), 0);
    for (size_t i = 1, k = 0; i < b.size(); ++i) {
        while (k > 0 && b[i] != b[k])
            k = search.fallback_[k - 1];
        if (b[i] == b[k])
            ++k;
        search.fallback_[i] = k;
    }
    search.starts_.resize(b.size());
    return search;
}

int TReceiveSearch::Context() const
{
    // A pair and its space for each byte, and a line's worth of what may stand between them.
    constexpr int kLine = 256;
    return hex_ ? int(bytes_.size()) * 3 + kLine : int(text_.size());
}

void TReceiveSearch::Add(int position, QStringView text, bool continuation)
{
    if (hex_)
        addHex(position, text, continuation);
    else
        addText(position, text, continuation);
}

void TReceiveSearch::found(int start, int end)
{
    // A start before the last accepted end is dropped, which keeps matches apart and also leaves
    // out what StartAfter set aside.
    if (start < lastEnd_)
        return;
    matches_.push_back({ start, end });
    lastEnd_ = end;
}

void TReceiveSearch::addText(int position, QStringView text, bool continuation)
{
    const qsizetype n = text_.size();
    if (!continuation) {
        tail_.truncate(0);
        tailPositions_.clear();
    }
    // Matches that begin in the pieces before and end in this one.
    if (!tail_.isEmpty()) {
        // The tail is shorter than the pattern, so a match that begins in it must end in this
        // piece. For "abc", with "ab" at 8 and "cde" at 10, the joined "abcd" matches at 0 and
        // ends at 10 + 0 + 3 - 2 = 11.
        QString joined = tail_;
        joined += text.left(n - 1);
        for (qsizetype i = joined.indexOf(text_, 0, Qt::CaseInsensitive);
             i >= 0 && i < tail_.size(); i = joined.indexOf(text_, i + 1, Qt::CaseInsensitive))
            found(tailPositions_[i], position + int(i + n - tail_.size()));
    }
    for (qsizetype i = matcher_.indexIn(text, 0); i >= 0;
         i = matcher_.indexIn(text, i + std::max<qsizetype>(n, 1)))
        found(position + int(i), position + int(i + n));
    // What the next piece of the line may complete.
    const qsizetype keep = n - 1;
    if (text.size() >= keep) {
        // Keeps its room: most lines come through here.
        tail_.truncate(0);
        tail_ += text.right(keep);
        tailPositions_.clear();
        for (qsizetype i = text.size() - keep; i < text.size(); ++i)
            tailPositions_.push_back(position + int(i));
    } else {
        tail_ += text;
        for (qsizetype i = 0; i < text.size(); ++i)
            tailPositions_.push_back(position + int(i));
        const qsizetype over = tail_.size() - keep;
        if (over > 0) {
            tail_.remove(0, over);
            tailPositions_.erase(tailPositions_.begin(), tailPositions_.begin() + over);
        }
    }
}

void TReceiveSearch::addHex(int position, QStringView text, bool continuation)
{
    // A new line ends the word; a piece of the same line may go on with it.
    if (!continuation) {
        // Closed before the grid is reset, since a pair that ends the line before still belongs to
        // that line's grid. The matched count stays, so that a pattern may run on into the new
        // line.
        endWord();
        gridStart_ = -1;
        onGrid_ = false;
        inTextColumn_ = false;
    }
    if (inTextColumn_)
        return;
    const auto *chars = reinterpret_cast<const char16_t *>(text.data());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        if (blank(chars[i])) {
            if (wordLength_ > 0)
                endWord();
            ++i;
            continue;
        }
        if (wordLength_ == 0 && textColumnAt(position + int(i))) {
            inTextColumn_ = true;
            return;
        }
        // Most words are a pair with a blank after it, whole in this text.
        if (wordLength_ == 0 && i + 2 < size && blank(chars[i + 2])) {
            const int high = hexValue(chars[i]);
            const int low = hexValue(chars[i + 1]);
            if (high >= 0 && low >= 0) {
                pair(uint8_t(high * 16 + low), position + int(i), position + int(i) + 2);
                i += 3;
                continue;
            }
        }
        // Also for a word cut by the end of the piece: it stays open in the members until a blank,
        // a new line or Finish ends it.
        const qsizetype start = i;
        while (i < size && !blank(chars[i]))
            ++i;
        addToWord(position + int(start), chars + start, i - start);
    }
}

// The first two characters go into the value: "4" at the end of a piece and "A" at the start of
// the next give 4 * 16 + 10 = 0x4A. A third makes the length 3, which endWord takes for no pair.
void TReceiveSearch::addToWord(int position, const char16_t *chars, qsizetype count)
{
    if (wordLength_ == 0)
        wordStart_ = position;
    for (qsizetype i = 0; i < count && wordLength_ + i < 2; ++i) {
        const int value = hexValue(chars[i]);
        wordHex_ = wordHex_ && value >= 0;
        wordValue_ = wordValue_ * 16 + value;
    }
    // Past two characters it is no pair, however long.
    wordLength_ = int(std::min<qsizetype>(wordLength_ + count, 3));
    wordEnd_ = position + int(count);
}

bool TReceiveSearch::textColumnAt(int position)
{
    constexpr int kSeventeenthPair = THexTextRows::kTextColumn - 1; // where a 17th pair would start
    if (!onGrid_ || position < gridStart_ + kSeventeenthPair)
        return false;
    // Decided: a pair there goes on a long line of hex; a word past it starts a text column.
    onGrid_ = false;
    return position > gridStart_ + kSeventeenthPair;
}

void TReceiveSearch::endWord()
{
    const bool isWord = wordLength_ > 0;
    const bool isPair = wordLength_ == 2 && wordHex_;
    wordLength_ = 0;
    wordHex_ = true;
    const auto value = uint8_t(wordValue_);
    wordValue_ = 0;
    if (isPair)
        pair(value, wordStart_, wordEnd_);
    else if (isWord)
        onGrid_ = false;
}

// Keeps the starts of the last n pairs in a ring, n being the pattern's length, so that a
// completed match knows where it began although its pairs may lie on several lines.
void TReceiveSearch::pair(uint8_t value, int start, int end)
{
    if (gridStart_ < 0) {
        gridStart_ = start;
        onGrid_ = true;
    } else if ((start - gridStart_) % 3 != 0) {
        onGrid_ = false;
    }
    const size_t n = bytes_.size();
    starts_[ringNext_] = start;
    if (++ringNext_ == n)
        ringNext_ = 0;
    while (matched_ > 0 && bytes_[matched_] != value)
        matched_ = fallback_[matched_ - 1];
    if (bytes_[matched_] == value)
        ++matched_;
    if (matched_ < n)
        return;
    // The oldest start held is the match's. Matches do not overlap: the next one starts after
    // this one.
    found(starts_[ringNext_], end);
    matched_ = 0;
}

std::vector<TSearchMatch> TReceiveSearch::Finish()
{
    if (hex_)
        endWord();
    return std::move(matches_);
}

void TSearchResults::Reset(std::vector<TSearchMatch> matches, int from)
{
    matches_ = std::move(matches);
    setCurrentAt(from);
}

void TSearchResults::setCurrentAt(int position)
{
    if (matches_.empty()) {
        current_ = -1;
        return;
    }
    // With starts at 10, 40 and 90, position 50 gives index 2, and so does 95, past the last
    // start.
    const auto at = std::lower_bound(matches_.begin(), matches_.end(), position,
        [](const TSearchMatch &m, int p) { return m.start < p; });
    current_ = at == matches_.end() ? int(matches_.size()) - 1 : int(at - matches_.begin());
}

void TSearchResults::Replace(int from, std::vector<TSearchMatch> found)
{
    // Taken before the erase, as current_ is an index and says nothing once the matches behind it
    // change.
    const std::optional<int> currentStart
        = current_ >= 0 ? std::optional(matches_[current_].start) : std::nullopt;
    const auto first = std::lower_bound(matches_.begin(), matches_.end(), from,
        [](const TSearchMatch &m, int p) { return m.start < p; });
    matches_.erase(first, matches_.end());
    matches_.insert(matches_.end(), found.begin(), found.end());
    if (currentStart)
        setCurrentAt(*currentStart);
    else
        current_ = matches_.empty() ? -1 : 0;
}

// Compacts the matches in place while moving them. A match that the change cuts into, even by a
// pure insertion, is dropped. With matches at 0-3, 5-8 and 10-13, removing 6 characters at 0
// leaves one at 4-7; had the second been current, the one left becomes current.
void TSearchResults::Edited(int position, int removed, int added)
{
    const int delta = added - removed;
    // Those that end before the change stay as they are.
    auto first = std::lower_bound(matches_.begin(), matches_.end(), position,
        [](const TSearchMatch &m, int p) { return m.end <= p; });
    const int firstIndex = int(first - matches_.begin());
    auto kept = first;
    int currentAfter = -1;
    for (auto m = first; m != matches_.end(); ++m) {
        const bool gone = m->start < position + removed;
        if (int(m - matches_.begin()) == current_)
            currentAfter = int(kept - matches_.begin());
        if (gone)
            continue;
        *kept++ = { m->start + delta, m->end + delta };
    }
    matches_.erase(kept, matches_.end());
    if (current_ >= firstIndex)
        current_ = matches_.empty() ? -1 : std::min(currentAfter, int(matches_.size()) - 1);
}

void TSearchResults::Clear()
{
    matches_.clear();
    current_ = -1;
}

void TSearchResults::Next()
{
    if (!matches_.empty())
        current_ = (current_ + 1) % int(matches_.size());
}

void TSearchResults::Previous()
{
    if (!matches_.empty())
        current_ = (current_ + int(matches_.size()) - 1) % int(matches_.size());
}

// Both searches need starts and ends in ascending order, which matches that do not overlap give.
std::pair<int, int> TSearchResults::Within(int from, int to) const
{
    const auto first = std::lower_bound(matches_.begin(), matches_.end(), from,
        [](const TSearchMatch &m, int p) { return m.end <= p; });
    const auto last = std::lower_bound(
        first, matches_.end(), to, [](const TSearchMatch &m, int p) { return m.start < p; });
    return { int(first - matches_.begin()), int(last - matches_.begin()) };
}
