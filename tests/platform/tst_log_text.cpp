// A name from the disk or the network in a log line: nothing in it may end
// the line, steer a terminal or hide, the line reads back as the name, and
// everything else stays as it is.
#include <gtest/gtest.h>

#include "platform/LogText.h"

namespace {

struct Case {
    const char* name;
    QString text;
    QString shown;
};

class LogText : public ::testing::TestWithParam<Case> {};

TEST_P(LogText, ControlCharactersAreEscaped) {
    const Case& c = GetParam();
    EXPECT_EQ(platform::logText(c.text).toStdString(), c.shown.toStdString());
    EXPECT_EQ(platform::logText(c.text.toUtf8()).toStdString(), c.shown.toStdString());
    EXPECT_EQ(platform::quotedLogText(c.text).toStdString(), ('"' + c.shown + '"').toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Names, LogText,
    ::testing::Values(Case{"plain", QStringLiteral("Log/Sorvel.log"), QStringLiteral("Log/Sorvel.log")},
                      Case{"lineFeed", QStringLiteral("x\nNot attached: crashcore.dmp (owned by another user)\n.log"),
                           QStringLiteral("x\\x0aNot attached: crashcore.dmp (owned by another user)\\x0a.log")},
                      Case{"carriageReturn", QStringLiteral("a\rslotSendEmail====="),
                           QStringLiteral("a\\x0dslotSendEmail=====")},
                      Case{"tabNulEscDel", QString::fromUtf8("t\tn\0e\x1b[2Jd\x7f", 11),
                           QStringLiteral("t\\x09n\\x00e\\x1b[2Jd\\x7f")},
                      Case{"c1NextLine",
                           QString::fromUtf8("a\xc2\x85"
                                             "b"),
                           QStringLiteral("a\\x85b")},
                      Case{"unicodeSeparators",
                           QString::fromUtf8("a\xe2\x80\xa8"
                                             "b\xe2\x80\xa9"),
                           QStringLiteral("a\\u2028b\\u2029")},
                      Case{"rangeEnds", QString::fromUtf8("\x1f\x20\x7e\x7f\xc2\x80\xc2\x9f\xc2\xa0"),
                           QString::fromUtf8("\\x1f ~\\x7f\\x80\\x9f\xc2\xa0")},
                      Case{"backslashAndQuote", QStringLiteral("C:\\x0a \"q\""), QStringLiteral("C:\\\\x0a \\\"q\\\"")},
                      Case{"invisibleFormatCharacters",
                           QString::fromUtf8("Anna\xe2\x80\xaes iPhone\xe2\x80\x8b\xef\xbb\xbf\xf3\xa0\x80\xa1"),
                           QStringLiteral("Anna\\u202es iPhone\\u200b\\ufeff\\U000e0021")},
                      Case{"lettersOfAnyScript", QString::fromUtf8("R\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5\xe5\xbf\x97.log"),
                           QString::fromUtf8("R\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5\xe5\xbf\x97.log")}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A name as the file system gives it: each byte that is not valid UTF-8 is
// logged as itself, so two names that differ only there log apart.
TEST(LogTextOfBytes, InvalidBytesLogApart) {
    EXPECT_EQ(platform::logText(QByteArray("w-\xff.dll")).toStdString(), "w-\\xff.dll");
    EXPECT_EQ(platform::logText(QByteArray("w-\xfe.dll")).toStdString(), "w-\\xfe.dll");
    // An overlong slash, a surrogate and a cut sequence are bytes, not letters.
    EXPECT_EQ(platform::logText(QByteArray("\xc0\xaf|\xed\xa0\x80|\xe6\x97")).toStdString(),
              "\\xc0\\xaf|\\xed\\xa0\\x80|\\xe6\\x97");
}

}  // namespace
