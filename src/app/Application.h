#pragma once

namespace sqlext {

// Names, version and font of the application object, the same for the program and for tools
// that show the window (the screenshot). Call after the QApplication exists.
void setUpApplication();

} // namespace sqlext
