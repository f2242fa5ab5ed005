/*
 * Gathers the first result set of each successful database into one table file. RowSpool writes a
 * database's rows to a temporary file through QDataStream, as a tag byte per value followed by its
 * payload. copyTo then reads the rows back one at a time, behind the prefix columns.
 * ResultCollector::add takes the first collected database as the pattern: its column names set the
 * caption, and a later database whose names differ is left out with a reason in notCollected.
 * commit writes a caption of Database alone when no database was collected, then commits the
 * table.
 */
#include "ResultCollector.h"

#include <stdexcept>

namespace kuz {

namespace {

// Each value is written as one of these tags followed by its payload, and readValue switches on
// the same tag, so the order of these enumerators is the stream's format.
enum class Tag : quint8 { Null, Integer, Real, Decimal, DateTime, Text };

QDataStream& operator<<(QDataStream& out, const FieldValue& value) {
    struct Visit {
        QDataStream& out;
        void operator()(std::monostate) const { out << quint8(Tag::Null); }
        void operator()(std::int64_t i) const { out << quint8(Tag::Integer) << qint64(i); }
        void operator()(double d) const { out << quint8(Tag::Real) << d; }
        // By its digits: exact, and of no size of integer the stream knows.
        void operator()(const Decimal& d) const {
            // The scale follows the digits so that readValue can rebuild the scaled integer from
            // them.
            out << quint8(Tag::Decimal) << d.toString().toLatin1() << qint32(d.scale);
        }
        void operator()(const DateTime& d) const {
            out << quint8(Tag::DateTime) << qint64(d.ticks);
        }
        void operator()(const QString& s) const { out << quint8(Tag::Text) << s; }
    };
    std::visit(Visit{out}, value);
    return out;
}

FieldValue readValue(QDataStream& in) {
    quint8 tag = 0;
    in >> tag;
    // An unknown tag falls out of the switch and reads as the null value at the end.
    switch (static_cast<Tag>(tag)) {
    case Tag::Null:
        break;
    case Tag::Integer: {
        qint64 i = 0;
        in >> i;
        return std::int64_t(i);
    }
    case Tag::Real: {
        double d = 0;
        in >> d;
        return d;
    }
    case Tag::Decimal: {
        QByteArray digits;
        qint32 scale = 0;
        in >> digits >> scale;
        Decimal d{0, scale};
        // Digits that do not parse mark the stream corrupt, and copyTo turns that into a spool
        // error after the row.
        if (!parseScaled(digits.constData(), scale, d.scaled))
            in.setStatus(QDataStream::ReadCorruptData);
        return d;
    }
    case Tag::DateTime: {
        qint64 ticks = 0;
        in >> ticks;
        return DateTime{ticks};
    }
    case Tag::Text: {
        QString s;
        in >> s;
        return s;
    }
    }
    return std::monostate{};
}

// A column the collector adds before the result's own: the name of a database or a server.
ResultColumn nameColumn(const QString& name) {
    return {name, FieldKind::Text};
}

std::runtime_error spoolError(const QTemporaryFile& file) {
    return std::runtime_error(
        QStringLiteral("Cannot keep the rows to collect in a temporary file: %1")
            .arg(file.errorString())
            .toStdString());
}

} // namespace

RowSpool::RowSpool() {
    // The file is opened at construction, and construction throws with the file's error when it
    // cannot be opened.
    if (!file_.open())
        throw spoolError(file_);
    stream_.setDevice(&file_);
}

void RowSpool::columns(const std::vector<ResultColumn>& columns) {
    columns_ = columns;
    names_.clear();
    for (const ResultColumn& c : columns)
        names_ << c.name;
    // A result counts as present once its columns are set, even with zero rows, so an empty result
    // set still sets the caption.
    hasResult_ = true;
}

void RowSpool::row(const std::vector<FieldValue>& values) {
    // Values are written back to back with no row marker; copyTo reads back as many values per row
    // as there are names_.
    for (const FieldValue& v : values)
        stream_ << v;
    if (stream_.status() != QDataStream::Ok)
        throw spoolError(file_);
    ++rows_;
}

void RowSpool::copyTo(TableFile& table, const std::vector<FieldValue>& prefix,
                      const std::vector<ResultColumn>& prefixColumns) {
    // Flushing before the seek makes the read from position 0 see every row written.
    if (!file_.flush() || !file_.seek(0))
        throw spoolError(file_);
    std::vector<ResultColumn> columns = prefixColumns;
    columns.insert(columns.end(), columns_.begin(), columns_.end());
    std::vector<FieldValue> values = prefix;
    // One buffer is reused for every row: the prefix stays in front and only the slots after it
    // are overwritten. Example: prefix {server, database} and 3 columns give 5 values, with k
    // running from 2 to 4.
    values.resize(prefix.size() + static_cast<size_t>(names_.size()));
    for (qint64 r = 0; r < rows_; ++r) {
        for (size_t k = prefix.size(); k < values.size(); ++k)
            values[k] = readValue(stream_);
        if (stream_.status() != QDataStream::Ok)
            throw spoolError(file_);
        table.row(values, columns);
    }
}

ResultCollector::ResultCollector(const std::filesystem::path& file, bool withServer)
    : file_(openTableFile(file)), table_(*file_), withServer_(withServer) {}

ResultCollector::ResultCollector(TableFile& table, bool withServer)
    : table_(table), withServer_(withServer) {}

void ResultCollector::add(DatabaseResult& r, RowSpool* spool) {
    if (r.outcome != Outcome::Ok || !spool || !spool->hasResult())
        return;
    // The first collected database fixes the columns; its caption is Database, with Server before
    // it when withServer_, then the result's names.
    if (firstDatabase_.isEmpty()) {
        firstDatabase_ = r.database;
        names_ = spool->names();
        QStringList caption{QStringLiteral("Database")};
        if (withServer_)
            caption.prepend(QStringLiteral("Server"));
        table_.caption(caption + names_);
    } else if (spool->names().join(u'\n').compare(names_.join(u'\n'), Qt::CaseInsensitive) != 0) {
        r.notCollected = QStringLiteral("its columns (%1) are not those of %2 (%3)")
                             .arg(spool->names().join(QStringLiteral(", ")), firstDatabase_,
                                  names_.join(QStringLiteral(", ")));
        notCollected_ << r.database;
        return;
    }
    // Server goes before Database when withServer_, the same order as the caption.
    std::vector<FieldValue> prefix{r.database};
    std::vector<ResultColumn> prefixColumns{nameColumn(QStringLiteral("Database"))};
    if (withServer_) {
        prefix.insert(prefix.begin(), r.server);
        prefixColumns.insert(prefixColumns.begin(), nameColumn(QStringLiteral("Server")));
    }
    spool->copyTo(table_, prefix, prefixColumns);
    r.rowsCollected = spool->rows();
    rows_ += spool->rows();
    ++databases_;
}

void ResultCollector::commit() {
    // When no database was collected, the table still gets a caption, with the Database column
    // alone.
    if (firstDatabase_.isEmpty())
        table_.caption({QStringLiteral("Database")});
    table_.commit();
}

} // namespace kuz
