#pragma once
// Bringing the main window forward and opening folders for the user.
#include "desktop/shell.hpp"

#include <filesystem>

namespace brask {

// Shows the window `main`, restores it from the minimised state and gives it the
// focus; each step's failure is ignored. Without such a window nothing happens.
void show_main_window(desktop::App& app);

// Opens the folder with the desktop's default handler for folders and returns at
// once; a failure is ignored. The folder is not created here.
void open_in_explorer(const std::filesystem::path& folder);

}  // namespace brask
