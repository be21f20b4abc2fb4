// Endpoint values from the environment: used when they have the endpoint's
// form, otherwise refused with one log line naming the variable, and the
// built-in default used. A port out of range must never wrap around to another.
#include "platform/Endpoints.h"

#include <QByteArray>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using platform::Endpoint;

namespace {

// Warning texts caught by collectWarnings. SetUp clears this list before it installs the handler,
// so each case sees only the warnings of its own reads.
QStringList g_warnings;

// Keeps only QtWarningMsg, so debug and info output never counts toward the single refusal line
// the test expects.
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg) g_warnings << message;
}

// One row of the table: `what` names the case in output and in the generated test name, and
// `which` picks both the variable and the default.
struct EndpointCase {
    const char* what;
    Endpoint which;
    const char* value;     // null: unset
    const char* expected;  // null: the built-in default
};

// gtest calls this to show a failing parameter; printing only the label keeps the raw pointers of
// the struct out of the message.
void PrintTo(const EndpointCase& c, std::ostream* os) { *os << c.what; }

class EndpointFromEnvironment : public ::testing::TestWithParam<EndpointCase> {
protected:
    // The order matters: the variable is unset before the default is read, so m_default is the
    // built-in value and not something left by a previous run. The handler is installed only
    // afterwards, so any warning from that read is not counted.
    void SetUp() override {
        const char* variable = platform::endpointVariable(GetParam().which);
        ::unsetenv(variable);
        m_default = platform::endpoint(GetParam().which);
        g_warnings.clear();
        m_previous = qInstallMessageHandler(&collectWarnings);
    }
    // Restores the earlier handler and unsets the variable, so a value set by this case reaches no
    // later case.
    void TearDown() override {
        qInstallMessageHandler(m_previous);
        ::unsetenv(platform::endpointVariable(GetParam().which));
    }

    // What endpoint() returns with the variable unset. It is the expected result whenever a case's
    // `expected` is null.
    QString m_default;
    QtMessageHandler m_previous = nullptr;
};

