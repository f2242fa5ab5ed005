/*
 * Serves one client over TDS. serveClient reads an optional PRELOGIN and may run a TLS handshake
 * through Channel. It then parses the LOGIN7 record and signs the client in by a password check or
 * a GSSAPI exchange. After that it loops over batch, RPC, transaction-manager and attention
 * requests until the client closes. Channel owns the socket framing: it joins 8-byte-header
 * packets into whole messages, splits outgoing messages at the negotiated packet size, and
 * encrypts through its TLS session while one is set. Response is the ResultSink that the session
 * writes into; it encodes tokens with Bytes, hands full packets to Channel as its buffer grows,
 * and needs one finish call per request to send the last DONE and end the message.
 */
#include "Tds.h"

#include "Collation.h"
#include "IntegratedLogin.h"
#include "LoginName.h"
#include "Rpc.h"
#include "Text.h"
#include "Tls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace standin {
namespace {

// Upper bound on a reassembled request: readMessage stops with a ProtocolError once the joined
// packet bodies pass 64 MiB.
constexpr size_t maxMessageSize = 64u << 20;
// Status bits of a DONE token, combined by OR: doneMore marks a DONE that more tokens follow,
// doneCount says count holds a row count, doneError follows a failed statement, and doneAttention
// is set only on the acknowledgement of a cancel.
constexpr std::uint16_t doneMore = 0x01, doneError = 0x02, doneCount = 0x10, doneAttention = 0x20;
// Turkish_CI_AS: LCID 0x041F, case-insensitive, accent-sensitive.
constexpr unsigned char collation[5] = {0x1F, 0x04, 0xD0, 0x00, 0x00};
// Server name carried in every error and info message token that message writes.
const char* const serverName = "KUZSTANDIN";

// Little-endian byte builder: each writer appends to data, the wider ones as two halves with the
// low half first, so u32(0x12345678) adds 78 56 34 12.
class Bytes {
public:
    std::string data;
    void u8(std::uint8_t v) { data += static_cast<char>(v); }
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    void u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
    void raw(std::string_view s) { data.append(s); }
    // B_VARCHAR: length in characters as one byte.
    void bVarchar(const std::string& utf8) {
        std::string u = utf8ToUtf16le(utf8);
        // The UTF-16LE text is cut to 510 bytes so its character count fits in one byte; a
        // 300-character name goes out as its first 255 characters.
        if (u.size() > 510)
            u.resize(510);
        u8(static_cast<std::uint8_t>(u.size() / 2));
        raw(u);
    }
    // US_VARCHAR: length in characters as two bytes.
    void usVarchar(const std::string& utf8) {
        std::string u = utf8ToUtf16le(utf8);
        // 131070 bytes is 65535 UTF-16 units, the most that a two-byte count can hold.
        if (u.size() > 131070)
            u.resize(131070);
        u16(static_cast<std::uint16_t>(u.size() / 2));
        raw(u);
    }
};

// Reads a little-endian 16-bit field at a byte offset and throws ProtocolError unless both bytes
// lie inside s, so callers may pass offsets taken from the client.
std::uint16_t readU16(const std::string& s, size_t at) {
    if (at + 2 > s.size())
        throw ProtocolError("truncated field");
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                      (static_cast<unsigned char>(s[at + 1]) << 8));
}

std::uint32_t readU32(const std::string& s, size_t at) {
    // Two 16-bit reads with the low half first; each one is range-checked, so a field running off
    // the end throws instead of reading past it.
    return readU16(s, at) | (static_cast<std::uint32_t>(readU16(s, at + 2)) << 16);
}

// The bytes of a time of day at a TIME, DATETIME2 or DATETIMEOFFSET scale.
int timeLength(int scale) {
    // These lengths hold a whole day in 10^-scale-second units: at scale 7 a day is 864000000000
    // units and needs 5 bytes, at scale 4 it is 864000000 and fits 4, and at scale 2 it is 8640000
    // and fits 3.
    return scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
}

// Takes a time of day in 100-nanosecond ticks and drops one decimal digit per step from 7 down to
// the scale. It writes the result little-endian in timeLength bytes. For example, noon is
// 432000000000 ticks, which at scale 3 is 43200000 milliseconds, written in 4 bytes.
void putTime(Bytes& b, std::int64_t ticks, int scale) {
    std::int64_t units = ticks;
    for (int k = scale; k < 7; ++k)
        units /= 10;
    for (int k = 0; k < timeLength(scale); ++k)
        b.u8(static_cast<std::uint8_t>(units >> (8 * k)));
}

// The day count as three little-endian bytes; only its low 24 bits are kept.
void putDays(Bytes& b, std::int32_t days) {
    for (int k = 0; k < 3; ++k)
        b.u8(static_cast<std::uint8_t>(days >> (8 * k)));
}

