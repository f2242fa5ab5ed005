#include "ProfileFile.h"

#include "AnsiText.h"
#include "AtomicFile.h"

#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/file.h>
#include <unistd.h>

namespace kuz {
namespace {

std::optional<QByteArray> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    std::string bytes = buffer.str();
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A file an editor saved as UTF-8 starts with a byte-order mark; the program itself writes
// Windows-1254. The mark is the start of the file, not of its first line, and a file that had
// one is written back in UTF-8 with it.
constexpr std::string_view utf8Mark = "\xEF\xBB\xBF";

bool hasUtf8Mark(const QByteArray& bytes) {
    return bytes.startsWith(QByteArrayView(utf8Mark.data(), 3));
}

QString decode(const QByteArray& bytes) {
    return hasUtf8Mark(bytes) ? QString::fromUtf8(bytes.mid(3)) : fromCp1254(bytes);
}

QStringList splitLines(const QString& text) {
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The name of a section header line ("[name]"), or nothing for any other line.
std::optional<QString> sectionName(const QString& line) {
    QString trimmed = line.trimmed();
    if (!trimmed.startsWith(u'['))
        return std::nullopt;
    qsizetype close = trimmed.indexOf(u']');
    if (close < 0)
        return std::nullopt;
    return trimmed.mid(1, close - 1).trimmed();
}

bool isKeyLine(const QString& line, const QString& key) {
    qsizetype eq = line.indexOf(u'=');
    return eq >= 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0;
}

// Refuses a file that is no profile file (a binary file, a line cut in two, a file of another
// kind saved under the name), rather than reading its keys as missing: the user would see the
// defaults and lose the saved ones at the next save without a word.
void checkLines(const QStringList& lines, const std::filesystem::path& path) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        std::string fault;
        if (line.contains(QChar(u'\0')))
            fault = "it holds a zero byte, as no text does";
        else if (line.startsWith(u'[') && !sectionName(line))
            fault = "a section name without its closing ]";
        else if (!line.isEmpty() && !line.startsWith(u'[') && !line.startsWith(u';') &&
                 !line.startsWith(u'#') && !line.contains(u'='))
            fault = "neither a [section], a key=value line nor a ; comment";
        if (!fault.empty())
            throw std::runtime_error("The settings file " + path.string() + ", line " +
                                     std::to_string(i + 1) + ": " + fault +
                                     ". Correct the line or remove the file");
    }
}

struct SectionRange {
    qsizetype header = -1; // index of the header line, -1 when the section is missing
    qsizetype end = 0;     // one past its last line
};

SectionRange findSection(const QStringList& lines, const QString& section) {
    SectionRange range;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        std::optional<QString> name = sectionName(lines[i]);
        if (!name)
            continue;
        if (range.header >= 0) {
            range.end = i;
            return range;
        }
        if (name->compare(section, Qt::CaseInsensitive) == 0)
            range.header = i;
    }
    range.end = lines.size();
    return range;
}

// An exclusive lock on a file beside the profile file ("<name>.lock"), held while the object
// lives: writers of the same file (two windows, a window and kuzbatch) take turns at
// read-change-rename, so that none renames over the file a copy that lacks another's change.
// The profile file itself cannot carry the lock, since each write replaces it. The lock file
// stays: removing it would let a writer that opened it just before lock a file no other
// writer sees any more.
class WriterLock {
public:
    WriterLock(const std::filesystem::path& profile, const std::string& failure) {
        std::filesystem::path lock = profile;
        lock += ".lock";
        fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0)
            throw std::runtime_error(failure);
        while (::flock(fd_, LOCK_EX) != 0)
            if (errno != EINTR) {
                ::close(fd_);
                throw std::runtime_error(failure);
            }
    }
    ~WriterLock() { ::close(fd_); } // closing the file releases the lock
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace

QString ProfileFile::readString(const QString& section, const QString& key,
                                const QString& defaultValue) const {
    std::optional<QByteArray> bytes = readBytes(path_);
    if (!bytes)
        return defaultValue;
    QStringList lines = splitLines(decode(*bytes));
    checkLines(lines, path_);
    SectionRange range = findSection(lines, section);
    if (range.header < 0)
        return defaultValue;
    for (qsizetype i = range.header + 1; i < range.end; ++i) {
        if (isKeyLine(lines[i], key))
            return lines[i].mid(lines[i].indexOf(u'=') + 1).left(maxValueLength);
    }
    return defaultValue;
}

void ProfileFile::writeString(const QString& section, const QString& key,
                              const QString& value) const {
    const std::string failure = "Unable to write to " + path_.string();
    const WriterLock lock(path_, failure);
    std::optional<QByteArray> bytes = readBytes(path_);
    QStringList lines = bytes ? splitLines(decode(*bytes)) : QStringList{};

    SectionRange range = findSection(lines, section);
    if (range.header < 0) {
        lines.append(u'[' + section + u']');
        lines.append(key + u'=' + value);
    } else {
        qsizetype found = -1;
        for (qsizetype i = range.header + 1; i < range.end && found < 0; ++i) {
            if (isKeyLine(lines[i], key))
                found = i;
        }
        if (found >= 0) {
            QString existingKey = lines[found].left(lines[found].indexOf(u'=')).trimmed();
            lines[found] = existingKey + u'=' + value;
        } else {
            // After the section's last non-empty line, so a blank line before the next
            // section stays where it is.
            qsizetype insertAt = range.end;
            while (insertAt > range.header + 1 && lines[insertAt - 1].trimmed().isEmpty())
                --insertAt;
            lines.insert(insertAt, key + u'=' + value);
        }
    }

    const QString text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    const QByteArray out = bytes && hasUtf8Mark(*bytes)
                               ? QByteArray(utf8Mark.data(), 3) + text.toUtf8()
                               : toCp1254(text);
    writeFileAtomically(path_, std::string_view(out.constData(), static_cast<size_t>(out.size())),
                        0600, failure);
}

} // namespace kuz
