// The OLE DB connection string of the program read as an ODBC driver's.
#include "ConnectionString.h"
#include "support/RawOdbc.h"
#include "support/StandinServer.h"

#include <gtest/gtest.h>

using namespace kuz;
using namespace Qt::StringLiterals;

namespace {

// The installed-driver list holding FreeTDS alone, so translation has exactly one driver to
// choose.
const QStringList onlyFreeTds = {QStringLiteral("FreeTDS")};
// The provider part most cases put first; each case appends its own keys after it.
const QString prefix = QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=False;");

} // namespace

namespace {

// An OLE DB connection string and the ODBC one it becomes with FreeTDS alone installed.
struct TranslationCase {
    // Also the gtest parameter name, so it may hold only letters, digits and underscores.
    const char* name;
    const char* oledb;
    // The whole ODBC string expected, compared character for character.
    const char* odbc;
};

// gtest prints a failing case through this; printing only the name keeps long connection strings
// out of the report.
void PrintTo(const TranslationCase& c, std::ostream* os) {
    *os << c.name;
}

const TranslationCase translationCases[] = {
    {"as_the_program_writes_it",
     "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Password=qzt;"
     "Data Source=dbhost",
     "DRIVER={FreeTDS};SERVER={dbhost};UID={sa};PWD={qzt};TDS_Version=7.4;"
     "ClientCharset=UTF-8;"},
    // Keys in any case, blanks around them, a value quoted with either quote.
    {"any_case_blanks_and_quotes",
     "provider = sqloledb ; USER ID=\"sa\";password='a;b=c''d';DATA SOURCE=h\\SQLEXPRESS",
     "DRIVER={FreeTDS};SERVER={h\\SQLEXPRESS};UID={sa};PWD={a;b=c'd};TDS_Version=7.4;"
     "ClientCharset=UTF-8;"},
    // FreeTDS takes the port apart from the host.
    {"port_catalogue_and_encryption",
     "Provider=SQLNCLI11;User ID=u;Password=;Data Source=127.0.0.1,14330;"
     "Initial Catalog=KUZ_MASTER;Encrypt=yes",
     "DRIVER={FreeTDS};SERVER={127.0.0.1};PORT=14330;UID={u};PWD={};"
     "DATABASE={KUZ_MASTER};TDS_Version=7.4;ClientCharset=UTF-8;Encryption=require;"},
    // Unknown keys are ignored.
    {"unknown_keys_and_local_server",
     "Provider=MSOLEDBSQL;Workstation ID=PC1;Data Source=(local);User ID=sa;Password=x",
     "DRIVER={FreeTDS};SERVER={127.0.0.1};UID={sa};PWD={x};TDS_Version=7.4;"
     "ClientCharset=UTF-8;"},
    // Windows authentication: the Kerberos ticket, and no login or password, whatever the
    // string also holds.
    {"integrated_security_sends_no_login",
     "Provider=SQLOLEDB.1;Integrated Security=SSPI;User ID=sa;Password=qzt;Data Source=h,1433",
     "DRIVER={FreeTDS};SERVER={h};PORT=1433;Trusted_Connection=Yes;TDS_Version=7.4;"
     "ClientCharset=UTF-8;"},
    {"trusted_connection_as_odbc_writes_it",
     "Provider=SQLOLEDB.1;trusted_connection=yes;Data Source=h",
     "DRIVER={FreeTDS};SERVER={h};Trusted_Connection=Yes;TDS_Version=7.4;ClientCharset=UTF-8;"},
    {"integrated_security_off",
     "Provider=SQLOLEDB.1;Integrated Security=false;User ID=sa;Password=x;Data Source=h",
     "DRIVER={FreeTDS};SERVER={h};UID={sa};PWD={x};TDS_Version=7.4;ClientCharset=UTF-8;"},
};

} // namespace

class Translation : public testing::TestWithParam<TranslationCase> {};

