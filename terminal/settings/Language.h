// The interface language: Chinese unless English is asked for, on the command line (--lang en)
// or in the settings file ([window] language = en), whatever the system's locale.
//
// The program's texts are written in Chinese and go through Qt's translation system; the
// English ones come from terminal/i18n/serialdesk_en.ts, built into the program as a resource.
#pragma once

#include <QString>

#include <optional>

enum class TLanguage { Chinese, English };

// "zh" or "en", as the command line and the settings file write them; by TLanguage.
inline constexpr const char *LanguageNames[] = { "zh", "en" };
std::optional<TLanguage> LanguageNamed(const QString &name);

// Puts the language's texts in front of the application object's translations: English installs
// the translation, Chinese takes it away again. False when the translation cannot be loaded.
bool UseLanguage(TLanguage language);
// The language the texts are in now: English while its translation is installed.
TLanguage LanguageInUse();
