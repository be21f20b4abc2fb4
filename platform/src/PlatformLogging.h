#pragma once
// Logging of the platform layer: a refused endpoint value, a process that
// could not be ended, a run without the single-instance lock.
// QT_LOGGING_RULES switches it with "platform";
// docs/ARCHITECTURE.md lists the names.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
