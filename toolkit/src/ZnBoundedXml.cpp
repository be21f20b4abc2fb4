/*
 * Parses XML into a QDomDocument only after two bounds hold: the input is no longer than
 * kMaxBytes, and a streaming pass finds it well-formed with no element nested deeper than
 * kMaxDepth. The device overload reads at most one byte past the limit and hands the bytes to the
 * byte-array overload, which checks size, then depth, then builds the document. Each failure fills
 * the optional Error with a message and position, which logError writes to the "toolkit" category.
 */
#include "toolkit/ZnBoundedXml.h"

#include <QDebug>
#include <QDomDocument>
#include <QIODevice>
#include <QXmlStreamReader>

#include "platform/LogText.h"
#include "ToolkitLogging.h"

Q_LOGGING_CATEGORY(lcToolkit, "toolkit")

namespace ZnBoundedXml {

namespace {

// The Error is optional: with a null pointer the details are dropped and only the false return
// remains.
void setError(Error* error, const QString& message, int line, int column) {
    if (!error) return;
    error->message = message;
    error->line = line;
    error->column = column;
}

// The non-recursive pass: well-formed, and no element deeper than kMaxDepth.
bool checkDepth(const QByteArray& xml, Error* error) {
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // The depth counts open elements and is checked on the start tag itself, so with a limit
        // of 3 the fourth nested start tag fails, reported at its own line and column.
        if (token == QXmlStreamReader::StartElement && ++depth > kMaxDepth) {
            setError(error, QStringLiteral("elements nested deeper than %1 levels").arg(kMaxDepth),
                     int(reader.lineNumber()), int(reader.columnNumber()));
            return false;
        }
        if (token == QXmlStreamReader::EndElement) --depth;
    }
    // Reaching the end without a reader error means the input is well-formed; otherwise the
    // reader's own message and position are passed on.
    if (!reader.hasError()) return true;
    setError(error, reader.errorString(), int(reader.lineNumber()), int(reader.columnNumber()));
    return false;
}

}  // namespace

bool readAll(QIODevice& device, QByteArray& bytes, Error* error) {
    // Asking for kMaxBytes + 1 bytes is enough to tell an input over the limit from one exactly at
    // it, without reading the rest of the device.
    bytes = device.read(kMaxBytes + 1);
    if (bytes.size() <= kMaxBytes) return true;
    bytes.clear();
    // Line and column stay 0 because the error concerns the size, not a place in the text.
    setError(error, QStringLiteral("file larger than %1 bytes").arg(kMaxBytes), 0, 0);
    return false;
}

bool parse(const QByteArray& xml, QDomDocument& document, Error* error) {
    document.clear();
    if (xml.size() > kMaxBytes) {
        setError(error, QStringLiteral("file larger than %1 bytes").arg(kMaxBytes), 0, 0);
        return false;
    }
    // The depth pass runs before setContent, so the DOM is only ever built from input that passed
    // both bounds.
    if (!checkDepth(xml, error)) return false;
    QString message;
    int line = 0;
    int column = 0;
    if (document.setContent(xml, false, &message, &line, &column)) return true;
    setError(error, message, line, column);
    return false;
}

bool parse(QIODevice& device, QDomDocument& document, Error* error) {
    QByteArray xml;
    if (!readAll(device, xml, error)) {
        // Clearing here as well means that every failed parse leaves the document empty.
        document.clear();
        return false;
    }
    return parse(xml, document, error);
}

void logError(const Error& error) {
    qCDebug(lcToolkit).noquote() << "errorStr======" << platform::quotedLogText(error.message);
    qCDebug(lcToolkit) << "errorLine=====" << error.line;
    qCDebug(lcToolkit) << "errorColumn=====" << error.column;
}

}  // namespace ZnBoundedXml
