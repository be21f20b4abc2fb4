// The update window's judgements on the server's answers, as tables: which
// version is newer, which digest matches, how much of long release notes is
// shown and how it keeps every run breakable; and the shadow width taken from
// the command line.
#include <QTextDocument>
#include <QtTest>
#include <algorithm>

#include "updater/LiveUpdate.h"
#include "updater/LiveUpdateStartup.h"
#include "updater/UpdateChecks.h"

namespace {

// Position of the first surrogate that is not half of a pair, or -1.
int loneSurrogateAt(const QString& text) {
    // Walks UTF-16 code units. A high surrogate directly followed by a low one is a valid pair, so
    // both are skipped together. Any other surrogate is reported by its index. Examples: a lone
    // low surrogate at index 0 gives 0, and a high surrogate as the last unit of the text gives
    // its own index.
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The bounds check comes first, so a high surrogate at the very end is never read past and
        // falls through to the lone-surrogate case.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return i;
    }
    // No lone surrogate was found, so the pair-breaking cuts and inserted zero-width spaces left
    // every emoji whole.
    return -1;
}

// Code units of the longest run without a place to break the line (white
// space other than the no-break spaces, or a zero-width space).
int longestRun(const QString& text) {
    // `run` counts code units since the last break opportunity, and `longest` keeps its maximum.
    // For "ab cd" the runs are 2 and 2, so the result is 2.
    int longest = 0, run = 0;
    for (const QChar c : text) {
        // U+00A0, U+2007 and U+202F count as space for isSpace() but forbid a line break, so they
        // extend a run: "x", U+00A0, "x" is a run of 3.
        const bool noBreak = c == QChar(0xA0) || c == QChar(0x2007) || c == QChar(0x202F);
        // Only breakable white space or an inserted zero-width space resets the run; every other
        // unit, surrogate halves included, counts as one.
        if ((c.isSpace() && !noBreak) || c == QChar(0x200B))
            run = 0;
        else
            longest = std::max(longest, ++run);
    }
    return longest;
}

}  // namespace