// A uniqueidentifier's text as its 16 bytes, the first three groups little-endian.
bool guidBytes(const std::string& text, std::string& out) {
    // Hyphens and braces are dropped wherever they appear, so both the braced and the bare form
    // are accepted; what is left must be exactly 32 hex digits.
    std::string hex;
    for (char c : text)
        if (c != '-' && c != '{' && c != '}')
            hex += c;
    if (hex.size() != 32 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    std::string bytes;
    for (size_t i = 0; i < 32; i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    out = bytes;
    // For 00112233-4455-6677-8899-aabbccddeeff, the bytes 00 11 22 33, 44 55 and 66 77 become 33
    // 22 11 00, 55 44 and 77 66, while the last eight bytes stay in text order.
    std::reverse(out.begin(), out.begin() + 4);
    std::reverse(out.begin() + 4, out.begin() + 6);
    std::reverse(out.begin() + 6, out.begin() + 8);
    return true;
}

// Bytes of a DECIMAL value including its sign byte: precision up to 9 takes 5, up to 19 takes 9,
// up to 28 takes 13, and anything above takes 17.
int decimalLength(int precision) {
    return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
}

// The socket with TDS framing. Reads whole messages; writes a message as packets of the
// negotiated size.
class Channel {
public:
    // Only stores the descriptor; nothing in Channel closes fd_.
    explicit Channel(int fd) : fd_(fd) {}

    // False when the client has closed the connection.
    bool readMessage(std::uint8_t& type, std::string& payload) {
        payload.clear();
        // Packets are joined until one carries the end-of-message bit (0x01 in its status byte);
        // the type reported is that of the last packet read.
        for (;;) {
            unsigned char header[8];
            if (!readExactly(header, 8))
                return payload.empty() ? false : throw ProtocolError("connection lost");
            // The packet length is big-endian and counts the 8-byte header, so a header alone
            // gives an empty body.
            const size_t length = (static_cast<size_t>(header[2]) << 8) | header[3];
            if (length < 8 || length > 32768)
                throw ProtocolError("bad packet length");
            type = header[0];
            std::string body(length - 8, '\0');
            if (!readExactly(reinterpret_cast<unsigned char*>(body.data()), body.size()))
                throw ProtocolError("truncated packet");
            payload += body;
            if (payload.size() > maxMessageSize)
                throw ProtocolError("message too large");
            if (header[1] & 0x01)
                return true;
        }
    }

    // Whether the client has sent an attention (cancel) while a response is being written.
    bool attentionArrived() {
        // Once an attention is seen it stays recorded until clearAttention, so row, cancelled and
        // finish all get the same answer.
        if (attention_)
            return true;
        pollfd p{fd_, POLLIN, 0};
        // A zero-timeout poll only peeks and never blocks the writing of a response. Decrypted
        // bytes already buffered in plain_ count as input too, because poll cannot see them.
        if (!plain_.empty() || (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN))) {
            std::uint8_t type;
            std::string payload;
            if (!readMessage(type, payload))
                throw ProtocolError("connection lost");
            // Only an attention may arrive while a response is being written; any other message at
            // this point is taken as a protocol error.
            if (type != Attention)
                throw ProtocolError("request while a response is being sent");
            attention_ = true;
        }
        return attention_;
    }
    void clearAttention() { attention_ = false; }

    // Frames one packet: type, status (0x01 on the last packet of a message), big-endian total
    // length, two zero bytes, a packet counter that wraps at 256, one zero byte, then the data.
    // The caller keeps data within packetSize - 8.
    void sendPacket(std::uint8_t type, std::string_view data, bool last) {
        std::string packet;
        const size_t length = data.size() + 8;
        packet += static_cast<char>(type);
        packet += static_cast<char>(last ? 0x01 : 0x00);
        packet += static_cast<char>(length >> 8);
        packet += static_cast<char>(length & 0xFF);
        packet += '\0';
        packet += '\0';
        packet += static_cast<char>(packetId_++);
        packet += '\0';
        packet.append(data);
        writeAll(packet);
    }

    // A message of any size, as packets of the negotiated size.
    void sendMessage(std::uint8_t type, std::string_view data) {
        // With packetSize 4096, a 10000-byte message goes out as 4088 + 4088 + 1824 bytes, and
        // only the last packet is marked as the end. An empty message still goes out as one
        // header-only packet.
        const size_t payload = packetSize - 8;
        while (data.size() > payload) {
            sendPacket(type, data.substr(0, payload), false);
            data.remove_prefix(payload);
        }
        sendPacket(type, data, true);
    }

    // The TLS handshake, carried inside PRELOGIN messages both ways; from then on every packet
    // travels inside TLS records. False when the client gives up (it refused the certificate).
    bool startTls(const TlsContext& context) {
        // The session goes into tls_ only after the handshake is complete, so the handshake's own
        // PRELOGIN packets are read and written bare.
        auto session = std::make_unique<TlsSession>(context);
        while (!session->established()) {
            std::uint8_t type = 0;
            std::string payload;
            if (!readMessage(type, payload))
                return false;
            if (type != PreLogin)
                throw ProtocolError("expected the TLS handshake inside PRELOGIN packets");
            const std::string answer = session->handshake(payload);
            // Handshake steps that need nothing sent back produce no message.
            if (!answer.empty())
                sendMessage(PreLogin, answer);
        }
        tls_ = std::move(session);
        return true;
    }
    // Back to the bare socket, after a login that alone was to be encrypted.
    void stopTls() {
        // Decrypted bytes still waiting in plain_ would be lost with the session, so a client that
        // sends a request behind its login before the answer is refused.
        if (!plain_.empty())
            throw ProtocolError("a request after the login, before its answer");
        tls_.reset();
    }
    bool encrypted() const { return tls_ != nullptr; }

    // Set from the login's requested size; it bounds the packets that sendMessage and Response
    // write, header included.
    size_t packetSize = 4096;
    // The bytes received on the socket: inside TLS records, and bare (the handshake counts as
    // bare: it travels in PRELOGIN packets).
    size_t receivedEncrypted = 0, receivedClear = 0;

private:
    // Some bytes of the TDS stream (decrypted when TLS is on); 0 when the client has gone.
    size_t receive(unsigned char* buffer, size_t size) {
        // With TLS on, raw records are read and decrypted until some plain bytes exist. One read
        // may yield several packets' worth of bytes, which plain_ keeps for later calls.
        while (tls_ && plain_.empty()) {
            char records[16384];
            const ssize_t n = ::recv(fd_, records, sizeof records, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return 0;
            receivedEncrypted += static_cast<size_t>(n);
            try {
                // A false return from decrypt counts as the peer closing, so callers see 0 just as
                // they would on a socket close; TLS failures become ProtocolError like the other
                // framing faults.
                if (!tls_->decrypt(std::string_view(records, static_cast<size_t>(n)), plain_))
                    return 0;
            } catch (const std::runtime_error& e) {
                throw ProtocolError(e.what());
            }
        }
        if (tls_) {
            // Hands out at most size bytes and keeps the rest for the next call.
            const size_t n = std::min(size, plain_.size());
            std::memcpy(buffer, plain_.data(), n);
            plain_.erase(0, n);
            return n;
        }
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, size, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return 0;
            receivedClear += static_cast<size_t>(n);
            return static_cast<size_t>(n);
        }
    }

    // Calls receive until size bytes have come in; it returns false when the connection ends
    // first, even after a partial read.
    bool readExactly(unsigned char* buffer, size_t size) {
        size_t got = 0;
        while (got < size) {
            const size_t n = receive(buffer + got, size - got);
            if (n == 0)
                return false;
            got += n;
        }
        return true;
    }

    void writeAll(std::string_view text) {
        std::string records;
        // With TLS, the whole packet is sealed into records before anything is sent; the byte
        // counters track received bytes only.
        if (tls_) {
            try {
                records = tls_->encrypt(text);
            } catch (const std::runtime_error& e) {
                throw ProtocolError(e.what());
            }
        }
        std::string_view data = tls_ ? std::string_view(records) : text;
        while (!data.empty()) {
            // MSG_NOSIGNAL makes a closed peer show up here as an error instead of a SIGPIPE, and
            // short sends are resumed where they stopped.
            ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw ProtocolError("connection lost");
            }
            data.remove_prefix(static_cast<size_t>(n));
        }
    }

    int fd_;
    // Sequence number of outgoing packets, starting at 1 and wrapping as a byte; every message on
    // the connection shares it.
    std::uint8_t packetId_ = 1;
    bool attention_ = false;
    std::unique_ptr<TlsSession> tls_;
    std::string plain_; // decrypted and not yet read
};

