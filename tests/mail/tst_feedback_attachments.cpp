// The feedback mail's attachments without a mail: the choice with more logs
// than the process may open descriptors, which names are logs, the one log
// line for every file left out (when it is chosen, and when it changed between
// the choice and the read; a name that holds a line end cannot forge another),
// where a cut tail starts, and a file that shrinks after it was taken.
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mail/FeedbackAttachments.h"
#include "support/LogFiles.h"
#include "testsupport/LogCapture.h"
#include "platform/ShownText.h"
#include "AttachmentChoice.h"
#include "AttachmentFile.h"

using mailtest::writeFile;
using mailtest::writeSparse;

namespace {

// Lowers the soft limit of open descriptors while it lives.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft) {
        m_saved = rlimit{};
        if (::getrlimit(RLIMIT_NOFILE, &m_saved) != 0) return;
        rlimit lowered = m_saved;
        lowered.rlim_cur = soft;
        m_lowered = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorLimit() {
        if (m_lowered) ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

    bool lowered() const { return m_lowered; }

private:
    rlimit m_saved;
    bool m_lowered = false;
};

// Lines of 64 bytes, `bytes` in all (a multiple of 64): a tail that starts at
// a multiple of 64 starts a line, so the tail a file gives is known exactly.
QByteArray fixedLines(qint64 bytes) {
    QByteArray lines;
    lines.reserve(static_cast<int>(bytes));
    for (int n = 0; lines.size() < bytes; ++n) lines += QByteArray::number(n).rightJustified(63, '.') + '\n';
    return lines;
}

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A name's bytes; a byte that is not valid UTF-8 stands in the text as
// U+DC00 + byte (platform/ShownText.h).
QByteArray path(const QString& name) { return platform::nativeNameOfText(name); }

// The text of a name with one byte that is not valid UTF-8.
QString withByte(const char* front, unsigned char byte, const char* back) {
    return QLatin1String(front) + QChar(0xdc00 + byte) + QLatin1String(back);
}

}  // namespace

class TestFeedbackAttachments : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_app;

    QString app() const { return m_app->path(); }
    QString log(const char* name) const { return app() + QStringLiteral("/Log/") + QLatin1String(name); }

    // What a row makes of Log/taken.log (a regular file of the user's until
    // then) or around it, before the choice or between the choice and the
    // read.
    bool plant(const QString& what) {
        const QString taken = log("taken.log");
        const QString canary = app() + QStringLiteral("/id_canary");
        if (what == QLatin1String("link")) {
            // Swapped in at once, as a rename would do it.
            const QString link = log("taken.link");
            return ::symlink(path(canary).constData(), path(link).constData()) == 0 &&
                   ::rename(path(link).constData(), path(taken).constData()) == 0;
        }
        if (what == QLatin1String("fifo")) {
            ::unlink(path(taken).constData());
            return ::mkfifo(path(taken).constData(), 0600) == 0;
        }
        if (what == QLatin1String("folder")) return QFile::remove(taken) && QDir().mkpath(taken);
        if (what == QLatin1String("hard link")) {
            // A second name that is no log: the one log now has two links.
            return ::link(path(taken).constData(), path(log("taken.copy")).constData()) == 0;
        }
        if (what == QLatin1String("other owner")) return ::chown(path(taken).constData(), 65534, 65534) == 0;
        if (what == QLatin1String("gone")) return ::unlink(path(taken).constData()) == 0;
        if (what == QLatin1String("dump link")) {
            return ::symlink(path(canary).constData(), path(app() + QStringLiteral("/crashcore.dmp")).constData()) == 0;
        }
        if (what == QLatin1String("Log a link")) {
            // The log folder moved away and a link to it in its place.
            const QString elsewhere = app() + QStringLiteral("/elsewhere");
            return QDir(app()).rename(QStringLiteral("Log"), QStringLiteral("elsewhere")) &&
                   ::symlink(path(elsewhere).constData(), path(app() + QStringLiteral("/Log")).constData()) == 0;
        }
        if (what == QLatin1String("over the mail's bound")) {
            // Four logs of 3 MiB (holes, no line end): three fill the mail.
            for (const char* name : {"a.log", "b.log", "c.log", "d.log"}) {
                if (!writeSparse(log(name), 3 * 1024 * 1024, "x")) return false;
            }
            return true;
        }
        if (what == QLatin1String("a hard link beyond the mail's bound")) {
            // One more log of 3 MiB, the last in the mail's order, with a
            // second name: the choice leaves it out for its link, before the
            // bound could.
            return plant(QStringLiteral("over the mail's bound")) && writeSparse(log("0.log"), 3 * 1024 * 1024, "x") &&
                   ::link(path(log("0.log")).constData(), path(log("0.copy")).constData()) == 0;
        }
        if (what.startsWith(QLatin1String("FIFO "))) {
            const QString fifo = app() + QStringLiteral("/Log/") + what.mid(5);
            return ::mkfifo(path(fifo).constData(), 0600) == 0;
        }
        return what == QLatin1String("nothing");
    }

