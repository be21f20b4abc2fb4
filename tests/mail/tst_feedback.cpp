// The feedback dialog: its form, the input checks, the account file, the
// attachments, and every outcome box, with mails sent to a real aiosmtpd on
// 127.0.0.1 and read back by Python's email package.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mail/Feedback.h"
#include "mail/FeedbackAttachments.h"
#include "toolkit/ZnMessageBox.h"
#include "toolkit/ZnStyleButton.h"
#include "toolkit/ZnStyleCommon.h"
#include "toolkit/ZnStyleWidgetTitle.h"
#include "platform/Programs.h"
#include "support/LogFiles.h"
#include "support/MailTestSupport.h"
#include "support/ScriptedSmtpServer.h"
#include "testsupport/GuiTestSupport.h"
#include "testsupport/ServerUtil.h"
#include "testsupport/TestSmtpServer.h"

using mailtest::logLines;
using mailtest::writeFile;
using mailtest::writeSparse;
using testsupport::ReceivedMail;
using testsupport::TestSmtpServer;

namespace {

const char kAccount[] = "feedback@mail.maker.test";
const char kBuiltInPassword[] = "quorvel@586";
const char kMailTo[] = "care@mail.maker.test";

// What an outcome box showed, and how it was closed: with a real click on its
// OK button, which a disabled box would not take.
struct BoxSeen {
    bool shown = false;
    QString texts;
    QString caption;
    bool boxEnabled = false;
    bool dialogEnabledMeanwhile = true;
    QImage icon;
    bool overrideCursorAtBox = true;
    // The cursor while the mail was being built and sent (none: the flow
    // never got there), and whether any override was left after the flow.
    QCursor* cursorWhileSending = nullptr;
    Qt::CursorShape shapeWhileSending = Qt::ArrowCursor;
    bool overrideCursorLeft = true;
};

// Notes the override cursor at the debug line the send flow writes between
// building the mail and connecting (the flow blocks this thread meanwhile).
class SendingCursorProbe {
public:
    explicit SendingCursorProbe(BoxSeen* seen) : m_previous(qInstallMessageHandler(&handler)) { s_seen = seen; }
    ~SendingCursorProbe() {
        qInstallMessageHandler(m_previous);
        s_seen = nullptr;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message) {
        if (!s_seen || !message.contains(QLatin1String("isChecked"))) return;
        s_seen->cursorWhileSending = QApplication::overrideCursor();
        if (s_seen->cursorWhileSending) s_seen->shapeWhileSending = s_seen->cursorWhileSending->shape();
    }
    static inline BoxSeen* s_seen = nullptr;
    QtMessageHandler m_previous;
};

void clickNextBox(BoxSeen* seen, QWidget* dialog) {
    testsupport::onNextModal([seen, dialog](QWidget* modal) {
        auto* box = qobject_cast<ZnMessageBox*>(modal);
        if (!box) return;
        seen->shown = true;
        for (QLabel* label : box->findChildren<QLabel*>()) seen->texts += label->text() + QLatin1Char('\n');
        if (auto* title = box->findChild<ZnStyleWidgetTitle*>()) {
            for (QLabel* label : title->findChildren<QLabel*>()) seen->caption += label->text();
        }
        seen->boxEnabled = box->isEnabled();
        seen->dialogEnabledMeanwhile = dialog->isEnabled();
        seen->overrideCursorAtBox = QApplication::overrideCursor() != nullptr;
        if (auto* icon = box->findChild<QLabel*>(QStringLiteral("label_icon"))) {
            seen->icon = icon->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32);
        }
        QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("pushButton_ok")), Qt::LeftButton);
        if (box->isVisible()) box->reject();  // never leave a box open
    });
}

QImage skinImage(const char* path) {
    return QPixmap(QString::fromStdString(GetSkinPath()) + QLatin1String(path))
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

// The process's peak resident memory so far, in bytes.
qint64 peakMemory() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<qint64>(usage.ru_maxrss) * 1024;
}

// Releases a dialog stuck in open() on a FIFO: when the send has not come
// back after a minute (a hang, not a slow run), it opens the FIFOs for
// writing, which lets a blocked reader go on, and notes that it had to.
class FifoRelease {
public:
    explicit FifoRelease(const QStringList& paths) : m_thread([this, paths] { run(paths); }) {}
    ~FifoRelease() { finish(); }
    FifoRelease(const FifoRelease&) = delete;
    FifoRelease& operator=(const FifoRelease&) = delete;

    // Stops the watch; true when a reader had to be released.
    bool finish() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
        return m_released;
    }

private:
    void run(const QStringList& paths) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wake.wait_for(lock, std::chrono::seconds(60), [this] { return m_done; })) return;
        while (!m_done) {
            for (const QString& path : paths) {
                const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) continue;
                m_released = true;
                ::close(fd);
            }
            m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_done; });
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};

