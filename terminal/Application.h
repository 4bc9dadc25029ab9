// What the whole program shares: its title and how the application object is set up.
#pragma once

#include <QString>

class QApplication;

// "串口调试": the window caption and the title of the application's own message boxes.
QString ApplicationTitle();

// Names the application for the desktop (icon, desktop file), sets the interface font ("宋体" at
// 12 pixels, falling back to an installed CJK font) and keeps large freed blocks in the heap.
void SetupApplication(QApplication &app);