// Writes one response as a token stream. Full packets go out as the stream grows, so a large
// result never sits in memory; the statement's DONE is held back so that the last one can be
// sent without its "more" bit.
class Response : public ResultSink {
public:
    // Holds a reference, so the Channel must outlive the Response.
    explicit Response(Channel& channel) : channel_(channel) {}

    void columns(const std::vector<Column>& columns) override {
        // A held DONE is flushed first. Then comes the column-description token: the column count,
        // then per column a zero user type, flags, the type description and the name. The columns
        // are kept so that row can encode each value by its column's type.
        beginToken();
        columns_ = columns;
        Bytes b;
        b.u8(0x81);
        b.u16(static_cast<std::uint16_t>(columns.size()));
        for (const Column& c : columns) {
            b.u32(0);      // user type
            b.u16(0x0009); // nullable, updatable unknown
            typeInfo(b, c.type);
            b.bVarchar(c.name);
        }
        append(b);
    }

    bool row(const std::vector<Value>& values) override {
        // Checked before each row: a pending cancel stops the producer with false, and finish ends
        // the rows already buffered.
        if (channel_.attentionArrived())
            return false;
        beginToken();
        Bytes b;
        b.u8(0xD1);
        // Values are matched to columns_ by position, so a row carries no more values than the
        // last columns call described.
        for (size_t i = 0; i < values.size(); ++i)
            value(b, columns_[i].type, values[i]);
        append(b);
        return true;
    }

    void done(bool hasCount, std::int64_t count) override {
        beginToken();
        // The DONE is held rather than written because whether it gets the more bit depends on
        // what follows. Its command field is 0xC1 only after a statement that had columns,
        // otherwise 0; clearing columns_ lets the next statement start fresh.
        held_ = Done{static_cast<std::uint16_t>(hasCount ? doneCount : 0),
                     static_cast<std::uint16_t>(columns_.empty() ? 0 : 0xC1),
                     static_cast<std::uint64_t>(count)};
        columns_.clear();
    }

    void error(const SqlError& e) override {
        beginToken();
        // Writes the error message token, then holds a DONE with only the error bit and a zero
        // count.
        message(0xAA, e.number, e.state, e.severity, e.what(), e.line);
        held_ = Done{doneError, 0, 0};
        columns_.clear();
    }

    void info(int number, const std::string& text) override {
        beginToken();
        message(0xAB, number, 1, 0, text, 1);
    }

    void databaseChanged(const std::string& from, const std::string& to) override {
        beginToken();
        Bytes b;
        Bytes v;
        // Environment change type 1 (database): the new name, then the old, each as a B_VARCHAR,
        // behind a two-byte length of the whole value.
        v.u8(1);
        v.bVarchar(to);
        v.bVarchar(from);
        b.u8(0xE3);
        b.u16(static_cast<std::uint16_t>(v.data.size()));
        b.raw(v.data);
        append(b);
    }

    // ENVCHANGE 8 (begin: the new descriptor), 9 (commit) and 10 (rollback: the old one), as
    // B_VARBYTE values. The change that follows a failed statement stays before its DONE.
    void transactionChanged(Transaction change, std::uint64_t descriptor) override {
        // When the held DONE is an error, it stays held so that this change goes out ahead of it;
        // otherwise the held DONE is flushed first as usual.
        if (!held_ || !(held_->status & doneError))
            beginToken();
        Bytes id;
        id.u8(8);
        // A B_VARBYTE: a length byte of 8, then the 8-byte little-endian descriptor.
        id.u64(descriptor);
        Bytes v;
        v.u8(change == Transaction::Began ? 8 : change == Transaction::Committed ? 9 : 10);
        // On begin, the descriptor is the new value and the old value is empty (a zero length
        // byte); on commit or rollback, the new value is empty and the descriptor is the old one.
        if (change == Transaction::Began) {
            v.raw(id.data);
            v.u8(0);
        } else {
            v.u8(0);
            v.raw(id.data);
        }
        Bytes b;
        b.u8(0xE3);
        b.u16(static_cast<std::uint16_t>(v.data.size()));
        b.raw(v.data);
        append(b);
    }

    bool cancelled() override { return channel_.attentionArrived(); }

    // The response of a procedure call: its statements end in DONEINPROC, and the call in a
    // return status and DONEPROC.
    void beginProcedure() { procedure_ = true; }

    // Ends the response with its last DONE. After an attention the response ends as it stands
    // and the acknowledgement follows as a message of its own: a DONE with only the attention
    // bit, as SQL Server sends it.
    void finish() {
        // The held DONE is taken out here so that beginToken cannot flush it a second time; when
        // nothing is held, the response ends with an all-zero DONE.
        const std::optional<Done> held = held_;
        held_.reset();
        Done last = held.value_or(Done{0, 0, 0});
        if (channel_.attentionArrived()) {
            // Dropping procedure mode makes this a plain DONE rather than a DONEINPROC, and its
            // more bit is cleared because it ends the message.
            procedure_ = false;
            last.status &= static_cast<std::uint16_t>(~doneMore);
            writeDone(last);
            channel_.sendPacket(TabularResult, pending_, true);
            pending_.clear();
            // The flag is cleared before the acknowledgement goes out, so the next request starts
            // with no cancel pending.
            channel_.clearAttention();
            Bytes b;
            b.u8(0xFD);
            b.u16(doneAttention);
            b.u16(0);
            b.u64(0);
            channel_.sendPacket(TabularResult, b.data, true);
            return;
        }
        if (procedure_) {
            // A failed last statement gives return status 1 and the error bit on the DONEPROC; a
            // successful one gives status 0.
            const bool failed = held && (held->status & doneError) != 0;
            if (held) {
                Done d = *held;
                // With procedure_ still set, writeDone emits this as a DONEINPROC with the more
                // bit, since the return status and DONEPROC follow it.
                d.status |= doneMore;
                writeDone(d);
            }
            Bytes b;
            b.u8(0x79);
            b.u32(failed ? 1 : 0);
            append(b);
            // Cleared before the closing DONEPROC is built, so any later writeDone on this object
            // produces a plain DONE again.
            procedure_ = false;
            b.data.clear();
            b.u8(0xFE);
            b.u16(failed ? doneError : 0);
            b.u16(0);
            b.u64(0);
            append(b);
            channel_.sendPacket(TabularResult, pending_, true);
            pending_.clear();
            return;
        }
        procedure_ = false;
        writeDone(last);
        channel_.sendPacket(TabularResult, pending_, true);
        pending_.clear();
    }

    // Appends prebuilt tokens, as the login response does, without touching the held DONE.
    void raw(const Bytes& b) { append(b); }

private:
    // A DONE held back until the response learns whether more tokens follow it.
    struct Done {
        std::uint16_t status, command;
        std::uint64_t count;
    };

