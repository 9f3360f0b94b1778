// The live panel's request reader: what it takes, what it refuses and with
// which status, before it has read (or kept) more than its limits; the same
// whether the bytes come at once or one at a time; and a pipelined request
// left for the next read.
#include <gtest/gtest.h>

#include <string>

#include "serve/api.h"
#include "serve/http_request.h"
#include "support/table.h"

namespace {

using State = HttpRequestReader::State;

// One row feeds bytes to the reader and names the outcome: status 0 expects a complete request
// with this body and keep_alive, while another status expects a refusal with it and leaves body
// and keep_alive unchecked. The rows are filled by position, so a new field belongs at the end,
// with a default.
struct ReadCase : table::NamedRow {
    std::string input;
    int status;        // 0: read whole
    std::string body;  // when read whole
    bool keep_alive = true;
    // A flood after the input: `flood` repeated `flood_times` times, made
    // when the test runs (every row is copied several times when the test
    // program starts, once per test, and megabytes make that slow).
    std::string flood;
    int flood_times = 0;
};

// Builds the full bytes of a row at run time. Reserving the final size first keeps the million
// appends of a flood from reallocating.
std::string input_of(const ReadCase& c) {
    std::string input = c.input;
    input.reserve(input.size() + c.flood.size() * static_cast<std::size_t>(c.flood_times));
    for (int i = 0; i < c.flood_times; ++i) input += c.flood;
    return input;
}

// For floods small enough to sit in the table itself, since this runs while the table is being
// initialized. Zero times gives an empty string.
std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// Both prefixes stop after a complete header line and before the blank line that ends the head. A
// row can so add headers of its own, and has to add the closing "\r\n" itself. They stand above
// the table because objects in one source file are initialized in order.
const std::string GET = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:8098\r\n";
// Declares no body length, so each row says how its body is framed; PostWithoutLength leaves that
// out on purpose and expects 411.
const std::string POST = "POST /api/set HTTP/1.1\r\nHost: 127.0.0.1:8098\r\nContent-Type: application/json\r\n";

// Several rows sit just past a limit. Chunk size 10001 is hexadecimal for 65537, one above 65536.
// In ChunksAddingUpOverTheLimit each chunk is 0x400 = 1024 bytes: 64 of them make exactly 65536,
// so the 65th is the one that goes over. TooManyHeaderLines adds 64 lines to the Host line, 65 in
// all. In ControlByteInValue the literal is split after \x01 because the escape would otherwise
// take the b as a further hex digit.
const ReadCase read_cases[] = {
    {{"Get"}, GET + "\r\n", 0, ""},
    {{"LineFeedsOnly"}, "GET / HTTP/1.1\nHost: a\n\n", 0, ""},
    {{"BlankLinesBefore"}, "\r\n\r\n" + GET + "\r\n", 0, ""},
    {{"LengthBody"}, POST + "Content-Length: 5\r\n\r\nhello", 0, "hello"},
    {{"RepeatedEqualLengths"}, POST + "Content-Length: 5, 5\r\n\r\nhello", 0, "hello"},
    {{"ChunkedBody"}, POST + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;name=value\r\n world\r\n0\r\nX-Sum: 1\r\n\r\n",
     0, "hello world"},
    {{"ChunkedUpperCaseHex"}, POST + "Transfer-Encoding: Chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n", 0, "0123456789"},
    {{"ExpectContinue"}, POST + "Expect: 100-continue\r\nContent-Length: 2\r\n\r\n{}", 0, "{}"},
    {{"ConnectionClose"}, GET + "Connection: close\r\n\r\n", 0, "", false},
    {{"OldVersionWithoutHost"}, "GET / HTTP/1.0\r\n\r\n", 0, "", false},
    {{"OldVersionKeptAlive"}, "GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", 0, "", true},
    {{"IdentityEncoding"}, POST + "Content-Encoding: identity\r\nContent-Length: 2\r\n\r\n{}", 0, "{}"},

    // Bodies: refused by what the head declares, before the body is read.
    {{"LengthOverTheLimit"}, POST + "Content-Length: 65537\r\n\r\n", 413},
    {{"LengthBeyondAnyNumber"}, POST + "Content-Length: 99999999999999999999999999\r\n\r\n", 413},
    {{"LengthNotANumber"}, POST + "Content-Length: 12a\r\n\r\n", 400},
    {{"LengthNegative"}, POST + "Content-Length: -1\r\n\r\n", 400},
    {{"LengthsDiffering"}, POST + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n", 400},
    {{"LengthAndChunked"}, POST + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
    {{"PostWithoutLength"}, POST + "\r\n{}", 411},
    {{"OtherTransferEncoding"}, POST + "Transfer-Encoding: gzip, chunked\r\n\r\n", 501},
    {{"ChunkedTwice"}, POST + "Transfer-Encoding: chunked, chunked\r\n\r\n", 501},
    {{"Gzip"}, POST + "Content-Encoding: gzip\r\nContent-Length: 20\r\n\r\n", 415},
    {{"Brotli"}, POST + "Content-Encoding: br\r\nTransfer-Encoding: chunked\r\n\r\n", 415},
    {{"UnknownExpectation"}, POST + "Expect: something\r\nContent-Length: 2\r\n\r\n{}", 417},

    // Chunked bodies: counted as they come.
    {{"ChunkOverTheLimit"}, POST + "Transfer-Encoding: chunked\r\n\r\n10001\r\n", 413},
    {{"ChunkSizeBeyondAnyNumber"}, POST + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffffffffff\r\n", 413},
    {{"ChunksAddingUpOverTheLimit"},
     POST + "Transfer-Encoding: chunked\r\n\r\n" + repeated("400\r\n" + std::string(1024, 'x') + "\r\n", 65) + "0\r\n\r\n",
     413},
    {{"ChunkSizeNotHex"}, POST + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
    {{"ChunkSizeWithPrefix"}, POST + "Transfer-Encoding: chunked\r\n\r\n0x5\r\nhello\r\n0\r\n\r\n", 400},
    {{"ChunkSizeEmpty"}, POST + "Transfer-Encoding: chunked\r\n\r\n\r\n", 400},
    {{"ChunkSizeLineEndless"}, POST + "Transfer-Encoding: chunked\r\n\r\n5;" + std::string(300, 'e'), 400},
    {{"ChunkLongerThanItsSize"}, POST + "Transfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n", 400},
    {{"TrailerFlood"}, POST + "Transfer-Encoding: chunked\r\n\r\n0\r\n" + repeated("X-T: 1234567890\r\n", 2000), 431},

    // The head: bounded in bytes and lines, well-formed.
    {{"HeadOverTheLimit"}, GET + "X-Big: " + std::string(17000, 'b') + "\r\n\r\n", 431},
    {{"HeadEndless"}, GET + std::string(20000, 'b'), 431},
    {{"TooManyHeaderLines"}, GET + repeated("A: 1\r\n", 64) + "\r\n", 431},
    {{"HeaderFlood"}, GET, 431, "", true, "A: 1\r\n", 1000000},
    {{"FoldedHeader"}, GET + "X-A: 1\r\n  continued\r\n\r\n", 400},
    {{"SpaceBeforeColon"}, GET + "X-A : 1\r\n\r\n", 400},
    {{"ControlByteInValue"}, GET + "X-A: a\x01" "b\r\n\r\n", 400},
    {{"NoHost"}, "GET / HTTP/1.1\r\n\r\n", 400},
    {{"TwoHosts"}, GET + "Host: evil.example\r\n\r\n", 400},
    {{"VersionTwo"}, "GET / HTTP/2.0\r\nHost: a\r\n\r\n", 505},
    {{"VersionMalformed"}, "GET / HTTP/1.1x\r\nHost: a\r\n\r\n", 400},
    {{"TargetNotAPath"}, "GET http://a/ HTTP/1.1\r\nHost: a\r\n\r\n", 400},
    {{"RequestLineWithoutVersion"}, "GET /\r\nHost: a\r\n\r\n", 400},
    {{"MethodNotAToken"}, "G(T / HTTP/1.1\r\nHost: a\r\n\r\n", 400},
};

// Runs under the name Requests/ReadRequest, so the plain tests below can use ReadRequest as their
// suite name without a clash.
class ReadRequest : public testing::TestWithParam<ReadCase> {};

// The state is asserted before the request or the refusal is looked at. A failed ASSERT returns
// from this helper alone, so the calling test still goes on to its own checks.
void expect_result(const HttpRequestReader& reader, const ReadCase& c) {
    if (c.status == 0) {
        ASSERT_EQ(reader.state(), State::complete) << reader.refusal().status << " " << reader.refusal().message;
        EXPECT_EQ(reader.request().body, c.body);
        EXPECT_EQ(reader.request().keep_alive, c.keep_alive);
    } else {
        ASSERT_EQ(reader.state(), State::refused);
        EXPECT_EQ(reader.refusal().status, c.status) << reader.refusal().message;
        EXPECT_FALSE(reader.refusal().message.empty());
    }
}

// The whole input goes in with a single call, and the return value says how many bytes the reader
// consumed.
TEST_P(ReadRequest, AtOnce) {
    const ReadCase& c = GetParam();
    const std::string input = input_of(c);
    HttpRequestReader reader;
    std::size_t taken = reader.read(input);
    expect_result(reader, c);
    if (c.status == 0) EXPECT_EQ(taken, input.size());
    // A refusal is made before more than the limits were kept.
    if (c.status != 0) EXPECT_LE(taken, MAX_HEAD_BYTES + MAX_REQUEST_BODY + 2 * MAX_HEAD_BYTES);
}

// Puts a call boundary between every two bytes, so line ends, chunk sizes and header names all
// arrive split. The outcome has to match the one of a single call.
TEST_P(ReadRequest, AByteAtATime) {
    const ReadCase& c = GetParam();
    const std::string input = input_of(c);
    HttpRequestReader reader;
    std::size_t at = 0;
    // Stops as soon as the reader is complete or refused, so a flood is not fed to its end. The
    // position advances by what was taken, so the loop relies on the reader taking the byte while
    // it is still in the head or the body.
    while (at < input.size() && (reader.state() == State::head || reader.state() == State::body))
        at += reader.read(std::string_view(input).substr(at, 1));
    expect_result(reader, c);
}

INSTANTIATE_TEST_SUITE_P(Requests, ReadRequest, testing::ValuesIn(read_cases), table::RowName());

// The first read must stop exactly at the end of the first request, although the second is already
// in the same buffer. The caller keeps the rest and offers it again after reset().
TEST(ReadRequest, PipelinedRequestsAreReadOneByOne) {
    std::string first = POST + "Content-Length: 2\r\n\r\n{}";
    std::string second = "GET /api/panel.png?v=3 HTTP/1.1\r\nHost: localhost:8098\r\n\r\n";
    std::string both = first + second;
    HttpRequestReader reader;
    EXPECT_EQ(reader.read(both), first.size());
    ASSERT_EQ(reader.state(), State::complete);
    // Takes the request out before reset() prepares the reader for the next one.
    HttpRequest request = reader.take_request();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/set");
    // The header was sent as Content-Type, so this also checks that a lower-case name finds it.
    EXPECT_EQ(request.header("content-type"), "application/json");
    reader.reset();
    EXPECT_EQ(reader.read(std::string_view(both).substr(first.size())), second.size());
    ASSERT_EQ(reader.state(), State::complete);
    EXPECT_EQ(reader.request().target, "/api/panel.png?v=3");
    EXPECT_EQ(reader.request().header("host"), "localhost:8098");
}

// Ten bytes are declared and five arrive: all are taken and the state stays at body. Of the next
// eight, "67890GET", only the five that complete the body are taken, and GET is left for the
// following request.
TEST(ReadRequest, AnUnfinishedRequestWaitsForMore) {
    HttpRequestReader reader;
    std::string part = POST + "Content-Length: 10\r\n\r\n12345";
    EXPECT_EQ(reader.read(part), part.size());
    EXPECT_EQ(reader.state(), State::body);
    EXPECT_EQ(reader.read("67890GET"), 5u);
    EXPECT_EQ(reader.state(), State::complete);
    EXPECT_EQ(reader.request().body, "1234567890");
}

}  // namespace
