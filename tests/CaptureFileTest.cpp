// The capture file on its own: names, creation, and a write that does not fit.

#include "CaptureFile.h"
#include "PtyDevice.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

std::span<const uint8_t> bytes(const std::string &s)
{
    return { reinterpret_cast<const uint8_t *>(s.data()), s.size() };
}

TEST(CaptureFile, NameIsTrimmedOfControlsAndSpaces)
{
    EXPECT_EQ(CaptureFileName(" \t a b.txt \r\n"), "a b.txt");
    EXPECT_EQ(CaptureFileName("   "), "");
    TempDir dir;
    EXPECT_FALSE(IsUsableCaptureName(""));
    EXPECT_FALSE(IsUsableCaptureName(QString::fromStdString(dir.path().string())));
    EXPECT_TRUE(IsUsableCaptureName(QString::fromStdString((dir.path() / "new.txt").string())));
}

TEST(CaptureFile, CreatesOrAppendsAndRefusesWhatIsNoFile)
{
    TempDir dir;
    const QString created = QString::fromStdString((dir.path() / "new.bin").string());
    TCaptureFile file;
    file.Open(created);
    EXPECT_TRUE(file.Append(bytes("ab")));
    file.Close();
    file.Open(created);
    EXPECT_TRUE(file.Append(bytes("cd")));
    file.Close();
    EXPECT_EQ(ReadFile(dir.path() / "new.bin"), "abcd");

    for (const char *device : { "/dev/null", "/dev/full" }) {
        try {
            file.Open(device);
            ADD_FAILURE() << device << " was taken as a capture file";
        } catch (const EFileError &e) {
            EXPECT_EQ(e.what(), std::string("Cannot open file ") + device);
        }
        EXPECT_FALSE(file.IsOpen());
    }
}

TEST(CaptureFile, AChunkThatDoesNotFitIsLostWholeAndLaterChunksGoOn)
{
    // A size limit stands in for a full disk; the limit's signal would end the process.
    std::signal(SIGXFSZ, SIG_IGN);
    TempDir dir;
    TCaptureFile file;
    file.Open(QString::fromStdString((dir.path() / "full.bin").string()));
    const rlimit limit { 100, RLIM_INFINITY };
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    EXPECT_TRUE(file.Append(bytes(std::string(60, 'a'))));
    EXPECT_FALSE(file.Append(bytes(std::string(60, 'b'))));
    EXPECT_TRUE(file.Append(bytes(std::string(30, 'c'))));
    file.Close();
    EXPECT_EQ(ReadFile(dir.path() / "full.bin"), std::string(60, 'a') + std::string(30, 'c'));
}

} // namespace
