// The plot's numbers without a window: lines read as samples, the samples held for drawing, their
// CSV form, the axis fitted to them, what the cursor reads, and the feed the main window hands
// its chunks to.

#include "PlotAxis.h"
#include "PlotCsv.h"
#include "PlotFeed.h"
#include "PlotParser.h"
#include "SampleStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::span<const uint8_t> bytesOf(std::string_view text)
{
    return { reinterpret_cast<const uint8_t *>(text.data()), text.size() };
}

// The lines a parser gives for the chunks, in order.
std::vector<TPlotLine> parse(TPlotParser &parser, std::initializer_list<std::string_view> chunks)
{
    std::vector<TPlotLine> lines;
    for (std::string_view chunk : chunks)
        parser.Feed(bytesOf(chunk), [&](const TPlotLine &line) { lines.push_back(line); });
    return lines;
}

TPlotLine numbers(std::initializer_list<double> values)
{
    TPlotLine line;
    for (double v : values)
        line.push_back({ {}, int(line.size()) + 1, v });
    return line;
}

void PrintTo(const TPlotValue &v, std::ostream *out)
{
    *out << (v.name.isEmpty() ? std::string() : v.name.toStdString() + ':') << v.value << '@'
         << v.place;
}

struct LineCase
{
    const char *name;
    std::string_view line;
    TPlotLine values;
};

TEST(PlotParser, ReadsTheNumbersOfALine)
{
    const LineCase cases[] = {
        { "commas", "1,2,3", numbers({ 1, 2, 3 }) },
        { "spaces tabs semicolons", "1 2\t3;4", numbers({ 1, 2, 3, 4 }) },
        { "a run of separators is one", " 1, 2 ;\t3,", numbers({ 1, 2, 3 }) },
        { "signs, fractions, exponents", "+1.5e3,-.5,7.,-0", numbers({ 1500, -0.5, 7, -0.0 }) },
        { "named", "温度:23.5,hum:45", { { "温度", 1, 23.5 }, { "hum", 2, 45 } } },
        { "named and by place mixed", "a:1 5 b:2", { { "a", 1, 1 }, { {}, 2, 5 }, { "b", 3, 2 } } },
        { "words are passed over", "T= 23.5C 0x10 12 ok", numbers({ 12 }) },
        { "an empty name or value", ":5 a: :", numbers({ 5 }) },
        { "nan and inf keep their places as gaps", "nan,2,-inf,1e999",
            numbers({ nan, 2, nan, nan }) },
        { "too close to 0 for a double is 0, too large a gap",
            "1e-400,-.001e-400,1e-310,5000e-330,0.001e312,1000e306",
            numbers({ 0, 0, 1e-310, 0, nan, nan }) },
        { "no number", "hello, world", {} },
        { "empty", "", {} },
        { "signs alone", "+ - +-1 ++1", {} },
        { "only the first eight", "1,2,3,4,5,6,7,8,9,10", numbers({ 1, 2, 3, 4, 5, 6, 7, 8 }) },
        { "a zero byte is no separator", std::string_view("1\0 2", 4), numbers({ 2 }) },
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParsePlotLine(c.line), c.values);
    }
}

TEST(PlotParser, CutsLinesAtAnyLineEndWhereverChunksCutThem)
{
    TPlotParser parser;
    // CR, LF and CR LF; the empty line between CR and LF gives nothing.
    EXPECT_EQ(parse(parser, { "1\r2\n3\r\n4\n\n" }),
        (std::vector<TPlotLine> {
            numbers({ 1 }), numbers({ 2 }), numbers({ 3 }), numbers({ 4 }) }));
    // A number cut between chunks, a CR LF cut between them, and a line that waits for its end.
    EXPECT_EQ(parse(parser, { "12.", "5,3", "4\r", "\n5", "6" }),
        (std::vector<TPlotLine> { numbers({ 12.5, 34 }) }));
    EXPECT_EQ(parse(parser, { "\n" }), (std::vector<TPlotLine> { numbers({ 56 }) }));
}