// Data-driven tests: each `_data` slot fills a table of rows, and the slot of the same name runs
// once per row through QFETCH.
class UpdaterChecksTest : public QObject {
    Q_OBJECT

private slots:
    // Rows give the installed version, the offered one and whether the installed one counts as
    // older, i.e. whether an update is offered.
    void versionOrder_data() {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("older");
        QTest::newRow("1.9.0 < 1.10.0") << "1.9.0"
                                        << "1.10.0" << true;
        QTest::newRow("2.0.1.6 < 2.0.1.10") << "2.0.1.6"
                                            << "2.0.1.10" << true;
        QTest::newRow("2.0.1.6 < 10.0.0.0") << "2.0.1.6"
                                            << "10.0.0.0" << true;
        QTest::newRow("2.0.1.10 > 2.0.1.9") << "2.0.1.10"
                                            << "2.0.1.9" << false;
        QTest::newRow("equal") << "2.0.1.6"
                               << "2.0.1.6" << false;
        QTest::newRow("missing numbers count as 0") << "2.0.1"
                                                    << "2.0.1.0" << false;
        QTest::newRow("one more number") << "2.0.1"
                                         << "2.0.1.1" << true;
        // Numbers are compared by value: leading zeros do not count, in
        // either version, so a server that writes "01" offers no new build.
        QTest::newRow("leading zeros") << "2.0.01.6"
                                       << "2.0.1.6" << false;
        // After leading zeros are dropped, 01 < 2, so the installed version is older.
        QTest::newRow("leading zero installed, smaller number") << "2.0.01.6"
                                                                << "2.0.2.6" << true;
        QTest::newRow("leading zero offered: same build") << "2.0.1.6"
                                                          << "2.0.01.6" << false;
        QTest::newRow("leading zero offered, two digits: same build") << "2.0.10.6"
                                                                      << "2.0.010.6" << false;
        QTest::newRow("leading zero offered, smaller number") << "2.0.2.6"
                                                              << "2.0.01.6" << false;
        QTest::newRow("leading zero offered, larger number") << "2.0.1.6"
                                                             << "2.0.02.6" << true;
        QTest::newRow("zeros only: 00 is 0") << "2.0.0.6"
                                             << "2.0.00.6" << false;
        // Values past 64 bits must still compare correctly: 99999999999999999999 (20 digits) is
        // smaller than 100000000000000000000 (21 digits), so the numbers cannot be parsed into a
        // fixed-width integer.
        QTest::newRow("numbers beyond 64 bits") << "1.99999999999999999999"
                                                << "1.100000000000000000000" << true;
        QTest::newRow("line end of the server ignored") << "2.0.1.6"
                                                        << "2.0.1.10\n"
                                                        << true;
        // When either side is not dotted decimal, both are compared as plain text. "" sorts before
        // "0.1".
        QTest::newRow("empty installed: plain text") << ""
                                                     << "0.1" << true;
        QTest::newRow("not dotted decimal: plain text") << "2.0.1.6"
                                                        << "10.0 beta" << false;
        // "1.9.0" is a prefix of "1.9.0a", so as plain text it sorts first and counts as older.
        QTest::newRow("letters: plain text") << "1.9.0"
                                             << "1.9.0a" << true;
        // An empty part makes "1..9" plain text. Its second character '.' sorts before the '1' of
        // "1.10".
        QTest::newRow("empty part: plain text, '.' before '1'") << "1..9"
                                                                << "1.10" << true;
        // The same build is never offered as newer.
        QTest::newRow("equal, not dotted decimal") << "2.1 beta"
                                                   << "2.1 beta" << false;
        // The line end is stripped in the plain-text path as well; otherwise "2.1 beta" would sort
        // before "2.1 beta\r\n" and the same build would be offered.
        QTest::newRow("equal, not dotted decimal, line end of the server") << "2.1 beta"
                                                                           << "2.1 beta\r\n"
                                                                           << false;
        // Two empty strings are equal, so nothing is offered.
        QTest::newRow("both empty") << ""
                                    << "" << false;
        QTest::newRow("equal, line end of the server") << "2.0.1.6"
                                                       << "2.0.1.6\n"
                                                       << false;
    }
    // isOlderVersion(installed, offered) is true exactly when the offered version should be shown
    // as an update.
    void versionOrder() {
        QFETCH(QString, installed);
        QFETCH(QString, offered);
        QFETCH(bool, older);
        QCOMPARE(isOlderVersion(installed, offered), older);
    }

    // The server digest may differ only in case and in surrounding blanks or line ends. Any other
    // difference, and any empty or unreadable local digest, means no match.
    void digestComparison_data() {
        const QString local = QStringLiteral("A9993E364706816ABA3E25717850C26C9CD0D89D");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("matches");
        QTest::newRow("same") << local << local << true;
        QTest::newRow("lower case") << local << local.toLower() << true;
        QTest::newRow("mixed case, line end") << local << "a9993E364706816aba3e25717850c26c9cd0d89d\n" << true;
        QTest::newRow("blanks and CR LF") << local << " \t" + local + "\r\n" << true;
        QTest::newRow("other digest") << local << "A9993E364706816ABA3E25717850C26C9CD0D89E" << false;
        // Length must match exactly: 39 or 41 characters are rejected even when the shared prefix
        // agrees.
        QTest::newRow("short") << local << local.left(39) << false;
        QTest::newRow("long") << local << local + "0" << false;
        QTest::newRow("not hex") << local << local.left(39) + "G" << false;
        // Blanks are only trimmed at the ends; a blank between the two halves makes the digest
        // invalid.
        QTest::newRow("blank inside") << local << local.left(20) + " " + local.mid(20) << false;
        QTest::newRow("empty") << local << "" << false;
        // A digest followed by a file name is rejected as a whole line, not parsed for its first
        // field.
        QTest::newRow("sha1sum line") << local << local.toLower() + "  CorvaneSetup.exe\n" << false;
        // A null local digest stands for a file that could not be read, and it never matches even
        // a valid server digest.
        QTest::newRow("unreadable file") << QString() << local << false;
        QTest::newRow("both empty") << QString("") << "" << false;
        // An empty local digest never matches, so an empty answer cannot pass against an empty
        // hash either.
        QTest::newRow("empty file digest") << QString("") << local << false;
    }
    void digestComparison() {
        QFETCH(QString, local);
        QFETCH(QString, server);
        QFETCH(bool, matches);
        QCOMPARE(digestMatches(local, server), matches);
    }

