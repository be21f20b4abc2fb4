// Names as widgets show them: every character visible, so that a name and a
// look-alike stay apart, and invalid bytes of a name carried through intact.
#include <gtest/gtest.h>

#include "platform/ShownText.h"

namespace {

std::string shown(const QString& text) { return platform::shownText(text).toStdString(); }

TEST(ShownText, HiddenCharactersAreShown) {
    struct Row {
        const char* utf8;
        const char* shown;
    };
    const Row rows[] = {
        {"Anna's iPhone", "Anna's iPhone"},
        // A right-to-left override makes "Anna's iPhone" of other letters.
        {"Anna's \xe2\x80\xae"
         "enohPi",
         "Anna's \\u202eenohPi"},
        {"a\xe2\x80\x8b"
         "b\xe2\x81\xa6"
         "c\xef\xbb\xbf",
         "a\\u200bb\\u2066c\\ufeff"},
        {"line\nbreak\ttab\x1b", "line\\x0abreak\\x09tab\\x1b"},
        {"a\xc2\x85"
         "b\xe2\x80\xa8",
         "a\\x85b\\u2028"},
        {"tag\xf3\xa0\x80\xa1", "tag\\U000e0021"},
        // Markup and quoting are text here: the caller shows it as plain text.
        {"<b>x</b> a&lt;b C:\\Backup \"q\"", "<b>x</b> a&lt;b C:\\Backup \"q\""},
        {"R\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x93\xb1", "R\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x93\xb1"},
    };
    for (const Row& row : rows) EXPECT_EQ(shown(QString::fromUtf8(row.utf8)), row.shown) << row.utf8;
}

TEST(ShownText, InvalidBytesAreShownApart) {
    const QString a = platform::textOfNativeName(QByteArray("w-\xff.dll"));
    const QString b = platform::textOfNativeName(QByteArray("w-\xfe.dll"));
    EXPECT_NE(a, b);
    EXPECT_EQ(shown(a), "w-\\xff.dll");
    EXPECT_EQ(shown(b), "w-\\xfe.dll");
    // The letter U+00FF is a letter, not the byte 0xff.
    EXPECT_EQ(shown(QString::fromUtf8("w-\xc3\xbf.dll")), "w-\xc3\xbf.dll");
}

TEST(ShownText, NamesTravelAsBytes) {
    const QByteArray names[] = {
        QByteArray("plain"),
        QByteArray("w-\xff.dll"),
        QByteArray("\xc0\xaf overlong, \xed\xa0\x80 surrogate, \xf4\x90\x80\x80 past the end, cut \xe6\x97"),
        QByteArray("valid \xe6\x97\xa5\xf0\x9f\x93\xb1 then \x80\x80"),
        QByteArray("\xdc\x80\xed\xb2\x80"),  // U+0700 and the bytes of U+DC80
    };
    for (const QByteArray& name : names) {
        const QString text = platform::textOfNativeName(name);
        EXPECT_EQ(platform::nativeNameOfText(text), name) << name.toHex().toStdString();
        EXPECT_EQ(platform::textOfWide(platform::wideOfText(text)), text) << name.toHex().toStdString();
    }
}

TEST(ShownText, WideTextKeepsItsByteEscapes) {
    const std::wstring wide = {L'a', static_cast<wchar_t>(0xdcff), L'b', static_cast<wchar_t>(0x1f4f1)};
    const QString text = platform::textOfWide(wide);
    EXPECT_EQ(platform::wideOfText(text), wide);
    EXPECT_EQ(platform::nativeNameOfText(text), QByteArray("a\xff"
                                                           "b\xf0\x9f\x93\xb1"));
    EXPECT_EQ(shown(text), "a\\xffb\xf0\x9f\x93\xb1");
    EXPECT_EQ(shown(platform::textOfWide({static_cast<wchar_t>(0x110000)})), "\xef\xbf\xbd");
}

}  // namespace
