#pragma once

#include <QString>
#include <QUrl>

// The local path of a file or folder chosen in a dialog. The desktop's dialogs give "file:" URLs, but
// Qt's own dialog gives a name typed into it as a bare path with no scheme. Any other scheme gives an
// empty path.
QString pickedPath(const QUrl &picked);