    // Notes within the limit are shown whole; longer ones are cut at the last
    // line end (HTML: line or tag end, never inside a tag) in the second half
    // of what fits, else at the limit, and get the closing line.
    void releaseNotes_data() {
        // All row lengths are derived from kMaxShownNotes, so the table keeps its meaning if that
        // limit changes.
        const int limit = LiveUpdate::kMaxShownNotes;
        QTest::addColumn<QString>("notes");
        QTest::addColumn<bool>("rich");
        QTest::addColumn<int>("kept");  // characters of the notes shown; -1: all, unchanged
        QTest::newRow("at the limit") << QString(limit, 'x') << false << -1;
        // No line end at all, so the cut falls exactly at the limit.
        QTest::newRow("one long line") << QString(limit * 40, 'x') << false << limit;
        QString lines;
        while (lines.size() < limit + 10) lines += QString(99, 'l') + '\n';
        // Each line is 99 letters plus '\n', so line ends follow positions 99, 199, and so on. For
        // a limit of 1050 the last one that fits ends at 1000, which lies in the second half, so
        // 1000 characters are kept.
        QTest::newRow("lines: at a line end") << lines << false << (limit / 100) * 100;
        // The only line end, after index 0, lies in the first half of what fits, so it is ignored
        // and the cut falls at the limit.
        QTest::newRow("a line end early only") << "x\n" + QString(limit * 2, 'x') << false << limit;
        QString html;
        while (html.size() < limit + 10) html += "<p>" + QString(93, 'h') + "</p>";
        // The last tag end is that of the "<p>" the limit falls behind.
        QTest::newRow("html: at a tag end") << html << true << (limit / 100) * 100 + 3;
        QString inTag = QString(limit - 10, 'h') + "<a href=\"" + QString(100, 'u') + "\">";
        // The limit falls inside the "<a href" tag, so the cut moves back to where the tag starts.
        QTest::newRow("html: not inside a tag") << inTag << true << limit - 10;
        QString lineInTag = "<p>" + QString(limit - 100, 'h') + "</p><a\nhref=\"" + QString(200, 'u') + "\">";
        // "<p>", limit − 100 letters and "</p>" add up to limit − 93. The '\n' inside the
        // following tag is no cut point, so the cut is at the "</p>" end.
        QTest::newRow("html: line end inside a tag") << lineInTag << true << limit - 93;
        // At the limit itself the cut keeps characters and entities whole.
        QString emoji;
        for (int i = 0; i < 10; ++i) emoji += QString::fromUcs4(U"\U0001F600");
        // limit − 1 letters are followed by emoji pairs, so the limit falls between the two halves
        // of the first emoji, and the cut moves back before that emoji.
        QTest::newRow("not inside a surrogate pair") << QString(limit - 1, 'x') + emoji << false << limit - 1;
        QTest::newRow("html: not inside a surrogate pair")
            << "<p>" + QString(limit - 4, 'h') + emoji + "</p>" << true << limit - 1;
        // "<p>" plus limit − 5 letters puts "&amp;" at limit − 2 .. limit + 2. The limit falls
        // inside it, so the cut stays before the entity.
        QTest::newRow("html: not inside an entity")
            << "<p>" + QString(limit - 5, 'h') + "&amp;" + QString(100, 'h') + "</p>" << true << limit - 2;
    }
    void releaseNotes() {
        QFETCH(QString, notes);
        QFETCH(bool, rich);
        QFETCH(int, kept);
        // Break opportunities aside (see breakOpportunities).
        const QString shown = LiveUpdate::shownReleaseNotes(notes, rich).remove(QChar(0x200B));
        if (kept < 0) {
            QCOMPARE(shown, notes);
            return;
        }
        // The kept prefix must match the notes exactly, and everything after it must be only the
        // closing line, in the form that matches the notes format.
        QCOMPARE(shown.left(kept), notes.left(kept));
        const QString closing = QStringLiteral("The release notes are longer than shown here and were cut.");
        QCOMPARE(shown.mid(kept), rich ? "<p><i>" + closing + "</i></p>" : "\n\n" + closing);
    }

