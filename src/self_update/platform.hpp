#pragma once
// The platform values the self-updater puts into the feed address and looks for in
// the feed: target, architecture and the kind of installer the program ships in.
// The Windows build's values stand beside this build's, so the two stay in step.
#include <string_view>

namespace brask::self_update {

struct PlatformValues {
    std::string_view target;          // "{{target}}"
    std::string_view arch;            // "{{arch}}"
    std::string_view installer_kind;  // "{{bundle_type}}"
};

// The Windows build: 32-bit x86, NSIS installers.
inline constexpr PlatformValues kWindowsPlatform{"windows", "i686", "nsis"};

#if defined(__x86_64__)
inline constexpr std::string_view kBuildArch = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kBuildArch = "aarch64";
#elif defined(__i386__)
inline constexpr std::string_view kBuildArch = "i686";
#elif defined(__arm__)
inline constexpr std::string_view kBuildArch = "armv7";
#else
#error "unknown architecture: add its name here"
#endif

// This build: Linux, the architecture it is compiled for, AppImage installers.
inline constexpr PlatformValues kLinuxPlatform{"linux", kBuildArch, "appimage"};

inline constexpr PlatformValues kThisPlatform = kLinuxPlatform;

}  // namespace brask::self_update
