#pragma once

#include <QString>

// Opens a folder in the desktop's file manager: `path` itself when it is a folder, else the folder
// that holds it (an exported file's path opens the folder it was written to). Handed to the
// desktop as a local-file address, never built into a command line. A failure is written to the
// diagnostic output as "フォルダ起動中にエラーが発生しました: {error}" and goes no further.
void openFolder(const QString& path);

// The folder openFolder() opens for `path`.
QString folderToOpen(const QString& path);