TEST(PlotParser, ALineThatNeverEndsIsDroppedWholeAndTheNextOneCounts)
{
    TPlotParser parser;
    const std::string longest(TPlotParser::MaxLineBytes - 1, ' ');
    EXPECT_EQ(parse(parser, { longest, "7\n" }), (std::vector<TPlotLine> { numbers({ 7 }) }));
    EXPECT_TRUE(parse(parser, { longest, "78\n" }).empty());

    // A megabyte of numbers in many chunks without an end: its tail after the end is no line of
    // its own either.
    std::vector<TPlotLine> lines;
    for (int i = 0; i < 100000; ++i)
        parser.Feed(bytesOf("1,2,3,4,5,"), [&](const TPlotLine &line) { lines.push_back(line); });
    EXPECT_EQ(lines.size(), 0u);
    EXPECT_EQ(parse(parser, { "6\r\n9\n" }), (std::vector<TPlotLine> { numbers({ 9 }) }));
}

TEST(PlotParser, AResetDropsTheLineUnderWayAndMidLineTheRestOfIt)
{
    TPlotParser parser;
    EXPECT_TRUE(parse(parser, { "1,2" }).empty());
    parser.Reset(false);
    EXPECT_EQ(parse(parser, { "3\n" }), (std::vector<TPlotLine> { numbers({ 3 }) }));
    parser.Feed(bytesOf("4,5"), [](const TPlotLine &) {});
    parser.Reset(true);
    EXPECT_EQ(parse(parser, { "6,7\n8\n" }), (std::vector<TPlotLine> { numbers({ 8 }) }));
}

// The values of a series over the samples held, NaN as -1 for comparing.
std::vector<double> values(const TSampleStore &store, int series)
{
    std::vector<double> v;
    for (uint64_t i = store.FirstIndex(); i < store.EndIndex(); ++i) {
        const double x = store.Value(series, i);
        v.push_back(std::isnan(x) ? -1 : x);
    }
    return v;
}

TEST(SampleStore, KeepsTheNewestSamplesWithTheirNumbers)
{
    TSampleStore store(1);
    EXPECT_EQ(store.Capacity(), TSampleStore::MinCapacity);
    for (int i = 0; i < 25; ++i)
        store.Append(numbers({ double(i), double(-i) }));
    EXPECT_EQ(store.Size(), 10);
    EXPECT_EQ(store.FirstIndex(), 15u);
    EXPECT_EQ(store.EndIndex(), 25u);
    EXPECT_EQ(values(store, 0), (std::vector<double> { 15, 16, 17, 18, 19, 20, 21, 22, 23, 24 }));
    EXPECT_EQ(store.Value(1, 24), -24);

    // Growing keeps all and makes room; shrinking keeps the newest; both keep the numbers.
    store.SetCapacity(20);
    for (int i = 25; i < 30; ++i)
        store.Append(numbers({ double(i) }));
    EXPECT_EQ(store.Size(), 15);
    EXPECT_EQ(store.FirstIndex(), 15u);
    EXPECT_EQ(values(store, 1).back(), -1); // no value in the newest lines
    store.SetCapacity(12);
    EXPECT_EQ(store.FirstIndex(), 18u);
    EXPECT_EQ(
        values(store, 0), (std::vector<double> { 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29 }));
    store.Append(numbers({ 30 }));
    EXPECT_EQ(store.FirstIndex(), 19u);
    EXPECT_EQ(values(store, 0).back(), 30);

    store.SetCapacity(1'000'000);
    EXPECT_EQ(store.Capacity(), TSampleStore::MaxCapacity);
    EXPECT_EQ(store.Size(), 12);

    const uint64_t generation = store.Generation();
    store.Clear();
    EXPECT_EQ(store.Size(), 0);
    EXPECT_EQ(store.EndIndex(), 0u);
    EXPECT_EQ(store.SeriesCount(), 0);
    EXPECT_NE(store.Generation(), generation);
}