    // Called before each new token: a held DONE is written now with the more bit, since this token
    // follows it. For example, two SELECTs in a batch give DONE with more here, then in finish the
    // last DONE without it.
    void beginToken() {
        if (held_) {
            Done d = *held_;
            held_.reset();
            d.status |= doneMore;
            writeDone(d);
        }
    }

    void writeDone(const Done& d) {
        Bytes b;
        // The token byte follows procedure_, so the same Done value becomes either a plain DONE or
        // a DONEINPROC.
        b.u8(procedure_ ? 0xFF : 0xFD);
        b.u16(d.status);
        b.u16(d.command);
        b.u64(d.count);
        append(b);
    }

    void message(std::uint8_t token, int number, int state, int severity, const std::string& text,
                 int line) {
        // Value of an error or info token: number, state, severity, the text as US_VARCHAR, the
        // server name, an empty procedure name and the line, all behind a two-byte length.
        Bytes v;
        v.u32(static_cast<std::uint32_t>(number));
        v.u8(static_cast<std::uint8_t>(state));
        v.u8(static_cast<std::uint8_t>(severity));
        v.usVarchar(text);
        v.bVarchar(serverName);
        v.bVarchar("");
        v.u32(static_cast<std::uint32_t>(line));
        Bytes b;
        b.u8(token);
        b.u16(static_cast<std::uint16_t>(v.data.size()));
        b.raw(v.data);
        append(b);
    }

    // Writes the type description that each column carries. The integer, bit, money and float
    // types use nullable forms with a one-byte length, so a NULL in a row is just a zero length.
    static void typeInfo(Bytes& b, const ColumnType& t) {
        switch (t.type) {
        case SqlType::Int:
            b.u8(0x26);
            b.u8(4);
            break;
        case SqlType::BigInt:
            b.u8(0x26);
            b.u8(8);
            break;
        case SqlType::Bit:
            b.u8(0x68);
            b.u8(1);
            break;
        case SqlType::TinyInt:
        case SqlType::SmallInt:
            b.u8(0x26);
            b.u8(t.type == SqlType::TinyInt ? 1 : 2);
            break;
        case SqlType::Money:
            b.u8(0x6E);
            b.u8(8);
            break;
        case SqlType::Date:
            b.u8(0x28);
            break;
        case SqlType::Time:
        case SqlType::DateTime2:
        case SqlType::DateTimeOffset:
            // The three time types share one layout: a type byte, then the scale.
            b.u8(t.type == SqlType::Time ? 0x29 : t.type == SqlType::DateTime2 ? 0x2A : 0x2B);
            b.u8(static_cast<std::uint8_t>(t.scale));
            break;
        case SqlType::Guid:
            b.u8(0x24);
            b.u8(16);
            break;
        case SqlType::Xml:
            b.u8(0xF1);
            b.u8(0); // no schema
            break;
        case SqlType::Variant:
            b.u8(0x62);
            b.u32(8016);
            break;
        case SqlType::Float:
            b.u8(0x6D);
            b.u8(isReal(t) ? 4 : 8);
            break;
        case SqlType::Decimal:
            b.u8(0x6A);
            b.u8(static_cast<std::uint8_t>(decimalLength(t.precision)));
            b.u8(static_cast<std::uint8_t>(t.precision));
            b.u8(static_cast<std::uint8_t>(t.scale));
            break;
        case SqlType::DateTime:
            b.u8(0x6F);
            b.u8(8);
            break;
        case SqlType::VarChar:
            b.u8(0xA7);
            // A negative maxLength marks a (MAX) column and is sent as 0xFFFF, which makes its
            // values PLP-encoded; otherwise the length in bytes is sent.
            b.u16(t.maxLength < 0 ? 0xFFFF : static_cast<std::uint16_t>(t.maxLength));
            b.raw(std::string_view(reinterpret_cast<const char*>(collation), 5));
            break;
        case SqlType::NVarChar:
            b.u8(0xE7);
            // NVARCHAR lengths are in bytes, two per character, so nvarchar(50) declares 100.
            b.u16(t.maxLength < 0 ? 0xFFFF : static_cast<std::uint16_t>(t.maxLength * 2));
            b.raw(std::string_view(reinterpret_cast<const char*>(collation), 5));
            break;
        case SqlType::VarBinary:
            b.u8(0xA5);
            b.u16(t.maxLength < 0 ? 0xFFFF : static_cast<std::uint16_t>(t.maxLength));
            break;
        }
    }

    // Long values of a MAX type go as one partially length-prefixed chunk.
    // A variable-length value (NULL when data is null): a (MAX) one in PLP chunks, any other
    // with a two-byte length (0xFFFF for NULL), cut to the column's length in units of
    // unitBytes (SQLite does not enforce lengths).
    static void variableBytes(Bytes& b, const std::string* data, int maxLength, size_t unitBytes) {
        // For example, nvarchar(3) holding 'abcd' has 8 UTF-16 bytes, which are cut to 6 and
        // prefixed by 06 00.
        if (maxLength < 0) {
            plp(b, data);
            return;
        }
        if (!data) {
            b.u16(0xFFFF);
            return;
        }
        const std::string_view cut =
            std::string_view(*data).substr(0, static_cast<size_t>(maxLength) * unitBytes);
        b.u16(static_cast<std::uint16_t>(cut.size()));
        b.raw(cut);
    }

    // PLP layout: the total length in 8 bytes (all ones for NULL), then for a non-empty value one
    // chunk with a 4-byte length, then a zero-length chunk that ends the value. An empty string is
    // a total of 0 followed by only the terminator.
    static void plp(Bytes& b, const std::string* data) {
        if (!data) {
            b.u64(~std::uint64_t{0});
            return;
        }
        b.u64(data->size());
        if (!data->empty()) {
            b.u32(static_cast<std::uint32_t>(data->size()));
            b.raw(*data);
        }
        b.u32(0);
    }

