// What the whole program shares: its title and how the application object is set up.
#pragma once

#include <QString>

#include <chrono>

class QApplication;

// "串口调试": the window caption and the title of the application's own message boxes.
QString ApplicationTitle();

// Names the application for the desktop (icon, desktop file), sets the interface font ("宋体" at
// 12 pixels, falling back to an installed CJK font) and keeps large freed blocks in the heap.
void SetupApplication(QApplication &app);

// Text cursors blink while the user works and stop blinking (staying shown) once no key, click or
// wheel came for the given time, so that an idle window does not wake twice a second for ever.
// SetupApplication calls it with ten seconds.
void StopCursorBlinkWhenIdle(QApplication &app, std::chrono::milliseconds after);
