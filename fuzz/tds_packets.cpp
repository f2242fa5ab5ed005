// The stand-in's TDS reader: a client's bytes, whatever they are, go through the whole
// session (packet framing, PRELOGIN, LOGIN7, then SQL batches, remote procedure calls,
// transaction-manager requests and attentions) over a socket pair. A fault ends the session
// with a ProtocolError or a SqlError, never a crash. Every SQL batch is refused, so the
// target reads packets rather than running statements.
#include "FuzzInput.h"
#include "SqlError.h"
#include "Tds.h"

#include <sys/socket.h>
#include <thread>

namespace {

// Reads and drops what the server answers until it closes its end.
void drain(int fd) {
    char buffer[4096];
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kuzfuzz::InputFile folder("data");
    static standin::Catalog catalog(folder.path());
    static const standin::ServerOptions options{
        .checkLogin = [](const std::string&, const std::string&) { return true; }, .deny = {""}};

    int ends[2];
    kuzfuzz::check(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0, "no socket pair");
    const int client = ends[0], server = ends[1];
    // The input is small (-max_len) and fits in the socket's buffer.
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(client, data + sent, size - sent, MSG_NOSIGNAL);
        kuzfuzz::check(n > 0, "the input does not fit in the socket");
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(client, SHUT_WR);
    std::thread reader(drain, client);
    try {
        standin::serveClient(server, catalog, options);
    } catch (const standin::ProtocolError&) {
        // The connection ends, nothing else is harmed.
    } catch (const standin::SqlError&) {
    }
    ::close(server);
    reader.join();
    ::close(client);
    return 0;
}
