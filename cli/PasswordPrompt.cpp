/*
 * Asks for a password at the controlling terminal with echo turned off and reads one line. Closer
 * restores the saved terminal settings and closes the descriptor on every way out, including the
 * throws.
 */
#include "PasswordPrompt.h"

#include "BatchOptions.h"

#include <QByteArray>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace kuz {

QString readPasswordFromTerminal(const QString& user, const QString& server) {
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0)
        throw UsageError("No password: set KUZ_PASSWORD, or run kuzbatch at a terminal");
    struct Closer {
        int fd;
        termios saved{};
        bool restore = false;
        ~Closer() {
            if (restore)
                ::tcsetattr(fd, TCSAFLUSH, &saved);
            ::close(fd);
        }
    } closer{tty};
    // If the settings cannot be read, the password is still read, with echo on; restore is set
    // only when turning echo off succeeded.
    if (::tcgetattr(tty, &closer.saved) == 0) {
        termios quiet = closer.saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        closer.restore = ::tcsetattr(tty, TCSAFLUSH, &quiet) == 0;
    }
    const QByteArray prompt = QStringLiteral("Password for %1 on %2: ").arg(user, server).toUtf8();
    if (::write(tty, prompt.constData(), static_cast<size_t>(prompt.size())) < 0)
        throw UsageError("No password: the terminal cannot be written to");
    QByteArray typed;
    char c = 0;
    // Reads a byte at a time until a newline, end of input or a read error, then decodes the bytes
    // as UTF-8 so characters of several bytes survive.
    while (::read(tty, &c, 1) == 1 && c != '\n')
        typed += c;
    if (::write(tty, "\n", 1) < 0) {
        // the line break after the hidden input is cosmetic
    }
    return QString::fromUtf8(typed);
}

} // namespace kuz
