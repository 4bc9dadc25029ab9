// The main window, headless and shown, over a pseudo-terminal pinned as COM1 in a port map of the
// test's own; the test plays the device.
#pragma once

#include "EventLoop.h"
#include "MainForm.h"
#include "PortMapFixture.h"
#include "RecordingDialogs.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

class PtyWindowTest : public ::testing::Test
{
protected:
    PtyWindowTest()
    {
        map.pin(1, dev.slavePath());
        form = std::make_unique<TfrmMain>(dialogs);
        form->show();
    }

    void open()
    {
        form->btnOpen->click();
        ASSERT_TRUE(form->Port1->Opened());
    }

    // What the device received, once count bytes came or the time is up; the window's events go
    // on meanwhile.
    std::string receive(size_t count)
    {
        std::string got;
        PumpUntil([&] {
            got += dev.receive(count - got.size(), std::chrono::milliseconds(20));
            return got.size() >= count;
        });
        return got;
    }

    PtyDevice dev;
    PortMapFixture map;
    RecordingDialogs dialogs;
    std::unique_ptr<TfrmMain> form;
};
