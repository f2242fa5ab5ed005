// kuzstandin: a loopback stand-in for Microsoft SQL Server, for the tests and the demo of
// KUZUtilSQL. It speaks enough TDS 7.4 for the ODBC drivers and keeps each database as one
// SQLite file in a data folder. It is test tooling, not a database product.
#include "Engine.h"
#include "SampleData.h"
#include "StackThread.h"
#include "Tds.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// The self-pipe through which a signal stops the accept loop: onSignal writes to its write end,
// and the loop polls its read end. pipe2 fills it before the handlers are installed, so the
// handler always has a write end.
int stopPipe[2] = {-1, -1};

// Only write() is called here, because it is safe inside a signal handler. The byte's value does
// not matter, since the loop ends on any event on the read end; the write's result is discarded.
void onSignal(int) {
    const char c = 's';
    ssize_t ignored = ::write(stopPipe[1], &c, 1);
    (void)ignored;
}

// Owns one descriptor and closes it when destroyed. Copying is deleted so that the same number is
// never closed twice. A negative value, such as a failed socket() returns, is never closed.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A client's socket and the thread serving it; the thread is joined before the socket closes.
struct Client {
    // The socket is owned from the moment the entry is made, so erasing the entry closes it even
    // when no thread was ever started.
    explicit Client(int fd) : socket(fd) {}
    // The thread is reset first so that its join happens while the socket is still open. The
    // thread never sees its descriptor closed, nor the number handed to another client.
    ~Client() { thread.reset(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    FileDescriptor socket;
    // Kept optional so that the Client can sit in the map before its thread starts, and stay empty
    // if starting the thread throws.
    std::optional<standin::StackThread> thread;
};

// Printed to standard output, both for --help and before the exit status 2 of a usage error.
void usage() {
    std::cout <<
        R"(Usage: kuzstandin --data DIR --login USER:PASSWORD [options]
       kuzstandin --create-sample DIR [--year YEAR]

A loopback stand-in for Microsoft SQL Server (TDS 7.4) over SQLite files, for tests and demos.

  --data DIR            the data folder: one DIR/<database>.sqlite per database
  --port N              the port on 127.0.0.1 (default 0: a free port, printed at start)
  --port-file FILE      also write the port into FILE
  --login USER:PASSWORD a login it accepts (may be given several times)
  --verbose             log one line per login and per batch (to standard error)
  --log FILE            write that log to FILE instead
  --silent              accept connections and never answer (for time-out tests)
  --deny TEXT           refuse every batch holding TEXT with a permission error
  --certificate FILE    the server's TLS certificate (PEM, with its chain); with --key
  --key FILE            its private key (PEM)
  --encryption MODE     what PRELOGIN answers of encryption, with a certificate: off (only the
                        login encrypted unless the client asks for more; the default), offered
                        (the whole connection), required (no client without it), not-supported
  --keytab FILE         accept integrated (Kerberos) sign-in with the service keys of FILE;
                        without it integrated sign-in is refused (error 18452)
  --exit-with-parent    stop when the process that started it ends
  --create-sample DIR   create a fresh data folder with the sample databases and exit
  --year YEAR           the current year of the sample data (default: this year)
)";
}

// The default for --year. localtime_r fills a caller's tm instead of a shared one, and tm_year
// counts years since 1900, hence the addition.
int currentYear() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_year + 1900;
}

} // namespace