TEST_P(EndpointFromEnvironment, IsUsedOnlyInItsForm) {
    const EndpointCase& c = GetParam();
    const char* variable = platform::endpointVariable(c.which);
    // A null value leaves the variable unset from SetUp. An empty string is still set, and counts
    // as present but refused.
    if (c.value) ::setenv(variable, c.value, 1);
    const QString expected = c.expected ? QString::fromUtf8(c.expected) : m_default;
    // Read twice, as the programs do: still one line.
    EXPECT_EQ(platform::endpoint(c.which).toStdString(), expected.toStdString());
    EXPECT_EQ(platform::endpoint(c.which).toStdString(), expected.toStdString());
    // An accepted value or an unset variable must log nothing. A refused value must log exactly
    // one line, even though endpoint() was read twice.
    if (c.expected || !c.value) {
        EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join(QLatin1Char('\n')).toStdString();
    } else {
        // ASSERT rather than EXPECT, so first() below is never called on an empty list.
        ASSERT_EQ(g_warnings.size(), 1) << g_warnings.join(QLatin1Char('\n')).toStdString();
        const QString line = g_warnings.first();
        // The line must start with "NAME=", naming the variable whose value was refused.
        EXPECT_TRUE(line.startsWith(QLatin1String(variable) + QLatin1Char('='))) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral("refused"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1Char('\n'))) << line.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, EndpointFromEnvironment,
    ::testing::Values(
        EndpointCase{"port unset", Endpoint::MailServerPort, nullptr, nullptr},
        EndpointCase{"port 2525", Endpoint::MailServerPort, "2525", "2525"},
        EndpointCase{"port 1", Endpoint::MailServerPort, "1", "1"},
        EndpointCase{"port 65535", Endpoint::MailServerPort, "65535", "65535"},
        EndpointCase{"port 68061 wraps to 2525", Endpoint::MailServerPort, "68061", nullptr},
        EndpointCase{"port 65536", Endpoint::MailServerPort, "65536", nullptr},
        EndpointCase{"port 0", Endpoint::MailServerPort, "0", nullptr},
        EndpointCase{"port -1", Endpoint::MailServerPort, "-1", nullptr},
        EndpointCase{"port abc", Endpoint::MailServerPort, "abc", nullptr},
        EndpointCase{"port empty", Endpoint::MailServerPort, "", nullptr},
        EndpointCase{"port with a blank", Endpoint::MailServerPort, "25 ", nullptr},
        EndpointCase{"port with a sign", Endpoint::MailServerPort, "+25", nullptr},
        EndpointCase{"port 4294967321", Endpoint::MailServerPort, "4294967321", nullptr},
        EndpointCase{"URL", Endpoint::ConfigServer, "http://127.0.0.1:8080/config/", "http://127.0.0.1:8080/config"},
        EndpointCase{"URL with a path", Endpoint::UpdateServer, "https://update.example.org/api/v2",
                     "https://update.example.org/api/v2"},
        EndpointCase{"URL with its port given", Endpoint::WebSite, "https://www.example.org:443",
                     "https://www.example.org:443"},
        EndpointCase{"URL with a query", Endpoint::UpdateServer, "https://update.example.org/?pid=7", nullptr},
        EndpointCase{"URL with an empty query", Endpoint::ConfigServer, "http://config.example.org/?", nullptr},
        EndpointCase{"URL with a fragment", Endpoint::WebSite, "https://www.example.org/#top", nullptr},
        EndpointCase{"URL with an empty fragment", Endpoint::SupportPage, "https://www.example.org/support#", nullptr},
        EndpointCase{"URL with port 0", Endpoint::ProductInfoServer, "http://a.example:0/", nullptr},
        EndpointCase{"URL of another scheme", Endpoint::ConfigServer, "ftp://config.example.org/", nullptr},
        EndpointCase{"URL of a file", Endpoint::ProductInfoServer, "file://localhost/etc/passwd", nullptr},
        EndpointCase{"URL without scheme", Endpoint::ConfigServer, "config.corvane.example", nullptr},
        EndpointCase{"URL without host", Endpoint::UpdateServer, "https://", nullptr},
        EndpointCase{"URL with a blank in the host", Endpoint::UpdateServer, "http://exa mple.com", nullptr},
        EndpointCase{"URL with a line break", Endpoint::ProductInfoServer, "http://a.example/\nx", nullptr},
        EndpointCase{"URL with a bad port", Endpoint::ProductInfoServer, "http://a.example:68061/", nullptr},
        EndpointCase{"URL empty", Endpoint::WebSite, "", nullptr},
        EndpointCase{"no URL", Endpoint::SupportPage, "mailto:support@corvane.example", nullptr},
        EndpointCase{"host", Endpoint::MailServer, "127.0.0.1", "127.0.0.1"},
        EndpointCase{"host of four parts 0 to 255", Endpoint::MailServer, "0.10.200.255", "0.10.200.255"},
        EndpointCase{"host name", Endpoint::MailServer, "smtp.example.org", "smtp.example.org"},
        EndpointCase{"host name with digits", Endpoint::MailServer, "mail1.example.com", "mail1.example.com"},
        EndpointCase{"host of three parts", Endpoint::MailServer, "1.2.3", nullptr},
        EndpointCase{"host of two parts", Endpoint::MailServer, "127.1", nullptr},
        EndpointCase{"host in hexadecimal", Endpoint::MailServer, "0x7f.1", nullptr},
        EndpointCase{"host of four parts, one hexadecimal", Endpoint::MailServer, "0x7f.0.0.1", nullptr},
        EndpointCase{"host as one number", Endpoint::MailServer, "2130706433", nullptr},
        EndpointCase{"host as one number beyond 32 bits", Endpoint::MailServer, "999999999999", nullptr},
        EndpointCase{"host with a leading zero (octal)", Endpoint::MailServer, "010.0.0.1", nullptr},
        EndpointCase{"host with a part above 255", Endpoint::MailServer, "1.2.3.256", nullptr},
        EndpointCase{"host of five parts", Endpoint::MailServer, "1.2.3.4.5", nullptr},
        EndpointCase{"host of four parts and a dot", Endpoint::MailServer, "127.0.0.1.", nullptr},
        EndpointCase{"host with a path", Endpoint::MailServer, "smtp.example.org/x", nullptr},
        EndpointCase{"host with a blank", Endpoint::MailServer, "smtp example", nullptr},
        EndpointCase{"host empty", Endpoint::MailServer, "", nullptr},
        EndpointCase{"address", Endpoint::FeedbackMailTo, "help@example.org", "help@example.org"},
        EndpointCase{"address with a hyphen inside", Endpoint::FeedbackAccount, "no-reply@example.org",
                     "no-reply@example.org"},
        EndpointCase{"address at a dotted quad", Endpoint::FeedbackMailTo, "help@127.0.0.1", "help@127.0.0.1"},
        EndpointCase{"address with nothing before @", Endpoint::FeedbackMailTo, "@example.org", nullptr},
        EndpointCase{"address beginning with -", Endpoint::FeedbackAccount, "-oX@example.org", nullptr},
        EndpointCase{"address at a short-form host", Endpoint::FeedbackMailTo, "help@1.2.3", nullptr},
        EndpointCase{"address with a header", Endpoint::FeedbackMailTo, "help@example.org\r\nBcc: x@y.example",
                     nullptr},
        EndpointCase{"address without @", Endpoint::FeedbackAccount, "feedback", nullptr},
        EndpointCase{"address with two @", Endpoint::FeedbackAccount, "a@b@example.org", nullptr}),
    [](const ::testing::TestParamInfo<EndpointCase>& info) {
        // gtest accepts only letters, digits and underscores in a parameter name, so each other
        // character becomes '_'. For example, "port with a sign" becomes "port_with_a_sign".
        std::string name = info.param.what;
        // The cast to unsigned char keeps bytes above 127 from reaching isalnum as negative
        // values, which it is not defined for.
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

}  // namespace
