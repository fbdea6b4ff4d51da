#pragma once
// How pages are drawn. Without a GPU, OpenGL is emulated on the CPU, and WebKit's
// composited path costs a second or more before a newly shown window's first
// frame; drawing pages straight on the CPU puts it up at once. With a GPU the
// web view keeps its default, accelerated path.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace brask::desktop {

// True when OpenGL would run in software: no GPU render node ("renderD*") in
// `dri_folder`, or software GL forced (LIBGL_ALWAYS_SOFTWARE set and not "0").
bool gl_runs_in_software(const std::filesystem::path& dri_folder,
                         std::optional<std::string_view> libgl_always_software);

// The same for this machine (/dev/dri and the environment).
bool gl_runs_in_software();

// Draws the view's pages on the CPU where OpenGL runs in software.
void choose_render_policy(WebKitWebView* view);

}  // namespace brask::desktop