    // A run of more than 512 characters without white space gets a
    // zero-width space after each 512; tags and entities of HTML stay whole.
    void breakOpportunities_data() {
        const QString zw(QChar(0x200B));
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rich");
        QTest::addColumn<QString>("expected");
        QTest::newRow("words") << "What's New in 2.1" << false << "What's New in 2.1";
        QTest::newRow("exactly 512") << QString(512, 'x') << false << QString(512, 'x');
        // 512 + 512 + 176 = 1200: a zero-width space goes after each full 512 and none after the
        // remainder.
        QTest::newRow("1200 in a row") << QString(1200, 'x') << false
                                       << QString(512, 'x') + zw + QString(512, 'x') + zw + QString(176, 'x');
        QTest::newRow("blanks start a new run")
            << QString(400, 'x') + ' ' + QString(400, 'x') << false << QString(400, 'x') + ' ' + QString(400, 'x');
        // In plain text '<' opens nothing: it is character 1 of the run, so the break follows 511
        // more x and 89 remain.
        QTest::newRow("plain '<' is a character")
            << "<" + QString(600, 'x') << false << "<" + QString(511, 'x') + zw + QString(89, 'x');
        const QString tag = "<a href=\"https://h/" + QString(1200, 'u') + "\">";
        // The tag's characters are not counted, so the break comes after 512 text characters and
        // 88 remain of the 600.
        QTest::newRow("html: a tag stays whole")
            << tag + QString(600, 't') + "</a>" << true << tag + QString(512, 't') + zw + QString(88, 't') + "</a>";
        // The 512th character falls inside "&amp;", so the break is placed after the entity
        // instead of inside it.
        QTest::newRow("html: an entity stays whole") << QString(510, 'x') + "&amp;" + QString(10, 'x') << true
                                                     << QString(510, 'x') + "&amp;" + zw + QString(10, 'x');
    }
    void breakOpportunities() {
        QFETCH(QString, text);
        QFETCH(bool, rich);
        QFETCH(QString, expected);
        QCOMPARE(LiveUpdate::withBreakOpportunities(text, rich), expected);
    }