// Plays a mail server that takes every command and keeps the mail's data
// (dot-unstuffed); STARTTLS is refused, so the dialogue stays plain.
QByteArray playAcceptingServer(ScriptedSmtpServer::Session& s) {
    QByteArray data;
    s.send("220 scripted ESMTP\r\n");
    for (;;) {
        const QByteArray line = s.readLine();
        const QByteArray verb = line.split(' ').first().toUpper();
        if (line.isEmpty()) return data;
        if (verb == "EHLO" || verb == "HELO") {
            s.send("250-scripted\r\n250 AUTH PLAIN LOGIN\r\n");
        } else if (verb == "STARTTLS") {
            s.send("454 TLS not available\r\n");
        } else if (verb == "AUTH") {
            s.send("235 accepted\r\n");
        } else if (verb == "DATA") {
            s.send("354 go ahead\r\n");
            data = s.readData().replace("\r\n..", "\r\n.");
            s.send("250 stored\r\n");
        } else if (verb == "QUIT") {
            s.send("221 bye\r\n");
            return data;
        } else {
            s.send("250 ok\r\n");
        }
    }
}

}  // namespace

class TestFeedback : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_app;
    std::unique_ptr<TestSmtpServer> m_smtp;

    QString app() const { return m_app->path(); }

    void pointAt(int port) { qputenv("CORVANE_MAIL_SERVER_PORT", QByteArray::number(port)); }

    // Types the input, presses Submit and clicks the box that follows.
    BoxSeen submit(CFeedback& dialog, const QString& address, const QString& content) {
        dialog.findChild<QLineEdit*>(QStringLiteral("LabelEmailText"))->setText(address);
        dialog.findChild<QPlainTextEdit*>(QStringLiteral("LabelContentText"))->setPlainText(content);
        BoxSeen seen;
        clickNextBox(&seen, &dialog);
        {
            SendingCursorProbe probe(&seen);
            QTest::mouseClick(dialog.findChild<ZnStyleButton*>(QStringLiteral("ButtonSubmit")), Qt::LeftButton);
        }
        seen.overrideCursorLeft = QApplication::overrideCursor() != nullptr;
        return seen;
    }

    // Submits with the box set, to the test's mail server, and reads the mail
    // back; empty parts when no mail came.
    mailtest::ParsedMail sendWithAttachments() {
        const int before = m_smtp->messages().size();
        CFeedback dialog;
        dialog.show();
        submit(dialog, QStringLiteral("user@x.example"), QStringLiteral("with logs"));
        const QList<ReceivedMail> mails = m_smtp->messages(before + 1);
        if (mails.size() != before + 1) return mailtest::ParsedMail();
        return mailtest::parseMail(mails.last().data);
    }

    // The attachments' names, without the text part.
    static QStringList attachedNames(const mailtest::ParsedMail& mail) {
        QStringList names;
        for (int i = 1; i < mail.parts.size(); ++i) names << mail.parts.at(i).fileName;
        return names;
    }