    static void value(Bytes& b, const ColumnType& t, const Value& v) {
        const bool null = std::holds_alternative<std::monostate>(v);
        switch (t.type) {
        case SqlType::Int:
        case SqlType::BigInt:
        case SqlType::Bit: {
            const int size = t.type == SqlType::Int ? 4 : t.type == SqlType::BigInt ? 8 : 1;
            if (null) {
                b.u8(0);
                break;
            }
            std::int64_t n = std::get<std::int64_t>(v);
            b.u8(static_cast<std::uint8_t>(size));
            // A bit is 1 for any nonzero value.
            if (size == 1)
                b.u8(n != 0);
            else if (size == 4)
                b.u32(static_cast<std::uint32_t>(n));
            else
                b.u64(static_cast<std::uint64_t>(n));
            break;
        }
        case SqlType::TinyInt:
        case SqlType::SmallInt: {
            if (null) {
                b.u8(0);
                break;
            }
            const std::int64_t n = std::get<std::int64_t>(v);
            b.u8(t.type == SqlType::TinyInt ? 1 : 2);
            if (t.type == SqlType::TinyInt)
                b.u8(static_cast<std::uint8_t>(n));
            else
                b.u16(static_cast<std::uint16_t>(n));
            break;
        }
        case SqlType::Money: {
            Int128 scaled = 0;
            // For money, as for decimal, a value that does not convert to the scaled integer goes
            // out as NULL rather than as an error.
            if (null || !toScaledDecimal(v, 4, scaled)) {
                b.u8(0);
                break;
            }
            // Eight bytes: the high half of the ten-thousandths first.
            const auto units = static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled));
            b.u8(8);
            b.u32(static_cast<std::uint32_t>(units >> 32));
            b.u32(static_cast<std::uint32_t>(units));
            break;
        }
        case SqlType::Date:
        case SqlType::Time:
        case SqlType::DateTime2:
        case SqlType::DateTimeOffset: {
            DateTime2Parts parts;
            const auto* text = std::get_if<std::string>(&v);
            // A value that is not text, or text that does not parse for this type, is sent as
            // NULL.
            if (null || !text || !parseDateTime2(*text, t.type, parts)) {
                b.u8(0);
                break;
            }
            if (t.type == SqlType::Date) {
                b.u8(3);
                putDays(b, parts.days);
                break;
            }
            if (t.type == SqlType::Time) {
                b.u8(static_cast<std::uint8_t>(timeLength(t.scale)));
                putTime(b, parts.ticks, t.scale);
                break;
            }
            // A DATETIMEOFFSET travels as UTC with its offset.
            constexpr std::int64_t day = 864000000000;
            // Ticks are 100 ns, so a minute is 600000000 of them. With days 100, one hour of ticks
            // and an offset of +120 minutes, utc is 99 days and 23 hours, so 23:00 on day 99 goes
            // out together with the offset 120.
            std::int64_t utc = parts.days * day + parts.ticks - parts.offsetMinutes * 600000000LL;
            const bool offset = t.type == SqlType::DateTimeOffset;
            // Length: the time bytes, 3 day bytes, and 2 offset bytes for the offset type; a
            // scale-7 DATETIMEOFFSET takes 10.
            b.u8(static_cast<std::uint8_t>(timeLength(t.scale) + 3 + (offset ? 2 : 0)));
            putTime(b, utc % day, t.scale);
            putDays(b, static_cast<std::int32_t>(utc / day));
            if (offset)
                b.u16(static_cast<std::uint16_t>(parts.offsetMinutes));
            break;
        }
        case SqlType::Guid: {
            std::string bytes;
            const auto* text = std::get_if<std::string>(&v);
            if (null || !text || !guidBytes(*text, bytes)) {
                b.u8(0);
                break;
            }
            b.u8(16);
            b.raw(bytes);
            break;
        }
        case SqlType::Xml: {
            if (null) {
                plp(b, nullptr);
                break;
            }
            const std::string u = utf8ToUtf16le(std::get<std::string>(v));
            plp(b, &u);
            break;
        }
        case SqlType::Variant: {
            // The value with its own type: an int, a bigint, a float or an nvarchar.
            Bytes inner;
            // An integer goes as a 4-byte int when it fits in 32 bits, and as an 8-byte bigint
            // otherwise; each base type byte is followed by its count of property bytes.
            if (const auto* n = std::get_if<std::int64_t>(&v)) {
                const bool small = *n >= INT32_MIN && *n <= INT32_MAX;
                inner.u8(small ? 0x38 : 0x7F);
                inner.u8(0);
                if (small)
                    inner.u32(static_cast<std::uint32_t>(*n));
                else
                    inner.u64(static_cast<std::uint64_t>(*n));
            } else if (const auto* d = std::get_if<double>(&v)) {
                std::uint64_t bits;
                std::memcpy(&bits, d, 8);
                inner.u8(0x3E);
                inner.u8(0);
                inner.u64(bits);
            } else if (const auto* text = std::get_if<std::string>(&v)) {
                // The text is cut to 8000 bytes of UTF-16, and its 7 property bytes hold the
                // collation and the declared maximum of 8000.
                const std::string u = utf8ToUtf16le(*text).substr(0, 8000);
                inner.u8(0xE7);
                inner.u8(7);
                inner.raw(std::string_view(reinterpret_cast<const char*>(collation), 5));
                inner.u16(8000);
                inner.raw(u);
            }
            // The variant's total length takes 4 bytes; a NULL or any other alternative leaves
            // inner empty and sends a length of 0.
            b.u32(static_cast<std::uint32_t>(inner.data.size()));
            b.raw(inner.data);
            break;
        }
        case SqlType::Float: {
            if (null) {
                b.u8(0);
                break;
            }
            double d = std::get<double>(v);
            if (isReal(t)) { // rounded to single precision, as a real holds it
                const float f = static_cast<float>(d);
                std::uint32_t bits;
                std::memcpy(&bits, &f, 4);
                b.u8(4);
                b.u32(bits);
                break;
            }
            std::uint64_t bits;
            std::memcpy(&bits, &d, 8);
            b.u8(8);
            b.u64(bits);
            break;
        }
        case SqlType::Decimal: {
            Int128 scaled = 0;
            if (null || !toScaledDecimal(v, t.scale, scaled)) {
                b.u8(0);
                break;
            }
            const int length = decimalLength(t.precision);
            b.u8(static_cast<std::uint8_t>(length));
            // The sign byte is 1 for zero and positive values and 0 for negative ones; the
            // magnitude follows little-endian in length - 1 bytes. For example, decimal(10,2)
            // -12.34 scales to -1234 and goes out as 09, 00, D2 04 and six zero bytes.
            b.u8(scaled < 0 ? 0 : 1);
            UInt128 magnitude =
                scaled < 0 ? static_cast<UInt128>(-scaled) : static_cast<UInt128>(scaled);
            for (int k = 0; k < length - 1; ++k) {
                b.u8(static_cast<std::uint8_t>(magnitude & 0xFF));
                magnitude >>= 8;
            }
            break;
        }
        case SqlType::DateTime: {
            std::int32_t days;
            std::uint32_t ticks;
            if (null || !parseDateTime(std::get<std::string>(v), days, ticks)) {
                b.u8(0);
                break;
            }
            b.u8(8);
            // Days and ticks as parseDateTime returns them, four little-endian bytes each.
            b.u32(static_cast<std::uint32_t>(days));
            b.u32(ticks);
            break;
        }
        case SqlType::VarChar: {
            // VARCHAR text is converted from UTF-8 to the code page before cutting, so the length
            // counts code-page bytes.
            const std::string bytes = null ? std::string() : toCodePage(std::get<std::string>(v));
            variableBytes(b, null ? nullptr : &bytes, t.maxLength, 1);
            break;
        }
        case SqlType::NVarChar: {
            const std::string u = null ? std::string() : utf8ToUtf16le(std::get<std::string>(v));
            variableBytes(b, null ? nullptr : &u, t.maxLength, 2);
            break;
        }
        case SqlType::VarBinary:
            variableBytes(b, null ? nullptr : &std::get<Blob>(v).bytes, t.maxLength, 1);
            break;
        }
    }

    // Full packets go out as soon as more than one packet's payload is buffered. Up to one full
    // payload is kept back, so finish has the last packet, with its end bit, to send.
    void append(const Bytes& b) {
        pending_ += b.data;
        const size_t payload = channel_.packetSize - 8;
        while (pending_.size() > payload) {
            channel_.sendPacket(TabularResult, std::string_view(pending_).substr(0, payload),
                                false);
            pending_.erase(0, payload);
        }
    }

    Channel& channel_;
    // True from beginProcedure until finish; it makes writeDone emit DONEINPROC instead of DONE.
    bool procedure_ = false;
    // Encoded bytes not yet sent; after append returns, they never exceed one packet's payload.
    std::string pending_;
    // Columns of the current result set, cleared when its statement ends.
    std::vector<Column> columns_;
    std::optional<Done> held_;
};

