// The receive area on its own: line breaks, long lines kept in short paragraphs, copying, and
// what it knows of its text after the user edits it.

#include "ReceiveArea.h"

#include <QApplication>
#include <QClipboard>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

class ReceiveAreaTest : public ::testing::Test
{
protected:
    ReceiveAreaTest()
    {
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area.resize(400, 200);
        area.show();
        QApplication::processEvents();
    }
    TReceiveArea area;
};

TEST_F(ReceiveAreaTest, LineBreaksOfEveryKindEndOneLine)
{
    area.AppendReceiveText(u"a\r\nb\rc\nd\r");
    area.AppendReceiveText(u"\ne");
    // A CR at the end of one append and an LF at the start of the next are one pair.
    EXPECT_EQ(area.ReceivedText(), "a\nb\nc\nd\ne");
    area.ClearText();
    area.AppendReceiveText(u"x\r");
    EXPECT_TRUE(area.EndsWithCarriageReturn());
    EXPECT_TRUE(area.EndsWithLineBreak());
    area.CompleteLineBreak();
    EXPECT_FALSE(area.EndsWithCarriageReturn());
    // The device's own LF right after: the rest of the same pair.
    area.AppendReceiveText(u"\ny");
    area.Flush();
    EXPECT_EQ(area.ReceivedText(), "x\ny");
    EXPECT_EQ(area.document()->blockCount(), 2);
}

TEST_F(ReceiveAreaTest, LongLinesStayWholeForCopyingAndLookTheSame)
{
    QString line;
    for (int i = 0; i < 3000; ++i)
        line += QStringLiteral("%1 ").arg(i % 256, 2, 16, QLatin1Char('0')).toUpper();
    for (qsizetype at = 0; at < line.size(); at += 700)
        area.AppendReceiveText(QStringView(line).mid(at, 700));
    area.Flush();
    EXPECT_EQ(area.ReceivedText(), line);
    EXPECT_GT(area.document()->blockCount(), 5);
    for (QTextBlock b = area.document()->begin(); b.isValid(); b = b.next())
        EXPECT_LE(b.length(), 2048);
    // Split where the text wraps anyway: as many display lines as the whole line in one piece.
    QPlainTextEdit whole;
    whole.setFont(area.font());
    whole.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    whole.resize(area.size());
    whole.setPlainText(line);
    whole.show();
    const QTextBlock block = whole.document()->firstBlock();
    whole.document()->documentLayout()->blockBoundingRect(block);
    EXPECT_EQ(area.DisplayLineCount(), block.layout()->lineCount());
    EXPECT_FALSE(area.EndsWithLineBreak());

    area.selectAll();
    area.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), line);
}

TEST_F(ReceiveAreaTest, TheUserEditingTheTextIsNoticed)
{
    area.AppendReceiveText(u"abc\r\n");
    area.Flush();
    EXPECT_TRUE(area.EndsWithLineBreak());
    area.selectAll();
    area.insertPlainText("   ");
    EXPECT_TRUE(area.IsBlank());
    EXPECT_FALSE(area.EndsWithLineBreak());
    area.insertPlainText("z\n");
    EXPECT_FALSE(area.IsBlank());
    EXPECT_TRUE(area.EndsWithLineBreak());
}

} // namespace
