#pragma once

#include <QSet>
#include <QString>

// The icon names of the code point map the program's icon font is built with
// (assets/fonts/material-icons-codepoints.scss under TIKKARO_SOURCE_DIR); empty when it cannot be
// read. The file that lists them, for messages, is materialIconNamesFile().
QSet<QString> materialIconNames();
QString materialIconNamesFile();