// Either creates the sample data folder and exits, or serves each loopback connection on its own
// thread until SIGTERM or SIGINT arrives; a usage error exits with 2 and a failure to start with
// 1.
int main(int argc, char** argv) {
    std::string data, portFile, logFile, sampleFolder;
    int port = 0, year = currentYear();
    bool verbose = false, silent = false;
    std::map<std::string, std::string> logins;
    std::vector<std::string> deny;
    std::string certificate, key, encryption = "off", keytab;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the argument after the option and advances i past it; an option given last, with
        // nothing after it, ends the process with status 2.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "kuzstandin: " << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--data")
            data = next();
        else if (a == "--port")
            port = std::stoi(next());
        else if (a == "--port-file")
            portFile = next();
        else if (a == "--login") {
            std::string l = next();
            // Only the first colon splits, so a password may hold colons and a user name may not:
            // "sa:p:w" gives user "sa" and password "p:w". A user given twice keeps the last
            // password.
            size_t colon = l.find(':');
            if (colon == std::string::npos) {
                std::cerr << "kuzstandin: --login takes USER:PASSWORD\n";
                return 2;
            }
            logins[l.substr(0, colon)] = l.substr(colon + 1);
        } else if (a == "--verbose")
            verbose = true;
        else if (a == "--log") {
            logFile = next();
            // --log also turns on the log, so it needs no --verbose of its own.
            verbose = true;
        } else if (a == "--exit-with-parent") {
            // A test that dies without stopping its server takes the server with it.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        } else if (a == "--silent")
            silent = true;
        else if (a == "--deny")
            deny.push_back(next());
        else if (a == "--certificate")
            certificate = next();
        else if (a == "--key")
            key = next();
        else if (a == "--encryption")
            encryption = next();
        else if (a == "--keytab")
            keytab = next();
        else if (a == "--create-sample")
            sampleFolder = next();
        else if (a == "--year")
            year = std::stoi(next());
        else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else {
            std::cerr << "kuzstandin: unknown option " << a << "\n";
            usage();
            return 2;
        }
    }

    try {
        // --create-sample wins over every serving option, and needs neither --data nor --login.
        if (!sampleFolder.empty()) {
            standin::createSampleData(sampleFolder, year);
            return 0;
        }
        if (data.empty() || logins.empty()) {
            usage();
            return 2;
        }
        standin::Catalog catalog(data);

        // options.log is called from every client thread; the mutex keeps their lines from
        // interleaving.
        std::mutex logMutex;
        std::ofstream logStream;
        // Appended to, so that the lines of an earlier run stay in the file.
        if (!logFile.empty())
            logStream.open(logFile, std::ios::app);
        standin::ServerOptions options;
        options.silent = silent;
        options.deny = deny;
        options.encryption = standin::encryptionModeFromName(encryption);
        options.keytab = keytab;
        if (certificate.empty() != key.empty()) {
            std::cerr << "kuzstandin: --certificate and --key go together\n";
            return 2;
        }
        if (!certificate.empty())
            options.tls = std::make_shared<const standin::TlsContext>(certificate, key);
        // Captures logins by reference: the map lives in main until every thread has been joined
        // below. Both the user and the password must match exactly; an unknown user fails.
        options.checkLogin = [&logins](const std::string& user, const std::string& password) {
            auto it = logins.find(user);
            return it != logins.end() && it->second == password;
        };
        if (verbose)
            options.log = [&](const std::string& line) {
                std::lock_guard lock(logMutex);
                std::ostream& out =
                    logStream.is_open() ? static_cast<std::ostream&>(logStream) : std::cerr;
                out << line << '\n' << std::flush;
            };

        // SO_REUSEADDR lets a restarted server bind a fixed port again while the old connections
        // linger in TIME_WAIT.
        FileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        int yes = 1;
        ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // Port 0 lets the kernel choose a free port; getsockname reads the chosen one back.
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // never any other address
        if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener.get(), 64) != 0) {
            std::cerr << "kuzstandin: cannot listen on 127.0.0.1:" << port << ": "
                      << std::strerror(errno) << "\n";
            return 1;
        }
        socklen_t length = sizeof address;
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
        const int actualPort = ntohs(address.sin_port);
        if (!portFile.empty()) {
            // The port is written to a temporary file that is then renamed over the port file. A
            // reader polling for the file sees either nothing or the whole number.
            std::string temp = portFile + ".tmp";
            std::ofstream(temp) << actualPort << "\n";
            std::rename(temp.c_str(), portFile.c_str());
        }
        // std::endl flushes, so a parent process reading standard output sees the port at once.
        std::cout << "listening on 127.0.0.1:" << actualPort << std::endl;

        if (::pipe2(stopPipe, O_CLOEXEC) != 0)
            return 1;
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
        // With SIGPIPE ignored, writing to a client that has gone fails with an error instead of
        // ending the process.
        std::signal(SIGPIPE, SIG_IGN);

        // One thread per client. A thread that ends says so through a pipe, and the loop joins
        // it and closes its socket, so that a server that has served many clients keeps no
        // finished threads. The socket stays open until then: its number cannot be reused.
        int finishedPipe[2];
        // Never blocking: a write that finds the pipe full has nothing to add to its wake-up.
        if (::pipe2(finishedPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return 1;
        // Declared before clients, so both ends of the pipe outlive every client thread.
        const FileDescriptor finishedRead(finishedPipe[0]), finishedWrite(finishedPipe[1]);
        std::mutex clientsMutex;
        // Keyed by socket number. A number stays unique while its socket is open, which is why
        // sockets close only once their entry has been taken out.
        std::map<int, Client> clients; // by socket
        std::vector<int> finished;     // sockets whose thread has ended
        // Moves the ended clients out of the map under the lock. The caller drops the returned
        // nodes, which joins the threads and closes their sockets, only after the lock has been
        // released.
        auto reap = [&] {
            std::vector<decltype(clients)::node_type> ended;
            std::lock_guard lock(clientsMutex);
            for (int fd : finished)
                ended.push_back(clients.extract(fd));
            finished.clear();
            // The nodes go (joining their threads) after the lock is given back.
            return ended;
        };
        for (;;) {
            pollfd fds[3] = {{listener.get(), POLLIN, 0},
                             {stopPipe[0], POLLIN, 0},
                             {finishedRead.get(), POLLIN, 0}};
            // A signal interrupts poll with EINTR; the loop polls again and then finds the
            // signal's byte on the stop pipe. Any other error ends serving.
            if (::poll(fds, 3, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            // The stop request is checked before any new client is accepted.
            if (fds[1].revents)
                break;
            if (fds[2].revents & POLLIN) {
                // Drains up to 256 wake-up bytes at once. The finished list, not the number of
                // bytes, says which threads ended, so merged wake-ups lose nothing. Bytes left
                // over only wake the loop once more, and reap then finds an empty list.
                char buffer[256];
                ssize_t ignored = ::read(finishedRead.get(), buffer, sizeof buffer);
                (void)ignored;
                reap();
            }
            if (!(fds[0].revents & POLLIN))
                continue;
            int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
            // A failed accept, such as for a client that has already gone, is skipped.
            if (fd < 0)
                continue;
            // Held while the thread starts. A thread that finishes at once must wait on this mutex
            // before it reports, so reap never meets a socket whose entry is not in the map yet.
            std::lock_guard lock(clientsMutex);
            Client& client = clients.try_emplace(fd, fd).first->second;
            try {
                // fd and the write end are copied into the thread; everything else is captured by
                // reference and lives until main has joined the thread.
                client.thread.emplace([fd, &catalog, &options, &clientsMutex, &finished,
                                       writeEnd = finishedWrite.get()] {
                    try {
                        // An exception ends only this client. It is logged as DROPPED when logging
                        // is on, and the thread still reports that it has finished.
                        standin::serveClient(fd, catalog, options);
                    } catch (const std::exception& e) {
                        if (options.log)
                            options.log(std::string("DROPPED ") + e.what());
                    }
                    std::lock_guard lock(clientsMutex);
                    finished.push_back(fd);
                    const char c = 'f';
                    // The pipe is nonblocking: when it is full, a wake-up is already pending, so a
                    // failed write loses nothing.
                    ssize_t ignored = ::write(writeEnd, &c, 1);
                    (void)ignored;
                });
            } catch (const std::system_error&) {
                // Erasing the entry closes the socket; its thread was never started, so there is
                // nothing to join.
                clients.erase(fd); // no thread to serve it: the client is turned away
            }
        }
        // Shutting the sockets down ends the threads still blocked in reads. The map is swapped
        // out under the lock but cleared outside it, because each ending thread takes clientsMutex
        // to report, and joining while holding that lock would wait forever.
        std::map<int, Client> rest;
        {
            std::lock_guard lock(clientsMutex);
            for (auto& [fd, client] : clients)
                ::shutdown(fd, SHUT_RDWR);
            rest.swap(clients);
        }
        rest.clear(); // joins every thread
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kuzstandin: " << e.what() << "\n";
        return 1;
    }
}