private slots:
    void initTestCase() {
        // Whatever the environment says: the lines looked for are info lines.
        QLoggingCategory::setFilterRules(QStringLiteral("feedback.mail.info=true"));
    }

    void init() {
        m_app = std::make_unique<QTemporaryDir>();
        QVERIFY(m_app->isValid());
        QVERIFY(QDir(app()).mkpath(QStringLiteral("Log")));
    }

    // Far more logs than the process may open descriptors: the choice opens
    // none of them and the reading one at a time, so the mail carries what
    // the rules give, the crash dump first, then the logs smallest first
    // (equal sizes in reverse name order), the two empty logs and the big
    // one's tail included.
    void moreLogsThanDescriptors() {
        struct Expected {
            QString name;
            QByteArray bytes;
            qint64 size;
        };
        QList<Expected> logs;
        for (int i = 0; i < 600; ++i) {
            // Sizes repeat, so the order of equal sizes shows too.
            const QByteArray bytes = mailtest::logLines((i * 37) % 400 + 1, char('a' + i % 26));
            logs << Expected{QStringLiteral("n%1.log").arg(i, 3, 10, QLatin1Char('0')), bytes, bytes.size()};
        }
        logs << Expected{QStringLiteral("empty1.log"), QByteArray(), 0}
             << Expected{QStringLiteral("empty2.log"), QByteArray(), 0};
        const qint64 bigSize = 3 * 1024 * 1024;
        const QByteArray big = fixedLines(bigSize);
        logs << Expected{QStringLiteral("big.log"), big.right(static_cast<int>(FeedbackAttachments::kMaxFileBytes)),
                         bigSize};
        for (const Expected& each : logs) {
            QVERIFY(writeFile(app() + QStringLiteral("/Log/") + each.name,
                              each.name == QLatin1String("big.log") ? big : each.bytes));
        }
        QVERIFY(writeFile(app() + QStringLiteral("/crashcore.dmp"), "the dump\n"));
        std::stable_sort(logs.begin(), logs.end(), [](const Expected& a, const Expected& b) {
            return a.size != b.size ? a.size < b.size : a.name > b.name;
        });
        QStringList expectedNames{QStringLiteral("crashcore.dmp")};
        for (const Expected& each : logs) expectedNames << each.name;

        const rlim_t limit = 64;
        QVERIFY(logs.size() > static_cast<int>(limit) * 4);
        QList<FeedbackAttachments::File> files;
        {
            const DescriptorLimit lowered(limit);
            QVERIFY(lowered.lowered());
            files = FeedbackAttachments::collect(app());
        }
        QStringList names;
        for (const FeedbackAttachments::File& file : files) names << file.name;
        QCOMPARE(names, expectedNames);
        QCOMPARE(files.first().bytes, QByteArray("the dump\n"));
        for (int i = 0; i < logs.size(); ++i)
            QVERIFY2(files.at(i + 1).bytes == logs.at(i).bytes, qPrintable(names.at(i + 1)));
    }

    // Every file left out gets one line naming it and why; a file taken gets
    // none. What is planted before the choice is left out when chosen; what
    // changes between the choice and the read (the file is opened only then)
    // when it is read, by the same rule.
    void leftOutFilesAreLogged_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("afterChoice");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("names");
        const QStringList both{"ok.log", "taken.log"};
        const QStringList okOnly{"ok.log"};
        const auto left = [](const char* name, const QString& why) {
            return QStringList{QStringLiteral("Not attached: %1 (%2)").arg(QLatin1String(name), why)};
        };
        QTest::newRow("all taken") << "nothing" << false << QStringList() << both;
        QTest::newRow("a link") << "link" << false << left("Log/taken.log", "a symbolic link") << okOnly;
        QTest::newRow("a link named crashcore.dmp")
            << "dump link" << false << left("crashcore.dmp", "a symbolic link") << both;
        QTest::newRow("a FIFO") << "fifo" << false << left("Log/taken.log", "not a regular file") << okOnly;
        QTest::newRow("a folder") << "folder" << false << left("Log/taken.log", "not a regular file") << okOnly;
        QTest::newRow("a hard link") << "hard link" << false << left("Log/taken.log", "more than one link") << okOnly;
        QTest::newRow("another user's") << "other owner" << false << left("Log/taken.log", "owned by another user")
                                        << okOnly;
        QTest::newRow("the log folder a link")
            << "Log a link" << false << left("Log", QStringLiteral("not opened as a folder: ") + errorText(ENOTDIR))
            << QStringList();
        QTest::newRow("beyond the mail's bound")
            << "over the mail's bound" << false << left("Log/a.log", "the mail's size bound is reached")
            << QStringList{"ok.log", "taken.log", "d.log", "c.log", "b.log"};
        QTest::newRow("a hard link beyond the mail's bound")
            << "a hard link beyond the mail's bound" << false
            << left("Log/0.log", "more than one link") + left("Log/a.log", "the mail's size bound is reached")
            << QStringList{"ok.log", "taken.log", "d.log", "c.log", "b.log"};
        // A name is shown with its control characters escaped: a FIFO (left
        // out) named to look like the lines after it forges none.
        QTest::newRow("a line feed in a name")
            << "FIFO x\nNot attached: crashcore.dmp (owned by another user)\n.log" << false
            << left("Log/x\\x0aNot attached: crashcore.dmp (owned by another user)\\x0a.log", "not a regular file")
            << both;
        QTest::newRow("a carriage return in a name")
            << "FIFO y\rslotSendEmail=========================.log" << false
            << left("Log/y\\x0dslotSendEmail=========================.log", "not a regular file") << both;
        QTest::newRow("other control characters in a name")
            << "FIFO z\x1b[2K\x7f\t\x01.log" << false << left("Log/z\\x1b[2K\\x7f\\x09\\x01.log", "not a regular file")
            << both;
        QTest::newRow("a C1 control and a line separator in a name")
            << QString::fromUtf8("FIFO w\xc2\x85v\xe2\x80\xa8.log") << false
            << left("Log/w\\x85v\\u2028.log", "not a regular file") << both;
        // A byte that is not valid UTF-8 is named as the byte it is.
        QTest::newRow("a byte that is not UTF-8 in a name")
            << withByte("FIFO v", 0xff, ".log") << false << left("Log/v\\xff.log", "not a regular file") << both;
        QTest::newRow("became a link") << "link" << true << left("Log/taken.log", "a symbolic link") << okOnly;
        QTest::newRow("became a FIFO") << "fifo" << true << left("Log/taken.log", "not a regular file") << okOnly;
        QTest::newRow("got a second link")
            << "hard link" << true << left("Log/taken.log", "more than one link") << okOnly;
        QTest::newRow("given to another user")
            << "other owner" << true << left("Log/taken.log", "owned by another user") << okOnly;
        QTest::newRow("gone") << "gone" << true
                              << left("Log/taken.log", QStringLiteral("could not be opened: ") + errorText(ENOENT))
                              << okOnly;
    }
    void leftOutFilesAreLogged() {
        QFETCH(QString, what);
        QFETCH(bool, afterChoice);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, names);
        if (what == QLatin1String("other owner") && ::geteuid() != 0) {
            QSKIP("giving a file to another user needs root");
        }
        QVERIFY(writeFile(app() + QStringLiteral("/id_canary"), "canary\n"));
        QVERIFY(writeFile(log("ok.log"), "ok\n"));
        QVERIFY(writeFile(log("taken.log"), "taken\n"));

        LogCapture capture("feedback.mail");
        if (!afterChoice) QVERIFY(plant(what));
        const AttachmentChoice choice(app());
        if (afterChoice) QVERIFY(plant(what));
        const QList<FeedbackAttachments::File> files = choice.read();

        QCOMPARE(capture.lines(), lines);
        QStringList taken;
        for (const FeedbackAttachments::File& file : files) {
            taken << file.name;
            QVERIFY2(!file.bytes.contains("canary"), qPrintable(file.name));
        }
        QCOMPARE(taken, names);
    }

    // Names that are not valid UTF-8 go out under names of their own: each
    // such byte written visibly as \xNN, so two names that differ only in
    // those bytes, and the name that the old decoding made of both (U+FFFD),
    // stay three attachments with three names, each with its own file's
    // bytes. The files are found and read by their real bytes.
    void namesNotValidUtf8StayApart() {
        const QString replaced = QStringLiteral("a") + QChar(QChar::ReplacementCharacter) + QStringLiteral(".log");
        QVERIFY(writeFile(app() + QStringLiteral("/Log/") + withByte("a", 0xff, ".log"), "byte ff\n"));
        QVERIFY(writeFile(app() + QStringLiteral("/Log/") + withByte("a", 0xfe, ".log"), "byte fe\n"));
        QVERIFY(writeFile(app() + QStringLiteral("/Log/") + replaced, "replacement\n"));
        LogCapture capture("feedback.mail");
        QMap<QString, QByteArray> taken;
        for (const FeedbackAttachments::File& file : FeedbackAttachments::collect(app())) {
            QVERIFY2(!taken.contains(file.name), qPrintable(file.name));
            taken.insert(file.name, file.bytes);
        }
        QCOMPARE(capture.lines(), QStringList());
        const QMap<QString, QByteArray> expected{{QStringLiteral("a\\xff.log"), "byte ff\n"},
                                                 {QStringLiteral("a\\xfe.log"), "byte fe\n"},
                                                 {replaced, "replacement\n"}};
        QCOMPARE(taken, expected);
    }

    // A log is a file of "Log" whose suffix is exactly "log": a name that
    // only ends in those letters is none.
    void onlyTheSuffixLogMakesALog_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("taken");
        QTest::newRow("x.log") << "x.log" << true;
        QTest::newRow("a.b.log") << "a.b.log" << true;
        QTest::newRow("catalog") << "catalog" << false;
        QTest::newRow("x.blog") << "x.blog" << false;
        QTest::newRow("x.LOG") << "x.LOG" << false;
        QTest::newRow("x.log.1") << "x.log.1" << false;
    }
    void onlyTheSuffixLogMakesALog() {
        QFETCH(QString, name);
        QFETCH(bool, taken);
        QVERIFY(writeFile(app() + QStringLiteral("/Log/") + name, "a line\n"));
        QStringList names;
        for (const FeedbackAttachments::File& file : FeedbackAttachments::collect(app())) names << file.name;
        QCOMPARE(names, taken ? QStringList{name} : QStringList());
    }

    // A tail cut from a longer file starts at a line start: after the first
    // line end within its first 64 KiB, unless that leaves nothing (a line
    // end only at the very end) or the tail already starts a line. Without
    // a line end that near it goes whole, so a file without line ends (a
    // binary) loses nothing more.
    void aCutTailStartsAtALineStart_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray search(64 * 1024, 'a');
        const qint64 limit = 128 * 1024;
        const QByteArray front(1000, 'p');
        QTest::newRow("within the bound") << QByteArray("aaaa\nbbbb") << qint64(9) << QByteArray("aaaa\nbbbb");
        QTest::newRow("the tail starts a line") << QByteArray("aaaa\nbbbb\n") << qint64(5) << QByteArray("bbbb\n");
        QTest::newRow("cut after the first line end")
            << QByteArray("aaaa\nbbbb\ncccc\n") << qint64(12) << QByteArray("bbbb\ncccc\n");
        QTest::newRow("the only line end is the last byte") << QByteArray(20, 'x') + '\n'
                                                            << qint64(10) << QByteArray(9, 'x') + '\n';
        QTest::newRow("no line end") << QByteArray(20, 'x') << qint64(10) << QByteArray(10, 'x');
        // The first line end at the tail's last byte of the search, and one
        // byte beyond it.
        const QByteArray rest(limit - search.size(), 'b');
        QTest::newRow("a line end at the search's end")
            << front + search.left(search.size() - 1) + '\n' + rest << limit << rest;
        QTest::newRow("a line end beyond the search") << front + search + '\n' + rest.left(rest.size() - 1) << limit
                                                      << search + '\n' + rest.left(rest.size() - 1);
    }
    void aCutTailStartsAtALineStart() {
        QFETCH(QByteArray, content);
        QFETCH(qint64, limit);
        QFETCH(QByteArray, expected);
        QVERIFY(writeFile(log("tail.log"), content));
        const int folder = ::open(path(app() + QStringLiteral("/Log")).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(folder >= 0);
        const AttachmentFile file(folder, "tail.log");
        ::close(folder);
        QVERIFY(file.isValid());
        const QByteArray tail = file.readTail(limit);
        QVERIFY2(
            tail == expected,
            qPrintable(
                QStringLiteral("%1 bytes, starting \"%2\"").arg(tail.size()).arg(QString::fromLatin1(tail.left(12)))));
    }

    // A file that shrinks after it was taken (its size known, its bytes not
    // yet read) gives the bytes still there: the read ends at the file's new
    // end and does not wait for the bytes that went. A tail is cut from the
    // size taken, so a file shrunk into its tail gives the rest of the tail.
    void shrinksAfterTaken_data() {
        const qint64 bound = FeedbackAttachments::kMaxFileBytes;
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("shrunkTo");
        QTest::addColumn<qint64>("from");  // where the bytes read start
        QTest::newRow("whole file, half gone") << qint64(64 * 1024) << qint64(32 * 1024) << qint64(0);
        QTest::newRow("whole file, emptied") << qint64(64 * 1024) << qint64(0) << qint64(0);
        QTest::newRow("tail, shrunk into it") << bound + 1024 * 1024 << bound << qint64(1024 * 1024);
        QTest::newRow("tail, shrunk before it") << bound + 1024 * 1024 << qint64(512 * 1024) << qint64(1024 * 1024);
    }
    void shrinksAfterTaken() {
        QFETCH(qint64, size);
        QFETCH(qint64, shrunkTo);
        QFETCH(qint64, from);
        const QByteArray content = fixedLines(size);
        QVERIFY(writeFile(log("shrinking.log"), content));
        const int folder = ::open(path(app() + QStringLiteral("/Log")).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(folder >= 0);
        const AttachmentFile file(folder, "shrinking.log");
        ::close(folder);
        QVERIFY(file.isValid());
        QCOMPARE(file.size(), size);
        QCOMPARE(::truncate(path(log("shrinking.log")).constData(), shrunkTo), 0);

        // A read that waits for the lost bytes never comes back: fail at once
        // rather than at the watchdog.
        std::future<QByteArray> reading =
            std::async(std::launch::async, [&file] { return file.readTail(FeedbackAttachments::kMaxFileBytes); });
        if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            qFatal("the read of a shrunk file did not end");
        }
        const QByteArray expected =
            shrunkTo > from ? content.mid(static_cast<int>(from), static_cast<int>(shrunkTo - from)) : QByteArray();
        QCOMPARE(reading.get(), expected);
    }
};

QTEST_GUILESS_MAIN(TestFeedbackAttachments)
#include "tst_feedback_attachments.moc"
