#pragma once
// Set-up shared by the desktop benches.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// A new private folder under /tmp that serves as the home and runtime folder of an
// offscreen run, with Qt's platform notes quiet. Empty (said on stderr) when it
// cannot be made; the caller removes it when done.
inline std::filesystem::path PrepareOffscreenFolder(const std::string& prefix)
{
    std::string folder = "/tmp/" + prefix + "-XXXXXX";
    if (!mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return {};
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    setenv("HOME", folder.c_str(), 1);
    setenv("QT_LOGGING_RULES", "qt.qpa.*=false", 1);
    return folder;
}