// The ENCRYPTION values of PRELOGIN (MS-TDS 2.2.6.5).
enum Encryption : std::uint8_t {
    EncryptOff = 0,    // only the login encrypted
    EncryptOn = 1,     // the whole connection
    EncryptNotSup = 2, // none at all
    EncryptReq = 3,    // the whole connection, and nothing without it
};

// The client's ENCRYPTION option; "not supported" when it sends none.
std::uint8_t clientEncryption(const std::string& payload) {
    // Walks the option table of 5-byte entries (token, big-endian offset, big-endian length) up to
    // the 0xFF terminator; offsets count from the start of the payload. Only the first entry with
    // token 0x01 is read, and its first data byte is returned.
    for (size_t at = 0; at < payload.size() && payload[at] != '\xFF'; at += 5) {
        if (at + 5 > payload.size())
            throw ProtocolError("truncated PRELOGIN option");
        const auto token = static_cast<std::uint8_t>(payload[at]);
        const size_t offset = (static_cast<unsigned char>(payload[at + 1]) << 8) |
                              static_cast<unsigned char>(payload[at + 2]);
        const size_t length = (static_cast<unsigned char>(payload[at + 3]) << 8) |
                              static_cast<unsigned char>(payload[at + 4]);
        if (token == 0x01) {
            if (length < 1 || offset >= payload.size())
                throw ProtocolError("bad PRELOGIN encryption option");
            return static_cast<std::uint8_t>(payload[offset]);
        }
    }
    return EncryptNotSup;
}

// The server's answer to the client's ENCRYPTION value, by the table of MS-TDS 2.2.6.5.
std::uint8_t serverEncryption(EncryptionMode mode, std::uint8_t client) {
    // For example, Off with a client asking On gives On, and Off with a client that sent Off gives
    // Off, so only the login is encrypted. Required answers Req whatever the client sent, and the
    // caller then drops a client that cannot encrypt.
    const bool clientCannot = client == EncryptNotSup;
    switch (mode) {
    case EncryptionMode::NotSupported:
        return EncryptNotSup;
    case EncryptionMode::Off:
        return clientCannot ? EncryptNotSup : client == EncryptOff ? EncryptOff : EncryptOn;
    case EncryptionMode::Offered:
        return clientCannot ? EncryptNotSup : EncryptOn;
    case EncryptionMode::Required:
        return EncryptReq;
    }
    return EncryptNotSup;
}

std::string preLoginResponse(std::uint8_t encryption) {
    // VERSION, ENCRYPTION, INSTOPT, THREADID, MARS, terminator.
    struct Option {
        std::uint8_t token;
        std::string data;
    };
    const Option options[] = {
        {0x00, std::string("\x10\x00\x03\xE8\x00\x00", 6)},
        {0x01, std::string(1, static_cast<char>(encryption))},
        {0x02, std::string("\x00", 1)},
        {0x03, std::string()},
        {0x04, std::string("\x00", 1)},
    };
    // Five entries of 5 bytes plus the terminator put the data at 26: VERSION at 26 (6 bytes),
    // ENCRYPTION at 32, INSTOPT at 33, and the empty THREADID and MARS both at 34.
    const size_t headerSize = std::size(options) * 5 + 1;
    std::string header, data;
    for (const Option& o : options) {
        const size_t offset = headerSize + data.size();
        header += static_cast<char>(o.token);
        header += static_cast<char>(offset >> 8);
        header += static_cast<char>(offset & 0xFF);
        header += static_cast<char>(o.data.size() >> 8);
        header += static_cast<char>(o.data.size() & 0xFF);
        data += o.data;
    }
    header += '\xFF';
    return header + data;
}

// An environment change of the given type, with B_VARCHAR new and old values behind the token byte
// and a two-byte length of the whole value; the login uses types 1, 2 and 4.
Bytes envChange(std::uint8_t type, const std::string& to, const std::string& from) {
    Bytes v;
    v.u8(type);
    v.bVarchar(to);
    v.bVarchar(from);
    Bytes b;
    b.u8(0xE3);
    b.u16(static_cast<std::uint16_t>(v.data.size()));
    b.raw(v.data);
    return b;
}