TEST(SampleStore, ASeriesIsKnownByItsNameOrPlaceAndANinthIsNotTaken)
{
    TSampleStore store;
    store.Append({ { "a", 1, 1 }, { {}, 2, 2 } });
    // The same name at another place is the same series; a place that was named is another.
    store.Append({ { {}, 1, 3 }, { "a", 2, 4 } });
    ASSERT_EQ(store.SeriesCount(), 3);
    EXPECT_EQ(SeriesLabel(store.Series(0)), "a");
    EXPECT_EQ(SeriesLabel(store.Series(1)), "通道 2");
    EXPECT_EQ(SeriesLabel(store.Series(2)), "通道 1");
    EXPECT_EQ(values(store, 0), (std::vector<double> { 1, 4 }));
    EXPECT_EQ(values(store, 1), (std::vector<double> { 2, -1 }));
    EXPECT_EQ(values(store, 2), (std::vector<double> { -1, 3 }));

    TPlotLine many;
    for (int i = 0; i < 8; ++i)
        many.push_back({ QString("s%1").arg(i), i + 1, double(i) });
    store.Append(many);
    EXPECT_EQ(store.SeriesCount(), TSampleStore::MaxSeries);
    EXPECT_EQ(SeriesLabel(store.Series(7)), "s4");
    EXPECT_EQ(store.Value(7, store.EndIndex() - 1), 4);
}

TEST(PlotCsv, HoldsEverySampleHeldWithEmptyCellsForGaps)
{
    TSampleStore store(10);
    for (int i = 0; i < 11; ++i)
        store.Append({ { "t\"1", 1, 0.1 * i }, { {}, 2, i == 10 ? nan : -0.25 * i } });
    store.Append({ { {}, 2, 1e-7 } });
    EXPECT_EQ(PlotCsv(store).toStdString(),
        "样本,\"t\"\"1\",通道 2\n"
        "2,0.2,-0.5\n3,0.30000000000000004,-0.75\n4,0.4,-1\n5,0.5,-1.25\n"
        "6,0.6000000000000001,-1.5\n7,0.7000000000000001,-1.75\n8,0.8,-2\n9,0.9,-2.25\n"
        "10,1,\n11,,1e-07\n");
    EXPECT_EQ(PlotCsv(TSampleStore()).toStdString(), "样本\n");
}

// A device names its series: a name a spreadsheet would run as a formula is marked as text, and
// still quoted where the file's form needs it.
TEST(PlotCsv, NamesThatLookLikeFormulasAreWrittenAsText)
{
    TSampleStore store;
    store.Append({ { "=1+2", 1, 1 }, { "+a", 2, 2 }, { "-b,c", 3, -3 }, { "@SUM(A1)", 4, 4 },
        { "a=b", 5, 5 } });
    EXPECT_EQ(
        PlotCsv(store).toStdString(), "样本,'=1+2,'+a,\"'-b,c\",'@SUM(A1),a=b\n0,1,2,-3,4,5\n");
}

// The fitted axis keeps the curves on screen wherever their values lie: its ends always differ,
// from each other and from the values, and stay where the plotting library draws an axis.
TEST(PlotAxis, AFittedAxisAlwaysHoldsTheCurves)
{
    struct Row
    {
        const char *name;
        double lowest, highest;
    };
    const double reach = PlotReach;
    const Row rows[] = {
        { "a span", 1, 3 },
        { "flat at 0", 0, 0 },
        { "flat at a large value", 1e20, 1e20 },
        { "flat at a small one", -1e-300, -1e-300 },
        { "a span too narrow to draw", 1e-300, 2e-300 },
        { "a span of two neighbours", 1e20, std::nextafter(1e20, 1e21) },
        { "flat at the reach", reach, reach },
        { "across the whole reach", -reach, reach },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto [lower, upper] = FitPlotAxis(row.lowest, row.highest);
        EXPECT_LT(lower, row.lowest);
        EXPECT_GT(upper, row.highest);
        // What QCustomPlot takes for a value axis.
        EXPECT_GT(lower, -1e250);
        EXPECT_LT(upper, 1e250);
        EXPECT_GT(upper - lower, 1e-280);
        EXPECT_LT(upper - lower, 1e250);
    }
    EXPECT_EQ(FitPlotAxis(1, 3), std::pair(0.9, 3.1));
    EXPECT_EQ(FitPlotAxis(0, 0), std::pair(-0.5, 0.5));
    // Beyond the reach a value is drawn at it; a gap stays a gap.
    EXPECT_EQ(OnPlotAxis(1e300), reach);
    EXPECT_EQ(OnPlotAxis(-std::numeric_limits<double>::max()), -reach);
    EXPECT_EQ(OnPlotAxis(-2.5), -2.5);
    EXPECT_TRUE(std::isnan(OnPlotAxis(nan)));
}

