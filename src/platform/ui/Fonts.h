#pragma once
// The form names the fonts of the system it was drawn on; these map them to fonts found here.

namespace platform::ui {

// Registers substitutes for "宋体", "MS Sans Serif" and "Arial". Call once a QGuiApplication exists,
// before any window is built.
void RegisterFontSubstitutes();

}  // namespace platform::ui
