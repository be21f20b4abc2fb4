// A body is taken up to its length and no further, over plain TCP and over
// TLS alike, in both forms: a server of ours on 127.0.0.1 sends the next
// answer right behind a body of 40000 bytes (in the same TLS record as the
// body's end), and after the body, read in pieces of 2048 bytes, a further
// request on the connection gets that answer. Over TLS the stream fetches a
// record's worth at a time into its buffer, never past the body's end.
#include "StreamTestUtil.h"

#include "dlhttp/http_stream.h"

#include "testsupport/ServerUtil.h"

#include <QTemporaryDir>
#include <QtTest>

#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <string>
#include <thread>

using streamtest::formRow;

namespace {

// Bytes that tell every position apart: numbered lines, cut to `size`.
std::string numberedLines(std::size_t size) {
    std::string out;
    for (int line = 0; out.size() < size; ++line) out += "line " + std::to_string(line) + "\n";
    out.resize(size);
    return out;
}

const std::string first_body = numberedLines(40000);
const std::string second_body = "next answer";

std::string answer(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Reads the first request, writes both answers at once, reads the second
// request and waits for the client to close.
template <typename Stream>
void serve(Stream& s) {
    boost::system::error_code ec;
    boost::asio::streambuf request;
    boost::asio::read_until(s, request, "\r\n\r\n", ec);
    if (ec) return;
    request.consume(request.size());
    boost::asio::write(s, boost::asio::buffer(answer(first_body) + answer(second_body)), ec);
    if (ec) return;
    boost::asio::read_until(s, request, "\r\n\r\n", ec);
    char byte;
    while (!ec) boost::asio::read(s, boost::asio::buffer(&byte, 1), ec);
}

}  // namespace

class TestStreamTlsBody : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_certs;
    testsupport::TestCertificates m_certificates;

private slots:
    void initTestCase() {
        ZN_REQUIRE_BINARY("openssl");
        QString error;
        QVERIFY2(testsupport::makeTestCertificates(m_certs.path(), &m_certificates, &error), qPrintable(error));
    }

    void bodyEndsAtItsLength_data() {
        QTest::addColumn<bool>("async");
        QTest::addColumn<bool>("tls");
        for (bool async : {false, true}) {
            formRow("plain", async) << false;
            formRow("TLS", async) << true;
        }
    }
    void bodyEndsAtItsLength() {
        QFETCH(bool, async);
        QFETCH(bool, tls);
        using boost::asio::ip::tcp;
        boost::asio::io_context serverIo;
        boost::asio::ssl::context context(boost::asio::ssl::context::tls_server);
        context.use_certificate_chain_file(m_certificates.serverCert.toStdString());
        context.use_private_key_file(m_certificates.serverKey.toStdString(), boost::asio::ssl::context::pem);
        tcp::acceptor acceptor(serverIo, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
        std::thread server([&] {
            tcp::socket raw(serverIo);
            boost::system::error_code ec;
            acceptor.accept(raw, ec);
            if (ec) return;
            if (!tls) return serve(raw);
            boost::asio::ssl::stream<tcp::socket&> secure(raw, context);
            secure.handshake(boost::asio::ssl::stream_base::server, ec);
            if (!ec) serve(secure);
        });

        boost::asio::io_context io;
        dlhttp::http_stream s(io);
        dlhttp::option_list keepAlive;
        keepAlive.insert("Connection", "keep-alive");
        s.request_options(keepAlive);
        s.ca_file(m_certificates.caCert.toStdString());
        // A stream that lost the next answer would wait for it until then.
        s.handshake_timeout(std::chrono::seconds(5));
        const std::string url = std::string(tls ? "https" : "http") +
                                "://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/file";
        // The server thread is joined before anything is checked.
        const streamtest::Opened opened = streamtest::open(io, s, url, async);
        streamtest::Body first;
        streamtest::Opened next;
        streamtest::Body second;
        if (!opened.ec) first = streamtest::readBody(io, s, async, 2048);
        if (!opened.ec && !first.ec) next = streamtest::request(io, s, keepAlive, async);
        if (!opened.ec && !first.ec && !next.ec) second = streamtest::readBody(io, s, async, 2048);
        boost::system::error_code ignored;
        s.close(ignored);
        server.join();

        QVERIFY2(!opened.ec, opened.ec.message().c_str());
        QVERIFY2(!first.ec, first.ec.message().c_str());
        QVERIFY(first.bytes == first_body);
        QVERIFY2(!next.ec, next.ec.message().c_str());
        QCOMPARE(second.bytes, second_body);
    }
};

QTEST_GUILESS_MAIN(TestStreamTlsBody)
#include "tst_stream_tls_body.moc"
