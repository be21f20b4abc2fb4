/*
 * Reads the engine's settings from its environment, appends calls to the call log, formats call
 * arguments for it, and reads the operations script. An operation asks a CallCounter for its call
 * index, then passes its name and that index to findScriptedCall. findScriptedCall reads the
 * SORVEL_SCRIPT file again on every call and returns the result and callback steps. The jsonWide,
 * jsonWideList, jsonInt and jsonInt64 helpers pull record fields from those steps, and the
 * argument text built by logText, logPointer, logBool and logList goes out through writeCallLog.
 */
#include "Script.h"

#include <QByteArray>
#include <QChar>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QString>
#include <QVariant>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "Tessiva/walk/NativePath.h"

namespace sorvel {

namespace {

// Serializes appends from this process's threads, so two calls never interleave their lines.
std::mutex g_callLogMutex;

// The width is zero-padded, so prefix "\\x", code 0x7 and width 2 give "\x07". The 16-byte buffer
// fits "\U" plus eight digits.
std::string hexEscape(const char* prefix, char32_t code, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%s%0*x", prefix, width, static_cast<unsigned>(code));
    return buffer;
}

// A character that would end a log line, forge a next one or hide itself:
// controls (C0, DEL, C1), format characters (bidirectional overrides,
// zero-width characters, the byte-order mark) and the line and paragraph
// separators.
bool isHidden(char32_t code) {
    // C0, DEL and C1 are caught by range before any category lookup.
    if (code < 0x20 || (code >= 0x7f && code <= 0x9f)) return true;
    switch (QChar::category(static_cast<uint>(code))) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return true;
    default: return false;
    }
}

// One character of a quoted log text. The quote, the backslash and the usual
// controls in their short forms; a byte of a name that is not valid UTF-8
// (U+DC80..U+DCFF) and every other control as \xNN; other hidden characters
// and stray surrogates as \uNNNN (\UNNNNNNNN past U+FFFF); the rest as UTF-8.
void appendLogCharacter(char32_t code, std::string& out) {
    switch (code) {
    case U'"': out += "\\\""; return;
    case U'\\': out += "\\\\"; return;
    case U'\n': out += "\\n"; return;
    case U'\r': out += "\\r"; return;
    case U'\t': out += "\\t"; return;
    default: break;
    }
    // The byte is recovered by subtracting 0xdc00, so U+DCE9 becomes \xe9.
    if (code >= 0xdc80 && code <= 0xdcff) {
        out += hexEscape("\\x", code - 0xdc00, 2);
    } else if (code <= 0xff && isHidden(code)) {
        out += hexEscape("\\x", code, 2);
    } else if (code > 0x10ffff) {
        out += hexEscape("\\U", code, 8);
    } else if ((code >= 0xd800 && code <= 0xdfff) || isHidden(code)) {
        out += code <= 0xffff ? hexEscape("\\u", code, 4) : hexEscape("\\U", code, 8);
    } else {
        // Printable characters are encoded one at a time through the native conversion.
        out += tessiva::wideToNative(std::wstring(1, static_cast<wchar_t>(code)));
    }
}

// Absent keys give 0 or false, and waitStopTimeout defaults to 30000. Only an explicit null sets
// nullRecord, because a missing "record" is undefined rather than null; both give an empty record
// object.
ScriptStep parseStep(const QJsonObject& object) {
    ScriptStep step;
    step.state = object.value(QStringLiteral("state")).toInt();
    step.delayMs = object.value(QStringLiteral("delay")).toInt();
    step.waitStop = object.value(QStringLiteral("waitStop")).toBool();
    step.waitStopTimeoutMs = object.value(QStringLiteral("waitStopTimeout")).toInt(30000);
    const QJsonValue record = object.value(QStringLiteral("record"));
    step.nullRecord = record.isNull();
    step.record = record.toObject();
    return step;
}

}  // namespace