TEST(CursorReading, NamesTheSampleAndEachShownSeriesValue)
{
    TSampleStore store;
    store.Append({ { "温度", 1, 23.5 }, { {}, 2, 1013.25 }, { {}, 3, 7 } });
    store.Append({ { "温度", 1, 24 } });
    EXPECT_EQ(
        CursorReading(store, 1, [](int s) { return s != 2; }), "样本 1：温度 = 24，通道 2 = 无");
    EXPECT_EQ(CursorReading(store, 0, [](int) { return true; }),
        "样本 0：温度 = 23.5，通道 2 = 1013.25，通道 3 = 7");
}

TReceiveQueue::Item chunk(std::string_view text, uint64_t epoch = 0)
{
    TReceiveQueue::Item item;
    item.bytes.assign(text.begin(), text.end());
    item.epoch = epoch;
    return item;
}

// The first values of the samples the feed holds.
std::vector<double> firstValues(const TPlotFeed &feed)
{
    return feed.Samples().SeriesCount() ? values(feed.Samples(), 0) : std::vector<double>();
}

TEST(PlotFeed, TakesLinesOnlyWhileCollectingAndNeverHalfALine)
{
    TPlotFeed feed;
    int added = 0;
    QObject::connect(&feed, &TPlotFeed::SamplesAdded, [&] { ++added; });
    feed.Take(chunk("1\n2\n3,"));
    EXPECT_EQ(feed.Samples().Size(), 0);
    // Collecting starts in the middle of a line: its rest is no line.
    feed.SetCollecting(true);
    feed.Take(chunk("4\n5\n6"));
    EXPECT_EQ(firstValues(feed), (std::vector<double> { 5 }));
    EXPECT_EQ(added, 1);
    feed.Take(chunk("7\n"));
    feed.SetCollecting(false);
    feed.Take(chunk("8\n"));
    // Collecting starts at a line's start: the first line counts.
    feed.SetCollecting(true);
    feed.Take(chunk("9\n"));
    EXPECT_EQ(firstValues(feed), (std::vector<double> { 5, 67, 9 }));
    EXPECT_EQ(added, 3);

    // A gap (a new display epoch, or the device gone) joins nothing across it.
    feed.Take(chunk("10,"));
    feed.Take(chunk("11\n12\n", 1));
    TReceiveQueue::Item gone;
    gone.deviceGone = true;
    feed.Take(chunk("13,", 1));
    feed.Take(gone);
    feed.Take(chunk("14\n15\n", 1));
    EXPECT_EQ(firstValues(feed), (std::vector<double> { 5, 67, 9, 12, 15 }));
    // A chunk without a line brings nothing to draw.
    feed.Take(chunk("16"));
    EXPECT_EQ(added, 5);
}

TEST(PlotFeed, SettingsAreBroughtWithinReachAndSentOnlyWhenChanged)
{
    TPlotFeed feed;
    int changed = 0;
    QObject::connect(&feed, &TPlotFeed::SettingsChanged, [&] { ++changed; });
    feed.SetSettings({ .samples = 5000, .fixedAxis = true, .axisMin = -1, .axisMax = 1 });
    EXPECT_EQ(feed.Samples().Capacity(), 5000);
    feed.SetSettings(feed.GetSettings());
    EXPECT_EQ(changed, 1);

    const TPlotFeed::Settings defaults;
    const struct
    {
        const char *name;
        TPlotFeed::Settings asked;
        TPlotFeed::Settings got;
    } cases[] = {
        { "too few samples", { .samples = 1 }, { .samples = TSampleStore::MinCapacity } },
        { "too many samples", { .samples = 1'000'000 }, { .samples = TSampleStore::MaxCapacity } },
        { "an empty axis", { .fixedAxis = true, .axisMin = 5, .axisMax = 5 },
            { .fixedAxis = true } },
        { "an upside-down axis", { .axisMin = 5, .axisMax = -5 }, defaults },
        { "an axis out of reach", { .axisMin = -2e9, .axisMax = 0 }, defaults },
        { "an axis of nan", { .axisMin = nan, .axisMax = 0 }, defaults },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        feed.SetSettings(c.asked);
        EXPECT_EQ(feed.GetSettings(), c.got);
        EXPECT_EQ(feed.Samples().Capacity(), c.got.samples);
    }
}

} // namespace