    // Whatever the notes hold, what is shown has no run of more than 512
    // characters without a break opportunity (in HTML: as the text box reads
    // it), no lone surrogate, every listed tag and entity unchanged, and
    // nothing else changed but the inserted zero-width spaces.
    void notesStructure_data() {
        const QString emoji = QString::fromUcs4(U"\U0001F600");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<bool>("rich");
        QTest::addColumn<QStringList>("intact");
        // An '&' with no ';' must not be taken as the start of an entity that swallows the rest;
        // the 200000 x still need breaks.
        QTest::newRow("html: stray '&'") << "<p>AT&" + QString(200000, 'x') + "</p>" << true << QStringList{"<p>"};
        // A ';' 5000 characters away does not close the stray '&' into one entity, so breaks still
        // appear inside that stretch.
        QTest::newRow("html: stray '&' before a far ';'")
            << "<p>AT&" + QString(5000, 'x') + ";" + QString(5000, 'x') << true << QStringList{"<p>"};
        // An unclosed '<' must not hide the rest as one tag; as HTML text it must still break
        // every 512 characters.
        QTest::newRow("html: unclosed '<'") << "<p>AT<" + QString(200000, 'x') << true << QStringList{"<p>"};
        QTest::newRow("html: '<' with a far '>'")
            << "<p>a<" + QString(20000, 'x') + "</p>" + QString(2000, 'y') << true << QStringList{"<p>", "</p>"};
        const QString tag = "<a href=\"https://h/" + QString(1200, 'u') + "\">";
        QTest::newRow("html: tags and entities kept")
            << "<p>" + tag + QString(3000, 't') + "&amp;" + QString(600, 't') + "&#x1F600;" + QString(600, 't') +
                   "</a></p>"
            << true << QStringList{"<p>", tag, "&amp;", "&#x1F600;", "</a></p>"};
        // 2000 back-to-back entities each stay whole while breaks fall between them.
        QTest::newRow("html: entities in a row")
            << "<p>" + QString("&amp;").repeated(2000) << true << QStringList{"<p>"};
        QTest::newRow("emoji") << emoji.repeated(600) << false << QStringList{};
        // After the single x, every 512th code unit ends on the high half of an emoji, so a break
        // placed after exactly 512 units would split a pair.
        QTest::newRow("emoji after an odd run") << "x" + emoji.repeated(600) << false << QStringList{};
        QTest::newRow("html: emoji") << "<p>" + emoji.repeated(600) + "</p>" << true << QStringList{"<p>", "</p>"};
        // 20 × 101 = 2020 characters joined by no-break spaces form one run for longestRun, so
        // breaks have to be inserted.
        QTest::newRow("no-break spaces join a run")
            << (QString(100, 'x') + QChar(0xA0)).repeated(20) << false << QStringList{};
        QTest::newRow("html: no-break spaces join a run")
            << "<p>" + (QString(100, 'x') + "&nbsp;").repeated(20) << true << QStringList{"<p>", "&nbsp;"};
        // Past the limit, the cut and the break insertion together must still leave no emoji
        // split.
        QTest::newRow("over the limit: emoji")
            << "x" + emoji.repeated(LiveUpdate::kMaxShownNotes / 2 + 5) << false << QStringList{};
        QTest::newRow("html over the limit: stray '&'")
            << "<p>&" + QString(LiveUpdate::kMaxShownNotes, 'x') << true << QStringList{"<p>"};
    }
    void notesStructure() {
        QFETCH(QString, notes);
        QFETCH(bool, rich);
        QFETCH(QStringList, intact);
        const QString shown = LiveUpdate::shownReleaseNotes(notes, rich);
        // Each listed tag or entity must appear verbatim; a zero-width space placed inside it
        // would make contains() fail.
        for (const QString& part : intact) QVERIFY2(shown.contains(part), qPrintable(part.left(40)));
        QCOMPARE(loneSurrogateAt(shown), -1);
        const QString bare = QString(shown).remove(QChar(0x200B));
        // Within the limit, nothing but the zero-width spaces may change. Beyond it, the text
        // before the closing marker must be a prefix of the notes.
        if (notes.size() <= LiveUpdate::kMaxShownNotes)
            QVERIFY(bare == notes);
        else
            QVERIFY(notes.startsWith(bare.left(bare.lastIndexOf(rich ? "<p><i>" : "\n\n"))));
        QString text = shown;
        if (rich) {
            // HTML is parsed the way the text box shows it, so runs are measured on decoded text:
            // tags dropped, entities such as &nbsp; turned into characters.
            QTextDocument document;
            document.setHtml(shown);
            text = document.toRawText();
        }
        // The failure message gives the measured run length, so a broken row shows by how much it
        // exceeded kMaxUnbrokenRun.
        QVERIFY2(longestRun(text) <= LiveUpdate::kMaxUnbrokenRun, qPrintable(QString::number(longestRun(text))));
    }

    void shadowWidth_data() {
        QTest::addColumn<int>("flag");
        QTest::addColumn<int>("width");
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("5") << 5 << 5;
        QTest::newRow("20") << 20 << 20;
        // Only widths 0 through 20 are taken from the flag as given; any value above or below that
        // range falls back to 5.
        QTest::newRow("21") << 21 << 5;
        QTest::newRow("200") << 200 << 5;
        QTest::newRow("100000") << 100000 << 5;
        QTest::newRow("-1") << -1 << 5;
        // INT_MIN checks that a negative value at the extreme of the int range also falls back to
        // 5.
        QTest::newRow("INT_MIN") << INT_MIN << 5;
    }
    void shadowWidth() {
        QFETCH(int, flag);
        QFETCH(int, width);
        QCOMPARE(shadowWidthFor(flag), width);
    }
};

// QTEST_MAIN supplies main() and runs every private slot. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(UpdaterChecksTest)
#include "tst_updater_checks.moc"