// Keeps each logged request on one line: CR and LF become backslash-r and backslash-n, and
// backslashes are doubled so an escaped sequence cannot be confused with text that already held
// one.
std::string escapeForLog(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

// An SSPI token (MS-TDS 2.2.7.22): the bytes of an integrated sign-in's answer.
Bytes sspiToken(const std::string& token) {
    Bytes b;
    b.u8(0xED);
    b.u16(static_cast<std::uint16_t>(token.size()));
    b.raw(token);
    return b;
}

const char* const untrustedDomain = "Login failed. The login is from an untrusted domain and "
                                    "cannot be used with Integrated authentication.";

// The principal of an integrated sign-in, or nothing when it is refused (the reason goes to
// the log). While GSSAPI asks for more, its tokens travel in SSPI tokens one way and SSPI
// messages the other; the last token, if any, goes with the login's answer (lastReply).
template <typename Log>
std::optional<std::string> signInIntegrated(Channel& channel, const LoginRecord& login,
                                            const ServerOptions& options, std::string& lastReply,
                                            const Log& log) {
    // Without a keytab no acceptor can be built, so the sign-in is refused before any exchange.
    if (options.keytab.empty()) {
        log("INTEGRATED refused: no keytab");
        return std::nullopt;
    }
    try {
        IntegratedLogin acceptor(options.keytab);
        // The first token comes from the login record's SSPI data, and later ones from the
        // client's SSPI messages.
        std::string token = login.sspi;
        for (;;) {
            IntegratedLogin::Step step = acceptor.accept(token);
            // A principal ends the exchange; its reply, possibly empty, is kept for the login
            // response instead of being sent on its own.
            if (step.principal) {
                lastReply = step.reply;
                return step.principal;
            }
            // Each intermediate reply goes out as a whole TabularResult message holding only the
            // SSPI token.
            channel.sendMessage(TabularResult, sspiToken(step.reply).data);
            std::uint8_t type = 0;
            if (!channel.readMessage(type, token))
                throw ProtocolError("connection lost during an integrated sign-in");
            if (type != Sspi)
                throw ProtocolError("expected an SSPI message");
        }
    } catch (const IntegratedLoginError& e) {
        // A GSSAPI refusal becomes no principal; ProtocolError is not caught here and ends the
        // connection.
        log(std::string("INTEGRATED refused: ") + e.what());
        return std::nullopt;
    }
}

} // namespace

LoginRecord parseLogin7(const std::string& payload) {
    // 94 bytes covers every fixed field read below, the last being the four bytes at 90.
    if (payload.size() < 94)
        throw ProtocolError("login record too short");
    // Each field is an offset and a length in characters stored in the fixed part. Offsets count
    // from the start of the payload, and the text is UTF-16LE at two bytes per character.
    auto field = [&](size_t at, bool password = false) {
        const size_t offset = readU16(payload, at);
        const size_t chars = readU16(payload, at + 2);
        if (offset + chars * 2 > payload.size())
            throw ProtocolError("login field out of range");
        std::string bytes = payload.substr(offset, chars * 2);
        if (password) {
            for (char& c : bytes) {
                // The password is unscrambled byte by byte, by an XOR with 0xA5 and then a swap of
                // the two nibbles, before the UTF-16 decode.
                unsigned char x = static_cast<unsigned char>(c) ^ 0xA5;
                c = static_cast<char>(((x & 0x0F) << 4) | (x >> 4));
            }
        }
        return utf16leToUtf8(bytes);
    };
    LoginRecord r;
    r.tdsVersion = readU32(payload, 4);
    r.packetSize = readU32(payload, 8);
    r.user = field(40);
    r.password = field(44, true);
    r.application = field(48);
    r.database = field(68);
    // Bit 0x80 of byte 25 marks a login that signs in with the SSPI data rather than a password.
    r.integrated = (static_cast<unsigned char>(payload[25]) & 0x80) != 0;
    // The SSPI data: its length in two bytes, or, when they hold 0xFFFF, in the four of
    // cbSSPILong.
    const size_t sspiOffset = readU16(payload, 78);
    size_t sspiLength = readU16(payload, 80);
    if (sspiLength == 0xFFFF)
        sspiLength = readU32(payload, 90);
    if (sspiOffset + sspiLength > payload.size())
        throw ProtocolError("SSPI data out of range");
    r.sspi = payload.substr(sspiOffset, sspiLength);
    return r;
}