// Translates each OLE DB string with FreeTDS as the only driver and compares the full ODBC string
// it yields.
TEST_P(Translation, CarriesEveryKeyTheProgramUses) {
    const OdbcTarget t =
        translateConnectionString(QString::fromUtf8(GetParam().oledb), onlyFreeTds);
    EXPECT_EQ(t.connectionString().toStdString(), GetParam().odbc);
}

// Each instance is named by its case, e.g.
// ConnectionString/Translation.CarriesEveryKeyTheProgramUses/as_the_program_writes_it.
INSTANTIATE_TEST_SUITE_P(ConnectionString, Translation, testing::ValuesIn(translationCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Encrypt takes the values SQL Server's drivers take, in any case; anything else is refused
// before connecting, since a typo read as "no" would send every script in clear.
struct EncryptCase {
    const char* name;
    const char* setting;
    // Compared with only the text after "PWD={p};", so both expectations start at the keys that
    // follow the password.
    const char* freeTds;   // what FreeTDS is sent, or the error
    const char* microsoft; // what ODBC Driver 18 is sent, or the error
};

class EncryptValues : public testing::TestWithParam<EncryptCase> {};

// Each setting goes through both FreeTDS alone and Driver 18 alone. If translation throws, the
// runtime_error text is compared instead, so one expectation field holds either an output or an
// error.
TEST_P(EncryptValues, AreReadAsTheDriversReadThem) {
    const EncryptCase& c = GetParam();
    const QString oledb = prefix + QStringLiteral("User ID=sa;Password=p;Data Source=h;") +
                          QString::fromUtf8(c.setting);
    for (const auto& [drivers, expected] :
         {std::pair{onlyFreeTds, c.freeTds},
          std::pair{QStringList{u"ODBC Driver 18 for SQL Server"_s}, c.microsoft}}) {
        std::string got;
        try {
            const QString s = translateConnectionString(oledb, drivers).connectionString();
            // indexOf finds "PWD={p};", and adding its eight characters skips past it. Only the
            // keys the encryption settings add remain, e.g. "Encrypt=yes;" for Driver 18.
            got = s.mid(s.indexOf(u"PWD={p};"_s) + 8).toStdString();
        } catch (const std::runtime_error& e) {
            got = e.what();
        }
        // The streamed driver name tells which of the two drivers gave the wrong result.
        EXPECT_EQ(got, expected) << drivers.first().toStdString();
    }
}

// yes, TRUE and Mandatory become Encryption=require for FreeTDS and Encrypt=yes for Driver 18.
// optional and False add nothing for FreeTDS and Encrypt=no for Driver 18. strict works only with
// Driver 18. "on", a typo and a non-boolean trust value are refused with the same text for both
// drivers.
const EncryptCase encryptCases[] = {
    {"Yes", "Encrypt=yes", "TDS_Version=7.4;ClientCharset=UTF-8;Encryption=require;",
     "Encrypt=yes;"},
    {"TrueInCapitals", "Encrypt=TRUE", "TDS_Version=7.4;ClientCharset=UTF-8;Encryption=require;",
     "Encrypt=yes;"},
    {"Mandatory", "Use Encryption for Data=Mandatory",
     "TDS_Version=7.4;ClientCharset=UTF-8;Encryption=require;", "Encrypt=yes;"},
    {"Optional", "Encrypt=optional", "TDS_Version=7.4;ClientCharset=UTF-8;", "Encrypt=no;"},
    {"False", "Encrypt=False", "TDS_Version=7.4;ClientCharset=UTF-8;", "Encrypt=no;"},
    {"Strict", "Encrypt=strict",
     "Encrypt=strict needs Microsoft's ODBC Driver 18 for SQL Server: the FreeTDS driver cannot "
     "do strict encryption",
     "Encrypt=strict;"},
    {"OnIsRefused", "Encrypt=on",
     "Encrypt=on: the value must be yes, no, true, false, mandatory, optional or strict",
     "Encrypt=on: the value must be yes, no, true, false, mandatory, optional or strict"},
    {"ATypoIsRefused", "Encrypt=yse",
     "Encrypt=yse: the value must be yes, no, true, false, mandatory, optional or strict",
     "Encrypt=yse: the value must be yes, no, true, false, mandatory, optional or strict"},
    {"TrustTakesYesOrNo", "Encrypt=yes;Trust Server Certificate=maybe",
     "Trust Server Certificate=maybe: the value must be yes, no, true or false",
     "Trust Server Certificate=maybe: the value must be yes, no, true or false"},
    {"TrustedCertificate", "Encrypt=yes;TrustServerCertificate=True",
     "TDS_Version=7.4;ClientCharset=UTF-8;Encryption=require;",
     "Encrypt=yes;TrustServerCertificate=yes;"},
    {"HostNameInCertificate", "Encrypt=yes;HostNameInCertificate=db.example",
     "Host Name In Certificate needs Microsoft's ODBC driver for SQL Server: the FreeTDS driver "
     "checks the certificate against the server's name",
     "Encrypt=yes;HostNameInCertificate={db.example};"},
};

INSTANTIATE_TEST_SUITE_P(ConnectionString, EncryptValues, testing::ValuesIn(encryptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The data source each driver connects through, by the encryption asked for: FreeTDS checks a
// certificate only through a freetds.conf section (in the same private file) that names a CA
// file; Microsoft's drivers take their own keywords.
struct DataSourceCase {
    const char* name;
    const char* setting;
    bool firstAttempt;     // the attempt with encryption of a string without an Encrypt key
    const char* caFile;    // KUZ_CA_FILE's value; "" for the system's authorities
    const char* freeTds;   // the section after its Driver line, or the error
    const char* microsoft; // the same for ODBC Driver 18
};

class DataSources : public testing::TestWithParam<DataSourceCase> {};

// Translates for one driver at a time and, for firstAttempt, takes withEncryption(). It sets
// caFile and keeps the section text after the "[DS]" and "Driver = " lines. On a runtime_error it
// keeps the error text instead, as in EncryptValues.
TEST_P(DataSources, SayWhatEachDriverChecks) {
    const DataSourceCase& c = GetParam();
    const QString oledb = prefix + QStringLiteral("User ID=sa;Password=p;Data Source=h;") +
                          QString::fromUtf8(c.setting);
    for (const auto& [driver, expected] :
         {std::pair{u"FreeTDS"_s, c.freeTds},
          std::pair{u"ODBC Driver 18 for SQL Server"_s, c.microsoft}}) {
        std::string got;
        try {
            OdbcTarget t = translateConnectionString(oledb, {driver});
            if (c.firstAttempt)
                t = t.withEncryption();
            t.caFile = QString::fromUtf8(c.caFile);
            const QString head = u"[DS]\nDriver = "_s + driver + u'\n';
            const QString section = t.dataSourceSection(u"DS"_s);
            // If the head differs, mid() would cut the wrong text, so the whole section is
            // reported instead.
            EXPECT_TRUE(section.startsWith(head)) << section.toStdString();
            got = section.mid(head.size()).toStdString();
        } catch (const std::runtime_error& e) {
            got = e.what();
        }
        EXPECT_EQ(got, expected) << driver.toStdString();
    }
}

// A string without Encrypt first encrypts without checking the certificate, then falls back to the
// driver's default. For FreeTDS, Encrypt=yes moves the host into a second section, DS-server,
// named by Servername. There ca file is "system" when caFile is empty, and db\KUZ,1500 splits into
// host, port and instance. Trusting the certificate drops the check. A CA file with a line break
// is refused for both drivers.
const DataSourceCase dataSourceCases[] = {
    {"DefaultFirstEncryptsWithoutACheck", "", true, "",
     "Server = h\nTDS_Version = 7.4\nClientCharset = UTF-8\nEncryption = require\n",
     "Server = h\nEncrypt = yes\nTrustServerCertificate = yes\n"},
    {"DefaultThenAsTheDriverDoes", "", false, "",
     "Server = h\nTDS_Version = 7.4\nClientCharset = UTF-8\n", "Server = h\nEncrypt = no\n"},
    {"YesChecksAgainstTheSystemsAuthorities", "Encrypt=yes", false, "",
     "Servername = DS-server\nTDS_Version = 7.4\nClientCharset = UTF-8\n\n[DS-server]\nhost = h\n"
     "encryption = require\nca file = system\ncheck certificate hostname = yes\n",
     "Server = h\nEncrypt = yes\n"},
    {"YesWithAnInstancePortAndCaFile", "Data Source=db\\KUZ,1500;Encrypt=Mandatory", false,
     "/etc/kuz/ca.pem",
     "Servername = DS-server\nTDS_Version = 7.4\nClientCharset = UTF-8\n\n[DS-server]\nhost = db\n"
     "port = 1500\ninstance = KUZ\nencryption = require\nca file = /etc/kuz/ca.pem\n"
     "check certificate hostname = yes\n",
     "Server = db\\KUZ,1500\nEncrypt = yes\n"},
    {"TrustedYesEncryptsWithoutACheck", "Encrypt=yes;Trust Server Certificate=yes", false, "",
     "Server = h\nTDS_Version = 7.4\nClientCharset = UTF-8\nEncryption = require\n",
     "Server = h\nEncrypt = yes\nTrustServerCertificate = yes\n"},
    {"NoLeavesItToTheDriver", "Encrypt=no;TrustServerCertificate=yes", false, "",
     "Server = h\nTDS_Version = 7.4\nClientCharset = UTF-8\n",
     "Server = h\nEncrypt = no\nTrustServerCertificate = yes\n"},
    {"HostNameInCertificate", "Encrypt=yes;Host Name In Certificate=db.example", false, "",
     "Host Name In Certificate needs Microsoft's ODBC driver for SQL Server: the FreeTDS driver "
     "checks the certificate against the server's name",
     "Server = h\nEncrypt = yes\nHostNameInCertificate = db.example\n"},
    {"StrictAlwaysChecks", "Encrypt=strict;TrustServerCertificate=yes", false, "",
     "Encrypt=strict needs Microsoft's ODBC Driver 18 for SQL Server: the FreeTDS driver cannot "
     "do strict encryption",
     "Server = h\nEncrypt = strict\n"},
    {"ACaFileOfTwoLinesIsRefused", "Encrypt=yes", false, "/a\n/b",
     "The CA file \"/a\n/b\" holds a line break or blanks at its ends",
     "The CA file \"/a\n/b\" holds a line break or blanks at its ends"},
};

INSTANTIATE_TEST_SUITE_P(ConnectionString, DataSources, testing::ValuesIn(dataSourceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With FreeTDS and Drivers 17 and 18 installed, 18 is chosen. The password p}w becomes {p}}w}, its
// closing brace doubled inside the braces. The spaced keys Use Encryption for Data and Trust
// Server Certificate map to Encrypt=yes and TrustServerCertificate=yes.
TEST(ConnectionString, TheProviderChoosesTheBestInstalledDriver) {
    const QString s = prefix + QStringLiteral("User ID=sa;Password=p}w;Data Source=h,1433;"
                                              "Use Encryption for Data=True;"
                                              "Trust Server Certificate=True");
    const OdbcTarget ms = translateConnectionString(
        s, {QStringLiteral("FreeTDS"), QStringLiteral("ODBC Driver 17 for SQL Server"),
            QStringLiteral("ODBC Driver 18 for SQL Server")});
    EXPECT_EQ(ms.driver, QStringLiteral("ODBC Driver 18 for SQL Server"));
    EXPECT_EQ(ms.connectionString().toStdString(),
              "DRIVER={ODBC Driver 18 for SQL Server};SERVER={h,1433};UID={sa};PWD={p}}w};"
              "Encrypt=yes;TrustServerCertificate=yes;");
    // The data source a connection goes through holds neither the user nor the password.
    EXPECT_EQ(ms.dataSourceSection(u"DS"_s).toStdString(),
              "[DS]\nDriver = ODBC Driver 18 for SQL Server\nServer = h,1433\nEncrypt = yes\n"
              "TrustServerCertificate = yes\n");
    // The same string for FreeTDS: the port gets a line of its own, and trusting the certificate
    // leaves plain Encryption = require with no second section.
    const OdbcTarget tds = translateConnectionString(s, onlyFreeTds);
    EXPECT_EQ(tds.dataSourceSection(u"DS"_s).toStdString(),
              "[DS]\nDriver = FreeTDS\nServer = h\nPort = 1433\nTDS_Version = 7.4\n"
              "ClientCharset = UTF-8\nEncryption = require\n");
    // Strict encryption with Driver 18 is written into the section as Encrypt = strict.
    EXPECT_EQ(translateConnectionString(prefix + u"Data Source=h;Encrypt=strict"_s,
                                        {QStringLiteral("ODBC Driver 18 for SQL Server")})
                  .dataSourceSection(u"DS"_s)
                  .toStdString(),
              "[DS]\nDriver = ODBC Driver 18 for SQL Server\nServer = h\nEncrypt = strict\n");
    // Without encryption, an instance name stays in FreeTDS's Server line as given, with no second
    // section.
    EXPECT_EQ(translateConnectionString(prefix + u"Data Source=h\\SQLEXPRESS"_s, onlyFreeTds)
                  .dataSourceSection(u"DS"_s)
                  .toStdString(),
              "[DS]\nDriver = FreeTDS\nServer = h\\SQLEXPRESS\nTDS_Version = 7.4\n"
              "ClientCharset = UTF-8\n");

    // An empty driver list, a non-SQL Server provider and a string without a Provider key each
    // throw.
    EXPECT_THROW(translateConnectionString(s, {}), std::runtime_error);
    EXPECT_THROW(translateConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;"
                                                          "Data Source=x"),
                                           onlyFreeTds),
                 std::runtime_error);
    EXPECT_THROW(translateConnectionString(QStringLiteral("User ID=sa;Data Source=x"), onlyFreeTds),
                 std::runtime_error);
}

// connectTimeout is empty when the string has no Connect Timeout, holds 15 when it says 15, and a
// value that is not a number throws.
TEST(ConnectionString, ConnectTimeoutOverridesTheConnectionsOwn) {
    EXPECT_FALSE(translateConnectionString(prefix + QStringLiteral("Data Source=h"), onlyFreeTds)
                     .connectTimeout);
    EXPECT_EQ(translateConnectionString(prefix + QStringLiteral("Connect Timeout=15;Data Source=h"),
                                        onlyFreeTds)
                  .connectTimeout,
              15);
    EXPECT_THROW(
        translateConnectionString(prefix + QStringLiteral("Connect Timeout=soon"), onlyFreeTds),
        std::runtime_error);
}

TEST(ConnectionString, QuotedValuesReachTheServerAsTyped) {
    // The password holds ";", "=", both quotes and a trailing blank; the server accepts only kuz
    // with exactly this password.
    const std::string password = "p;w=d\"x' ";
    kuz::test::StandinServer server({"--login", "kuz:" + password});
    const QString typed = QString::fromStdString(password);
    // A value that needs no quoting is returned unchanged.
    EXPECT_EQ(quoteOleDbValue(QStringLiteral("plain")), QStringLiteral("plain"));
    const QString oledb = prefix + QStringLiteral("User ID=kuz;Password=") +
                          quoteOleDbValue(typed) + QStringLiteral(";Data Source=") +
                          QString::fromStdString(server.address());
    const OdbcTarget t = translateConnectionString(oledb, onlyFreeTds);
    // Quoting and translation must give back the exact typed password, trailing blank included.
    EXPECT_EQ(t.password, typed);
    // Logs in with the translated ODBC string directly; landing in master shows the login was
    // accepted.
    kuz::test::RawConnection c(t.connectionString().toStdString());
    EXPECT_EQ(c.currentCatalog(), "master");
}
