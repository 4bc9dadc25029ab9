// The main window, headless and shown, over a pseudo-terminal pinned as COM1 in a port map of the
// test's own; the test plays the device.
#pragma once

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

    PtyDevice dev;
    PortMapFixture map;
    RecordingDialogs dialogs;
    std::unique_ptr<TfrmMain> form;
};
