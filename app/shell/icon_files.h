#pragma once

#include <QIcon>
#include <QString>

// The program's own icon files: the tray's two looks and the program icon, shipped in the
// "assets" folder beside the executable.
namespace icon_files {

// "assets" beside the running executable.
QString assetFolder();

// Every size the icon file holds. Throws AppException when the file is missing or no image in it
// can be read (a damaged file, or no image plug-in for its format).
QIcon load(const QString& path);

// The program icon: on Windows the executable's own icon (the resource the window class shows in
// the taskbar and Alt+Tab), else "app_icon.ico" in `assetFolder`. Throws like load().
QIcon programIcon(const QString& assetFolder);

// programIcon() of the folder beside the executable; a failure is written to standard error and
// gives a null icon (the window then has the desktop's default icon).
QIcon programIconOrNone();

} // namespace icon_files
