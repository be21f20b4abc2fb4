#pragma once
// Collects the lines that the program's logging categories write while the
// object lives: those whose category name starts with a prefix, of one message
// type or of all. One capture at a time; the handler before it is put back at
// its end.
#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

#include <optional>

class LogCapture {
public:
    // `categoryPrefix`: "feedback.mail" takes that category, "velkin." every
    // category of the updater. `onlyType`: the one message type to keep.
    explicit LogCapture(QByteArray categoryPrefix, std::optional<QtMsgType> onlyType = std::nullopt) {
        {
            const QMutexLocker lock(&s_mutex);
            s_prefix = std::move(categoryPrefix);
            s_onlyType = onlyType;
            s_lines.clear();
        }
        m_previous = qInstallMessageHandler(&handler);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const {
        const QMutexLocker lock(&s_mutex);
        return s_lines;
    }

private:
    // Lines may come from any thread of the program.
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        const QMutexLocker lock(&s_mutex);
        if (s_onlyType && type != *s_onlyType) return;
        if (context.category && QByteArray(context.category).startsWith(s_prefix)) s_lines << message;
    }

    static inline QMutex s_mutex;
    static inline QByteArray s_prefix;
    static inline std::optional<QtMsgType> s_onlyType;
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};
