// The connection-string parser: any text is read or refused with a message, and a user and
// password quoted by the OLE DB rules reach the driver exactly as typed.
#include "ConnectionString.h"
#include "FuzzInput.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const QStringList drivers{QStringLiteral("ODBC Driver 18 for SQL Server"),
                              QStringLiteral("FreeTDS")};
    try {
        const kuz::OdbcTarget target = kuz::translateConnectionString(text, drivers);
        (void)target.connectionString();
        (void)target.dataSourceSection(QStringLiteral("kuz"));
    } catch (const std::runtime_error&) {
        // Refused with the message the user reads.
    }

    const QString built = QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=False;"
                                         "User ID=%1;Password=%2;Data Source=host")
                              .arg(kuz::quoteOleDbValue(text), kuz::quoteOleDbValue(text));
    const kuz::OdbcTarget target = kuz::translateConnectionString(built, drivers);
    kuzfuzz::check(target.user == text && target.password == text,
                   "a quoted value that does not read back as typed");
    return 0;
}