std::filesystem::path libraryFolder() {
    // The path the library was loaded by (not resolved through links), so an
    // application folder that links the library in is the folder.
    Dl_info info{};
    // dladdr on this function's own address finds the shared object that holds it. When that
    // lookup fails, the working directory is used instead.
    if (dladdr(reinterpret_cast<void*>(&libraryFolder), &info) && info.dli_fname)
        return std::filesystem::absolute(info.dli_fname).parent_path();
    return std::filesystem::current_path();
}

std::filesystem::path rootFromEnvironment() {
    const char* root = std::getenv("SORVEL_ROOT");
    // An empty variable counts as unset.
    if (root && *root) return std::filesystem::path(root);
    return libraryFolder() / "SorvelDemo";
}

void writeCallLog(const std::string& line) {
    const char* path = std::getenv("SORVEL_CALL_LOG");
    // The file is opened and closed for each line, so nothing stays buffered between calls.
    if (!path || !*path) return;
    std::lock_guard<std::mutex> lock(g_callLogMutex);
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fputs(line.c_str(), file);
        std::fputc('\n', file);
        std::fclose(file);
    }
}

std::string logText(const std::wstring& text) {
    std::string out = "\"";
    for (const wchar_t c : text) appendLogCharacter(static_cast<char32_t>(c), out);
    out += '"';
    return out;
}

std::string logPointer(const void* pointer) {
    if (!pointer) return "null";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer)));
    return buffer;
}

std::string logBool(bool value) { return value ? "true" : "false"; }

std::string logList(const std::vector<int>* list) {
    if (!list) return "null";
    std::string out = "[";
    for (std::size_t i = 0; i < list->size(); ++i) {
        if (i) out += ',';
        out += std::to_string((*list)[i]);
    }
    out += ']';
    return out;
}

int CallCounter::next(const std::string& operation) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // operator[] starts an unseen operation at 0, so the first call returns 0, then 1, 2 and so
    // on.
    return m_counts[operation]++;
}

ScriptedCall findScriptedCall(const std::string& operation, int callIndex) {
    ScriptedCall call;
    const char* path = std::getenv("SORVEL_SCRIPT");
    if (!path || !*path) return call;
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "Sorvel: cannot read the script %s\n", path);
        return call;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        std::fprintf(stderr, "Sorvel: the script %s is not a JSON object: %s\n", path,
                     error.errorString().toLocal8Bit().constData());
        return call;
    }
    // An entry that is neither an array nor an object, such as a number, still counts as scripted,
    // with an empty object and an undefined result.
    QJsonValue entry = document.object().value(QString::fromStdString(operation));
    if (entry.isUndefined()) return call;
    if (entry.isArray()) {
        const QJsonArray calls = entry.toArray();
        if (calls.isEmpty()) return call;
        // The index is clamped to the last entry: with three entries, call 5 uses entry 2.
        entry = calls.at(std::min(callIndex, calls.size() - 1));
    }
    const QJsonObject object = entry.toObject();
    call.scripted = true;
    call.result = object.value(QStringLiteral("result"));
    for (const QJsonValue step : object.value(QStringLiteral("callbacks")).toArray())
        call.steps.push_back(parseStep(step.toObject()));
    return call;
}

std::wstring jsonWide(const QJsonObject& record, const char* key) {
    return record.value(QLatin1String(key)).toString().toStdWString();
}

std::vector<std::wstring> jsonWideList(const QJsonObject& record, const char* key) {
    std::vector<std::wstring> list;
    for (const QJsonValue value : record.value(QLatin1String(key)).toArray())
        list.push_back(value.toString().toStdWString());
    return list;
}

int jsonInt(const QJsonObject& record, const char* key, int fallback) {
    const QJsonValue value = record.value(QLatin1String(key));
    // Lets a script write true or false for an integer field. A value that is not a number gives
    // the fallback.
    if (value.isBool()) return value.toBool() ? 1 : 0;
    return value.toInt(fallback);
}

std::int64_t jsonInt64(const QJsonObject& record, const char* key) {
    // Going through QVariant means a numeric string converts as well. A missing key gives 0.
    return record.value(QLatin1String(key)).toVariant().toLongLong();
}

}  // namespace sorvel