private slots:
    void initTestCase() {
        ZnStyleCommon::installPlatformFonts();
        qputenv("CORVANE_MAIL_SERVER", "127.0.0.1");
        qputenv("CORVANE_FEEDBACK_ACCOUNT", kAccount);
        qputenv("CORVANE_FEEDBACK_MAILTO", kMailTo);
        m_smtp = std::make_unique<TestSmtpServer>();
        QString error;
        QVERIFY2(m_smtp->start(QLatin1String(kAccount), QLatin1String(kBuiltInPassword), &error), qPrintable(error));
    }

    // Each test: an application folder of its own with the build's skin.
    void init() {
        m_app = std::make_unique<QTemporaryDir>();
        QVERIFY(QFile::link(QStringLiteral(ZN_APP_DIR "/skin"), app() + QStringLiteral("/skin")));
        platform::setApplicationDir(app());
        g_styleCommon.setFontFamily(QStringLiteral("Segoe UI"));
        g_styleCommon.setSkinPath(app() + QStringLiteral("/skin/"));
        pointAt(m_smtp->port());
    }

    void form() {
        CFeedback dialog;
        QCOMPARE(dialog.size(), QSize(560, 370));
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
        auto* title = dialog.findChild<ZnStyleWidgetTitle*>(QStringLiteral("widget"));
        QVERIFY(title);
        QCOMPARE(title->geometry(), QRect(5, 5, 550, 35));
        QCOMPARE(dialog.findChild<QWidget*>(QStringLiteral("widget_2"))->geometry(), QRect(5, 40, 550, 325));
        QStringList captions;
        for (QLabel* label : title->findChildren<QLabel*>()) captions << label->text();
        QVERIFY2(captions.contains(QStringLiteral("Feedback")), qPrintable(captions.join('|')));
        QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("LabelEmailText"))->placeholderText(),
                 QStringLiteral("Enter your e-mail address"));
        QCOMPARE(dialog.findChild<QPlainTextEdit*>(QStringLiteral("LabelContentText"))->placeholderText(),
                 QStringLiteral("If you have any comments or suggestions, please feel free to contact us."));
        QVERIFY(dialog.findChild<QCheckBox*>(QStringLiteral("CheckBoxAttachLog"))->isChecked());
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("label_checkedText"))->text(),
                 QStringLiteral("Attach the log file (check the box to send automatically)."));
        QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("ButtonSubmit"))->text(), QStringLiteral("Submit"));
        QCOMPARE(dialog.focusWidget(), dialog.findChild<QWidget*>(QStringLiteral("LabelEmailText")));
        QCOMPARE(dialog.GetEmailUser(), QLatin1String(kAccount));
        QCOMPARE(dialog.GetEmailPassword(), QLatin1String(kBuiltInPassword));
    }

    // The two checks: an "@" somewhere, and any content (blanks count).
    void inputChecks_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("sent");
        QTest::newRow("no @") << "abc"
                              << "hello"
                              << "Please enter a valid email address." << false;
        QTest::newRow("empty address") << ""
                                       << "hello"
                                       << "Please enter a valid email address." << false;
        QTest::newRow("a@ passes") << "a@"
                                   << "hello"
                                   << "Submitted successfully." << true;
        QTest::newRow("empty content") << "a@b.example"
                                       << ""
                                       << "The content is empty. Please enter your comments or suggestions." << false;
        QTest::newRow("blanks are content") << "a@b.example"
                                            << "   "
                                            << "Submitted successfully." << true;
    }
    void inputChecks() {
        QFETCH(QString, address);
        QFETCH(QString, content);
        QFETCH(QString, box);
        QFETCH(bool, sent);
        const int before = m_smtp->messages().size();
        CFeedback dialog;
        dialog.show();
        const BoxSeen seen = submit(dialog, address, content);
        QVERIFY(seen.shown);
        QVERIFY2(seen.texts.contains(box), qPrintable(seen.texts));
        QCOMPARE(seen.caption, QStringLiteral("Brelion Corvane"));
        QVERIFY(seen.boxEnabled);
        QVERIFY(!seen.dialogEnabledMeanwhile);
        QCOMPARE(seen.icon, skinImage(sent ? "/Application/tip_succeed.png" : "/Application/tip_fail.png"));
        // A wait cursor only while the mail goes out; never over a box, never
        // left behind.
        QCOMPARE(seen.cursorWhileSending != nullptr, sent);
        if (sent) QCOMPARE(seen.shapeWhileSending, Qt::WaitCursor);
        QVERIFY(!seen.overrideCursorAtBox);
        QVERIFY(!seen.overrideCursorLeft);
        // Sent: the dialog has closed itself (still disabled); refused: it
        // stays open and enabled for another try.
        QCOMPARE(dialog.isVisible(), !sent);
        QCOMPARE(dialog.isEnabled(), !sent);
        QCOMPARE(m_smtp->messages(sent ? before + 1 : 0).size(), before + (sent ? 1 : 0));
        if (!sent) return;
        const ReceivedMail mail = m_smtp->messages().last();
        QCOMPARE(mail.mailFrom, QLatin1String(kAccount));
        QCOMPARE(mail.recipients, QStringList{QLatin1String(kMailTo)});
        QCOMPARE(mail.login, QLatin1String(kAccount));
        QCOMPARE(mail.mechanism, QStringLiteral("PLAIN"));
        const mailtest::ParsedMail parsed = mailtest::parseMail(mail.data);
        QVERIFY2(parsed.ok, qPrintable(parsed.error));
        QCOMPARE(parsed.headers.value("From"), QStringLiteral("%1 <%1>").arg(QLatin1String(kAccount)));
        QCOMPARE(parsed.headers.value("To"), QStringLiteral("corvane <%1>").arg(QLatin1String(kMailTo)));
        QCOMPARE(parsed.headers.value("Subject"), QStringLiteral("Brelion Corvane for Win Feedback."));
        // The account address is its own display name; its "@" and "." are
        // specials, so the name goes out as an encoded word.
        QVERIFY(mail.data.startsWith(QByteArray("From: =?utf-8?Q?feedback=40mail=2Emaker=2Etest?= <") + kAccount +
                                     ">\r\n"));
        // No crash dump and no log folder here: the text alone.
        QCOMPARE(parsed.parts.size(), 1);
        QCOMPARE(QString::fromUtf8(parsed.parts.at(0).payload),
                 QStringLiteral("客户邮箱：\t") + address +
                     QStringLiteral("\n版本号：\t" ZN_EXPECTED_FILE_VERSION "\n") + content);
    }

    // With the box set: the dump of the application folder and the files of
    // its log folder whose suffix is exactly "log", smallest first; no
    // links, no subfolders. Cleared: the text alone.
    void attachments() {
        QVERIFY(writeFile(app() + QStringLiteral("/crashcore.dmp"), QByteArray(700, '\x01')));
        QVERIFY(QDir(app()).mkpath(QStringLiteral("Log/sub")));
        const QString log = app() + QStringLiteral("/Log/");
        QVERIFY(writeFile(log + QStringLiteral("x.log"), QByteArray(300, 'x')));
        QVERIFY(writeFile(log + QStringLiteral("small.log"), QByteArray("tiny\n")));
        QVERIFY(writeFile(log + QStringLiteral(".hidden.log"), QByteArray(50, 'h')));
        QVERIFY(writeFile(log + QStringLiteral("y.LOG"), QByteArray("upper")));
        QVERIFY(writeFile(log + QStringLiteral("z.log.1"), QByteArray("rotated")));
        QVERIFY(writeFile(log + QStringLiteral("sub/inner.log"), QByteArray("inner")));
        QVERIFY(writeFile(app() + QStringLiteral("/outside.txt"), QByteArray("outside")));
        QVERIFY(QFile::link(app() + QStringLiteral("/outside.txt"), log + QStringLiteral("link.log")));

        const int before = m_smtp->messages().size();
        {
            CFeedback dialog;
            dialog.show();
            QVERIFY(submit(dialog, QStringLiteral("user@x.example"), QStringLiteral("with logs")).shown);
        }
        {
            CFeedback dialog;
            dialog.show();
            dialog.findChild<QCheckBox*>(QStringLiteral("CheckBoxAttachLog"))->setChecked(false);
            QVERIFY(submit(dialog, QStringLiteral("user@x.example"), QStringLiteral("without logs")).shown);
        }
        const QList<ReceivedMail> mails = m_smtp->messages(before + 2);
        QCOMPARE(mails.size(), before + 2);

        const mailtest::ParsedMail with = mailtest::parseMail(mails.at(before).data);
        QVERIFY2(with.ok, qPrintable(with.error));
        QStringList names;
        for (const mailtest::ParsedPart& part : with.parts) names << part.fileName;
        QCOMPARE(names, QStringList({"", "crashcore.dmp", "small.log", ".hidden.log", "x.log"}));
        QCOMPARE(with.parts.at(1).payload, QByteArray(700, '\x01'));
        QCOMPARE(with.parts.at(4).payload, QByteArray(300, 'x'));
        QCOMPARE(with.parts.at(4).disposition, QStringLiteral("attachment"));

        const mailtest::ParsedMail without = mailtest::parseMail(mails.at(before + 1).data);
        QCOMPARE(without.parts.size(), 1);
    }

    // Log names that are not valid UTF-8 arrive under names of their own,
    // each such byte written visibly, and with their own bytes: two names
    // that differ only in such a byte are two attachments apart.
    void namesNotValidUtf8ArriveApart() {
        QVERIFY(QDir(app()).mkpath(QStringLiteral("Log")));
        const QString log = app() + QStringLiteral("/Log/n");
        QVERIFY(writeFile(log + QChar(0xdcff) + QStringLiteral(".log"), "byte ff\n"));
        QVERIFY(writeFile(log + QChar(0xdcfe) + QStringLiteral(".log"), "byte fe\n"));
        const mailtest::ParsedMail mail = sendWithAttachments();
        QVERIFY2(mail.ok, qPrintable(mail.error));
        QCOMPARE(attachedNames(mail), QStringList({"n\\xff.log", "n\\xfe.log"}));
        QCOMPARE(mail.parts.at(1).payload, QByteArray("byte ff\n"));
        QCOMPARE(mail.parts.at(2).payload, QByteArray("byte fe\n"));
    }

    // Only a regular file of the user's with one link is attached, and it is
    // never reached through a link; what cannot be taken is left out as a
    // missing file is, and a FIFO never holds the dialog up.
    void takenFiles_data() {
        QTest::addColumn<QString>("plant");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("link named crashcore.dmp") << "dump link" << QStringList{"ok.log"};
        QTest::newRow("link in Log") << "log link" << QStringList{"ok.log"};
        QTest::newRow("Log a link to a folder") << "folder link" << QStringList{};
        QTest::newRow("hard link in Log") << "hard link" << QStringList{"ok.log"};
        QTest::newRow("FIFO named crashcore.dmp") << "dump fifo" << QStringList{"ok.log"};
        QTest::newRow("FIFO in Log") << "log fifo" << QStringList{"ok.log"};
        QTest::newRow("another user's files") << "other owner" << QStringList{"ok.log"};
        QTest::newRow("regular files of the user's") << "plain" << QStringList{"crashcore.dmp", "ok.log"};
    }
    void takenFiles() {
        QFETCH(QString, plant);
        QFETCH(QStringList, names);
        const QByteArray canary = "-----BEGIN OPENSSH PRIVATE KEY----- canary\n";
        const QString key = app() + QStringLiteral("/id_canary");
        const QString dump = app() + QStringLiteral("/crashcore.dmp");
        QVERIFY(writeFile(key, canary));
        if (plant == QLatin1String("folder link")) {
            QVERIFY(QDir(app()).mkpath(QStringLiteral("elsewhere")));
            QVERIFY(writeFile(app() + QStringLiteral("/elsewhere/ok.log"), "ok\n"));
            QVERIFY(QFile::link(app() + QStringLiteral("/elsewhere"), app() + QStringLiteral("/Log")));
        } else {
            QVERIFY(QDir(app()).mkpath(QStringLiteral("Log")));
            QVERIFY(writeFile(app() + QStringLiteral("/Log/ok.log"), "ok\n"));
        }
        const QString log = app() + QStringLiteral("/Log/taken.log");
        QStringList fifos;
        if (plant == QLatin1String("dump link")) {
            QVERIFY(QFile::link(key, dump));
        } else if (plant == QLatin1String("log link")) {
            QVERIFY(QFile::link(key, log));
        } else if (plant == QLatin1String("hard link")) {
            QCOMPARE(::link(QFile::encodeName(key).constData(), QFile::encodeName(log).constData()), 0);
        } else if (plant == QLatin1String("dump fifo") || plant == QLatin1String("log fifo")) {
            fifos << (plant == QLatin1String("dump fifo") ? dump : log);
            QCOMPARE(::mkfifo(QFile::encodeName(fifos.first()).constData(), 0600), 0);
        } else if (plant == QLatin1String("other owner")) {
            if (::geteuid() != 0) QSKIP("giving a file to another user needs root");
            QVERIFY(writeFile(dump, canary));
            QVERIFY(writeFile(log, canary));
            for (const QString& path : {dump, log}) {
                QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
            }
        } else if (plant == QLatin1String("plain")) {
            QVERIFY(writeFile(dump, "dump\n"));
        }

        FifoRelease release(fifos);
        const mailtest::ParsedMail mail = sendWithAttachments();
        QVERIFY2(!release.finish(), "the dialog blocked opening a FIFO");
        QVERIFY2(mail.ok, qPrintable(mail.error));
        QCOMPARE(attachedNames(mail), names);
        for (const mailtest::ParsedPart& part : mail.parts) {
            QVERIFY2(!part.payload.contains("canary"), qPrintable(part.fileName));
            if (part.fileName == QLatin1String("ok.log")) QCOMPARE(part.payload, QByteArray("ok\n"));
        }
    }

    // A file over its bound contributes its newest part, from a line start;
    // the files together stay within the mail's bound, the smallest first.
    // Logs of hundreds of MB are sparse files: only their tails are data.
    void bounds_data() {
        const qint64 file = FeedbackAttachments::kMaxFileBytes;
        const qint64 mail = FeedbackAttachments::kMaxMailBytes;
        const qint64 huge = 300LL * 1024 * 1024;
        QTest::addColumn<QList<qint64>>("sizes");  // of f0.log, f1.log, ...
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<qint64>("atLeast");     // the attachments' bytes in all
        QTest::addColumn<qint64>("peakGrowth");  // at most; 0: not looked at
        QTest::newRow("a log of 300 MB") << QList<qint64>{huge} << QStringList{"f0.log"} << file - 64 * 1024
                                         << huge / 2;
        // At the bound and one byte under it a log goes out whole; one byte
        // over it, its tail.
        QTest::newRow("a log one byte under the bound")
            << QList<qint64>{file - 1} << QStringList{"f0.log"} << file - 1 << qint64(0);
        QTest::newRow("a log of exactly the bound")
            << QList<qint64>{file} << QStringList{"f0.log"} << file << qint64(0);
        QTest::newRow("a log just over the bound")
            << QList<qint64>{file + 1} << QStringList{"f0.log"} << file - 64 * 1024 << qint64(0);
        // Whole files up to the mail's bound, the next one its last part, the
        // rest nothing.
        QList<qint64> sizes;
        QStringList names;
        const int whole = static_cast<int>(mail / file);
        for (int i = 0; i < whole; ++i) {
            sizes << file - 1000 * (whole - i);
            names << QStringLiteral("f%1.log").arg(i);
        }
        sizes << file + 1000 << huge;
        names << QStringLiteral("f%1.log").arg(whole);
        QTest::newRow("more logs than a mail holds") << sizes << names << mail - 64 * 1024 << qint64(0);
    }
    void bounds() {
        QFETCH(QList<qint64>, sizes);
        QFETCH(QStringList, names);
        QFETCH(qint64, atLeast);
        QFETCH(qint64, peakGrowth);
        QVERIFY(QDir(app()).mkpath(QStringLiteral("Log")));
        // Each file's data part: more than any bound lets through.
        QList<QByteArray> tails;
        for (int i = 0; i < sizes.size(); ++i) {
            tails << logLines(qMin(sizes.at(i), FeedbackAttachments::kMaxFileBytes + 1024 * 1024), char('a' + i));
            QVERIFY(writeSparse(app() + QStringLiteral("/Log/f%1.log").arg(i), sizes.at(i), tails.last()));
        }

        // Memory follows the bounds, not the files: a whole log read in would
        // raise the peak by at least its size.
        const qint64 peakBefore = peakMemory();
        const mailtest::ParsedMail mail = sendWithAttachments();
        const qint64 grown = peakMemory() - peakBefore;
        if (peakGrowth > 0) QVERIFY2(grown < peakGrowth, qPrintable(QString::number(grown)));
        QVERIFY2(mail.ok, qPrintable(mail.error));
        QCOMPARE(attachedNames(mail), names);
        qint64 total = 0;
        for (int i = 1; i < mail.parts.size(); ++i) {
            const QByteArray& payload = mail.parts.at(i).payload;
            const int index = mail.parts.at(i).fileName.mid(1).section(QLatin1Char('.'), 0, 0).toInt();
            const QByteArray& tail = tails.at(index);
            total += payload.size();
            QVERIFY(payload.size() <= FeedbackAttachments::kMaxFileBytes);
            QVERIFY2(tail.endsWith(payload), qPrintable(mail.parts.at(i).fileName));
            const bool wholeFile = payload.size() == sizes.at(index);
            QVERIFY2(wholeFile || tail.at(tail.size() - payload.size() - 1) == '\n', "not cut at a line start");
        }
        QVERIFY2(total <= FeedbackAttachments::kMaxMailBytes, qPrintable(QString::number(total)));
        QVERIFY2(total >= atLeast, qPrintable(QString::number(total)));
    }

    // The files are read when the list is made: a crash dump and a log
    // replaced by links while the server keeps the dialog waiting still go
    // out with the bytes that were chosen.
    void swappedAfterListing() {
        const QString key = app() + QStringLiteral("/id_canary");
        QVERIFY(writeFile(key, "canary key\n"));
        QVERIFY(writeFile(app() + QStringLiteral("/crashcore.dmp"), "the dump\n"));
        QVERIFY(QDir(app()).mkpath(QStringLiteral("Log")));
        QVERIFY(writeFile(app() + QStringLiteral("/Log/x.log"), "the log\n"));
        const auto swapForLink = [&](const QString& path) {
            const QByteArray temporary = QFile::encodeName(path + QStringLiteral(".link"));
            return ::symlink(QFile::encodeName(key).constData(), temporary.constData()) == 0 &&
                   ::rename(temporary.constData(), QFile::encodeName(path).constData()) == 0;
        };

        ScriptedSmtpServer server;
        bool swapped = false;
        QByteArray data;
        QVERIFY(server.start([&](ScriptedSmtpServer::Session& s) {
            // The list is made before the dialog connects.
            swapped = swapForLink(app() + QStringLiteral("/crashcore.dmp")) &&
                      swapForLink(app() + QStringLiteral("/Log/x.log"));
            data = playAcceptingServer(s);
        }));
        pointAt(server.port());
        BoxSeen seen;
        {
            CFeedback dialog;
            dialog.show();
            seen = submit(dialog, QStringLiteral("user@x.example"), QStringLiteral("race"));
        }
        server.finish();
        QVERIFY2(seen.texts.contains(QStringLiteral("Submitted successfully.")),
                 qPrintable(seen.texts + QString::fromLatin1(server.lines().join('|'))));
        QVERIFY(swapped);
        const mailtest::ParsedMail mail = mailtest::parseMail(data);
        QVERIFY2(mail.ok, qPrintable(mail.error));
        QCOMPARE(attachedNames(mail), QStringList({"crashcore.dmp", "x.log"}));
        QCOMPARE(mail.parts.at(1).payload, QByteArray("the dump\n"));
        QCOMPARE(mail.parts.at(2).payload, QByteArray("the log\n"));
    }

    void failureBoxes_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("icon");
        QTest::newRow("no connection")
            << "connect"
            << "Sorry, it failed to submit the feedback. Please make sure you have a stable network connection and "
               "try it again."
            << "/Application/tip_fail.png";
        QTest::newRow("endless greeting")
            << "endless greeting"
            << "Sorry, it failed to submit the feedback. Please make sure you have a stable network connection and "
               "try it again."
            << "/Application/tip_fail.png";
        QTest::newRow("login refused") << "login"
                                       << "Sorry, it failed to submit the feedback because fail to login."
                                       << "";
        QTest::newRow("recipient refused")
            << "send"
            << "Sorry, it failed to submit the feedback because an unknown error occurred."
            << "/Application/tip_fail.png";
    }
    void failureBoxes() {
        QFETCH(QString, what);
        QFETCH(QString, box);
        QFETCH(QString, icon);
        TestSmtpServer other;
        const mailtest::RefusingPort refusing;
        ScriptedSmtpServer endless;
        const qint64 endlessLimit = 64 * 1024 * 1024;
        qint64 endlessSent = 0;
        if (what == QLatin1String("connect")) {
            QVERIFY(refusing.port() > 0);
            pointAt(refusing.port());
        } else if (what == QLatin1String("endless greeting")) {
            // A greeting line that never ends: cut off at the reply's limit,
            // not after the server has given up (or never).
            QVERIFY(endless.start([&](ScriptedSmtpServer::Session& s) {
                endlessSent = s.stream("220 " + QByteArray(64 * 1024 - 4, 'x'), endlessLimit);
            }));
            pointAt(endless.port());
        } else {
            QString error;
            // A server that knows another password, or refuses the recipient.
            QVERIFY2(other.start(QLatin1String(kAccount),
                                 what == QLatin1String("login") ? QStringLiteral("other") : kBuiltInPassword, &error),
                     qPrintable(error));
            if (what == QLatin1String("send")) other.setReject(TestSmtpServer::Stage::Rcpt, "550 No such user");
            pointAt(other.port());
        }
        CFeedback dialog;
        dialog.show();
        const BoxSeen seen = submit(dialog, QStringLiteral("user@x.example"), QStringLiteral("text"));
        QVERIFY(seen.shown);
        QVERIFY2(seen.texts.contains(box), qPrintable(seen.texts));
        QVERIFY(seen.boxEnabled);
        QVERIFY(seen.cursorWhileSending);
        QCOMPARE(seen.shapeWhileSending, Qt::WaitCursor);
        QVERIFY(!seen.overrideCursorAtBox);
        QVERIFY(!seen.overrideCursorLeft);
        if (icon.isEmpty()) {
            QVERIFY(seen.icon != skinImage("/Application/tip_fail.png"));
            QVERIFY(seen.icon != skinImage("/Application/tip_succeed.png"));
        } else {
            QCOMPARE(seen.icon, skinImage(icon.toLatin1().constData()));
        }
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.isEnabled());
        endless.finish();
        QVERIFY2(endlessSent < endlessLimit, qPrintable(QString::number(endlessSent)));
    }

    void accountFiles_data() {
        using mailtest::accountEntry;
        using mailtest::accountFile;
        using mailtest::scrambleAccountFile;
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        const QString builtIn = QLatin1String(kAccount);
        QTest::newRow("one P00") << scrambleAccountFile(accountFile(accountEntry("P01", "o@x", "o") +
                                                                    accountEntry("P00", "me@x", "secret")))
                                 << "me@x"
                                 << "secret";
        QTest::newRow("two P00, the second wins")
            << scrambleAccountFile(
                   accountFile(accountEntry("P00", "first@x", "1") + accountEntry("P00", "second@x", "2")))
            << "second@x"
            << "2";
        QTest::newRow("four children ignored")
            << scrambleAccountFile(accountFile("<emailType><p>P00</p><u>four@x</u><w>4</w><x/></emailType>" +
                                               accountEntry("P01", "o@x", "o")))
            << builtIn << kBuiltInPassword;
        QTest::newRow("only other products")
            << scrambleAccountFile(accountFile(accountEntry("P01", "o@x", "o"))) << builtIn << kBuiltInPassword;
        QTest::newRow("not scrambled") << accountFile(accountEntry("P00", "plain@x", "p")) << builtIn
                                       << kBuiltInPassword;
        QTest::newRow("not XML") << scrambleAccountFile("<EmailConfig><Email>") << builtIn << kBuiltInPassword;
        QTest::newRow("empty") << QByteArray() << builtIn << kBuiltInPassword;
        // Beyond the bounds of the parse (the DOM parser crashed on 50000 levels).
        QTest::newRow("nested 50000 deep")
            << scrambleAccountFile(accountFile(accountEntry("P00", "deep@x", "d") + QByteArray("<d>").repeated(50000) +
                                               QByteArray("</d>").repeated(50000)))
            << builtIn << kBuiltInPassword;
        QTest::newRow("missing") << QByteArray("-") << builtIn << kBuiltInPassword;
    }
    void accountFiles() {
        QFETCH(QByteArray, file);
        QFETCH(QString, user);
        QFETCH(QString, password);
        if (file != "-") QVERIFY(writeFile(app() + QStringLiteral("/encryptEmailFile.xml"), file));
        CFeedback dialog;
        dialog.readEmailConfig();
        QCOMPARE(dialog.GetEmailUser(), user);
        QCOMPARE(dialog.GetEmailPassword(), password);
    }

    // The account file is read on every send and its account is the one that
    // logs in and sends.
    void sendsWithTheFilesAccount() {
        TestSmtpServer other;
        QString error;
        QVERIFY2(other.start(QStringLiteral("filed@mail.maker.test"), QStringLiteral("from the file"), &error),
                 qPrintable(error));
        pointAt(other.port());
        CFeedback dialog;
        dialog.show();
        QVERIFY(writeFile(app() + QStringLiteral("/encryptEmailFile.xml"),
                          mailtest::scrambleAccountFile(mailtest::accountFile(
                              mailtest::accountEntry("P00", "filed@mail.maker.test", "from the file")))));
        QVERIFY(submit(dialog, QStringLiteral("user@x.example"), QStringLiteral("hello"))
                    .texts.contains(QStringLiteral("Submitted successfully.")));
        const QList<ReceivedMail> mails = other.messages(1);
        QCOMPARE(mails.size(), 1);
        QCOMPARE(mails.first().login, QStringLiteral("filed@mail.maker.test"));
        QCOMPARE(mails.first().mailFrom, QStringLiteral("filed@mail.maker.test"));
    }

    void sendaChecksTheAddressOnly() {
        CFeedback dialog;
        dialog.show();
        dialog.findChild<QLineEdit*>(QStringLiteral("LabelEmailText"))->setText(QStringLiteral("abc"));
        BoxSeen seen;
        clickNextBox(&seen, &dialog);
        dialog.senda();
        QVERIFY(seen.texts.contains(QStringLiteral("Please enter a valid email address.")));
        QCOMPARE(seen.caption, QStringLiteral("Feedback"));
        QVERIFY(dialog.isVisible());
    }

    // The feedback goes under TLS wherever the server offers it: STARTTLS
    // with the certificate verified. A server without TLS still gets it in
    // plain text (the demo's server is one). A server whose certificate is not
    // trusted gets nothing: the send fails with the connection box and the
    // login never goes out, in plain text or otherwise.
    void startTls_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("tls");
        QTest::newRow("STARTTLS, trusted") << "starttls trusted" << true << true;
        QTest::newRow("no TLS") << "plain" << true << false;
        QTest::newRow("STARTTLS, certificate not trusted") << "starttls untrusted" << false << false;
        QTest::newRow("agreed, certificate not trusted, scripted") << "scripted" << false << false;
    }
    void startTls() {
        QFETCH(QString, server);
        QFETCH(bool, sent);
        QFETCH(bool, tls);
        const QSslConfiguration defaults = QSslConfiguration::defaultConfiguration();
        struct RestoreDefaults {
            QSslConfiguration config;
            ~RestoreDefaults() { QSslConfiguration::setDefaultConfiguration(config); }
        } restore{defaults};

        TestSmtpServer smtp;
        ScriptedSmtpServer scripted;
        QTemporaryDir certificateDir;
        if (server == QLatin1String("scripted")) {
            testsupport::TestCertificates certificates;
            QString error;
            QVERIFY2(testsupport::makeTestCertificates(certificateDir.path(), &certificates, &error),
                     qPrintable(error));
            QFile key(certificates.serverKey);
            QVERIFY(key.open(QIODevice::ReadOnly));
            scripted.setTlsIdentity(QSslCertificate::fromPath(certificates.serverCert).value(0),
                                    QSslKey(key.readAll(), QSsl::Ec));
            QVERIFY(scripted.start([](ScriptedSmtpServer::Session& s) {
                s.send("220 scripted ESMTP\r\n");
                if (!s.expect("EHLO localhost", "250-scripted\r\n250-STARTTLS\r\n250 AUTH PLAIN\r\n")) return;
                if (!s.expect("STARTTLS", "220 go ahead\r\n")) return;
                if (s.startTls()) return;
                // Whatever the client sends now is kept in lines().
                while (!s.readLine().isEmpty()) {
                }
            }));
            pointAt(scripted.port());
        } else {
            if (server != QLatin1String("plain")) smtp.setSecurity(TestSmtpServer::Security::StartTls);
            QString error;
            QVERIFY2(smtp.start(QLatin1String(kAccount), QLatin1String(kBuiltInPassword), &error), qPrintable(error));
            if (server == QLatin1String("starttls trusted")) {
                QSslConfiguration::setDefaultConfiguration(smtp.sslConfiguration());
            }
            pointAt(smtp.port());
        }

        CFeedback dialog;
        dialog.show();
        const BoxSeen seen = submit(dialog, QStringLiteral("user@x.example"), QStringLiteral("secret text"));
        QVERIFY(seen.shown);
        const QString box = sent ? QStringLiteral("Submitted successfully.")
                                 : QStringLiteral(
                                       "Sorry, it failed to submit the feedback. Please make sure you have "
                                       "a stable network connection and try it again.");
        QVERIFY2(seen.texts.contains(box), qPrintable(seen.texts));
        if (server == QLatin1String("scripted")) {
            scripted.finish();
            QCOMPARE(scripted.lines(), QList<QByteArray>({"EHLO localhost", "STARTTLS"}));
            return;
        }
        const QList<ReceivedMail> mails = smtp.messages(sent ? 1 : 0);
        QCOMPARE(mails.size(), sent ? 1 : 0);
        if (!sent) return;
        QCOMPARE(mails.first().tls, tls);
        QCOMPARE(mails.first().login, QLatin1String(kAccount));
        QVERIFY(mails.first().data.contains("secret text"));
    }
};

QTEST_MAIN(TestFeedback)
#include "tst_feedback.moc"