// Runs one connection to its end and returns on a close or a refused login; ProtocolError and
// other exceptions pass out to the caller.
void serveClient(int socket, Catalog& catalog, const ServerOptions& options) {
    auto log = [&](const std::string& line) {
        if (options.log)
            options.log(line);
    };
    // Silent mode reads and discards everything until the client closes, and answers nothing.
    if (options.silent) {
        char buffer[4096];
        while (::recv(socket, buffer, sizeof buffer, 0) > 0) {
        }
        return;
    }
    Channel channel(socket);
    std::uint8_t type = 0;
    std::string payload;
    // A client that closes before sending anything ends the session quietly.
    if (!channel.readMessage(type, payload))
        return;
    // Without a certificate the server cannot encrypt, whatever its mode says.
    const EncryptionMode mode = options.tls ? options.encryption : EncryptionMode::NotSupported;
    bool encryptAll = false;
    if (type == PreLogin) {
        const std::uint8_t client = clientEncryption(payload);
        const std::uint8_t answer = serverEncryption(mode, client);
        channel.sendPacket(TabularResult, preLoginResponse(answer), true);
        // The answer goes out before the refusal, so a client that cannot encrypt receives Req and
        // then sees the connection close.
        if (answer == EncryptReq && client == EncryptNotSup) {
            log("REFUSED a client that cannot encrypt");
            return;
        }
        // Any answer other than 'not supported' starts a handshake, since even Off encrypts the
        // login.
        if (answer != EncryptNotSup && !channel.startTls(*options.tls)) {
            log("TLS handshake abandoned by the client");
            return;
        }
        // Only On and Req keep TLS on beyond the login.
        encryptAll = answer == EncryptOn || answer == EncryptReq;
        if (!channel.readMessage(type, payload))
            return;
    }
    // Without PRELOGIN, the first message must itself be the login, and the connection stays bare.
    if (type != Login7)
        throw ProtocolError("expected a login");
    const bool loginEncrypted = channel.encrypted();
    // For login-only encryption, the login has already been read and decrypted, so TLS is dropped
    // before any answer; the reply and all later traffic are bare.
    if (!encryptAll && loginEncrypted)
        channel.stopTls();
    // Bytes received in clear so far, so the closing log line counts only those that came after
    // the login.
    const size_t clearAtLogin = channel.receivedClear;
    // The server's own account of the session, for the tests: how the login came and how many
    // bytes came in clear after it.
    struct Account {
        const ServerOptions& options;
        const Channel& channel;
        size_t clearAtLogin;
        // Runs on every way out of serveClient after this point, whether a return or an exception
        // unwinding through it, whenever TLS is configured and a log is set.
        ~Account() {
            if (options.log && options.tls)
                options.log(
                    "SESSION ended: " + std::to_string(channel.receivedClear - clearAtLogin) +
                    " bytes in clear after the login, " +
                    std::to_string(channel.receivedEncrypted) + " encrypted");
        }
    } account{options, channel, clearAtLogin};
    const LoginRecord login = parseLogin7(payload);
    if (options.tls)
        log(std::string("ENCRYPTION ") + (encryptAll       ? "full"
                                          : loginEncrypted ? "login only"
                                                           : "none"));
    // A zero request means the default 4096; any other value is clamped to 512..32767, so 65536
    // becomes 32767 and 256 becomes 512.
    channel.packetSize =
        std::clamp<std::uint32_t>(login.packetSize ? login.packetSize : 4096, 512, 32767);

    std::optional<Session> session;
    std::optional<SqlError> refused;
    std::string loginName = login.user, lastSspiReply;
    // Integrated logins skip the password check; the logged lengths show what else the client
    // sent.
    if (login.integrated) {
        // What the client sent besides its token: a password here would have left the client.
        log("INTEGRATED user field '" + login.user + "', password field " +
            std::to_string(login.password.size()) + " characters, SSPI " +
            std::to_string(login.sspi.size()) + " bytes");
        const std::optional<std::string> principal =
            signInIntegrated(channel, login, options, lastSspiReply, log);
        if (principal)
            loginName = *principal;
        else
            refused = SqlError(18452, untrustedDomain, 14);
    } else if (!options.checkLogin || !options.checkLogin(login.user, login.password)) {
        refused = SqlError(18456, "Login failed for user '" + login.user + "'.", 14);
    }
    if (!refused) {
        // The login name is set before the session opens; opening may throw SqlError, which
        // refuses the login too.
        setSessionLogin(loginName);
        try {
            // An empty database in the login record means master.
            session.emplace(catalog, login.database.empty() ? "master" : login.database);
        } catch (const SqlError& e) {
            refused = e;
        }
    }
    Response response(channel);
    // A refused login gets one error and its DONE, and then the connection ends.
    if (refused) {
        log("LOGIN " + loginName + " refused");
        response.error(*refused);
        response.finish();
        return;
    }
    log("LOGIN " + loginName + " " + session->database());
    // The last GSSAPI reply, if there is one, leads the login response.
    if (!lastSspiReply.empty())
        response.raw(sspiToken(lastSspiReply));
    // The login response runs in this order: the database change from master and its 5701 message,
    // the collation change, the language change, the login acknowledgement, and the packet-size
    // change.
    response.raw(envChange(1, session->database(), "master"));
    response.info(5701, "Changed database context to '" + session->database() + "'.");
    {
        Bytes v;
        // Collation change (type 7): a 5-byte new value, then an empty old one.
        v.u8(7);
        v.u8(5);
        v.raw(std::string_view(reinterpret_cast<const char*>(collation), 5));
        v.u8(0);
        Bytes b;
        b.u8(0xE3);
        b.u16(static_cast<std::uint16_t>(v.data.size()));
        b.raw(v.data);
        response.raw(b);
    }
    response.raw(envChange(2, "us_english", ""));
    {
        // The TDS version the stand-in speaks: 7.4, or the client's own when it asks for less.
        const std::uint32_t version =
            login.tdsVersion >= 0x72000000 && login.tdsVersion < 0x74000004 ? login.tdsVersion
                                                                            : 0x74000004;
        // Login acknowledgement value: an interface byte, the 4-byte version big-endian, the
        // program name, then four version bytes.
        Bytes v;
        v.u8(1);
        v.u8(static_cast<std::uint8_t>(version >> 24));
        v.u8(static_cast<std::uint8_t>(version >> 16));
        v.u8(static_cast<std::uint8_t>(version >> 8));
        v.u8(static_cast<std::uint8_t>(version));
        v.bVarchar("Microsoft SQL Server");
        v.u8(16);
        v.u8(0);
        v.u8(0x03);
        v.u8(0xE8);
        Bytes b;
        b.u8(0xAD);
        b.u16(static_cast<std::uint16_t>(v.data.size()));
        b.raw(v.data);
        response.raw(b);
    }
    const std::string size = std::to_string(channel.packetSize);
    // The packet size goes out as both the new and the old value, in decimal text.
    response.raw(envChange(4, size, size));
    response.finish();

    // Each request gets a fresh Response that finish ends after the switch; an attention skips
    // finish through continue, because it is answered directly.
    while (channel.readMessage(type, payload)) {
        Response reply(channel);
        switch (type) {
        case SqlBatch: {
            size_t skip = 0;
            // TDS 7.2 and later put the ALL_HEADERS block before the text.
            if (payload.size() >= 4) {
                std::uint32_t total = readU32(payload, 0);
                if (total >= 4 && total <= payload.size() && total < 1024)
                    skip = total;
            }
            const std::string text = utf16leToUtf8(std::string_view(payload).substr(skip));
            log("BATCH " + session->database() + "\t" + escapeForLog(text));
            // Any deny entry found as a substring anywhere in the text refuses the whole batch
            // with error 229, and none of the batch runs.
            const auto denied = std::find_if(options.deny.begin(), options.deny.end(),
                                             [&](auto& d) { return text.find(d) != text.npos; });
            if (denied != options.deny.end())
                reply.error(SqlError(
                    229, "The SELECT permission was denied on the object '" + *denied + "'.", 14));
            else
                session->execute(text, reply);
            break;
        }
        case Rpc: {
            // Set before parsing, so that a SqlError from parsing or running still ends in the
            // DONEINPROC, return status and DONEPROC shape.
            reply.beginProcedure();
            try {
                const RpcRequest request = parseRpcRequest(payload);
                // Only sp_executesql is run; the call's statement, parameter values and types are
                // handed to the session.
                if (request.procedure != "sp_executesql")
                    throw SqlError(2812, "The stand-in server does not run the procedure '" +
                                             request.procedure + "'.");
                const ParameterizedBatch batch = executeSqlCall(request);
                log("RPC " + session->database() + "\t" + escapeForLog(batch.statement));
                session->execute(batch.statement, batch.values, reply, batch.types);
            } catch (const SqlError& e) {
                reply.error(e);
            }
            break;
        }
        case TransactionManager: {
            try {
                // The transaction-manager request is turned into statement text and run as a
                // batch; a SqlError from either step becomes this response's error.
                const std::string statements = transactionManagerStatements(payload);
                log("TM " + session->database() + "\t" + escapeForLog(statements));
                session->execute(statements, reply);
            } catch (const SqlError& e) {
                reply.error(e);
            }
            break;
        }
        case Attention: {
            // An attention after the response was complete: acknowledge it on its own.
            channel.clearAttention();
            Bytes b;
            b.u8(0xFD);
            b.u16(doneAttention);
            b.u16(0);
            b.u64(0);
            channel.sendPacket(TabularResult, b.data, true);
            continue;
        }
        default:
            // Unknown request types are logged and answered with error 50000, and the connection
            // stays open.
            log("REFUSED packet type " + std::to_string(type));
            reply.error(SqlError(50000, "The stand-in server does not take requests of this kind "
                                        "(TDS packet type " +
                                            std::to_string(type) + ")."));
            break;
        }
        reply.finish();
    }
}

} // namespace standin
