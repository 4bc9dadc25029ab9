#pragma once

#include "Config.h"
#include "MainForm.h"
#include "PreferenceKeeper.h"
#include "RecordingDialogs.h"

#include <memory>

// The window as the program starts it, with its settings dialog and the keeper of its settings
// in the given file.
struct KeptWindow
{
    explicit KeptWindow(const QString &file, TPreferenceKeeper::Overrides overrides = {})
        : keeper(*form, dialogs, file, std::move(overrides))
    {
        cfg = new TCfgForm(form.get());
        form->SetCfgForm(cfg);
    }

    RecordingDialogs dialogs;
    std::unique_ptr<TfrmMain> form = std::make_unique<TfrmMain>(dialogs);
    TPreferenceKeeper keeper;
    TCfgForm *cfg;
};
