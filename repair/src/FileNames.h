#pragma once
// File names of the paths the repair engine reports.
#include <QFileInfo>
#include <QString>

#include <string>

#include "platform/ShownText.h"

namespace repair {

// The last component of an engine path, as the pages' lists take it. The
// engine writes Windows paths, so a backslash separates components as well as
// a slash; a path that ends in a separator gives an empty name. A byte of the
// name that is not valid UTF-8 stays in it (platform/ShownText.h).
inline QString fileNameOf(const std::wstring& path) {
    QString text = platform::textOfWide(path);
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QFileInfo(text).fileName();
}

}  // namespace repair
