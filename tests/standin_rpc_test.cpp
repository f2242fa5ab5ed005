// The stand-in's reading of remote procedure calls, from bytes as a driver sends them.
#include "Rpc.h"
#include "SqlError.h"
#include "Tds.h"

#include <gtest/gtest.h>

using namespace standin;

namespace {

// Builds a request's bytes, little-endian as TDS writes them.
struct Bytes {
    std::string data;
    Bytes& u8(unsigned v) {
        data += static_cast<char>(v & 0xFF);
        return *this;
    }
    // Both helpers write the low part first, so u16(0x1234) appends 0x34 then 0x12, and u32 and
    // u64 build on that the same way.
    Bytes& u16(unsigned v) { return u8(v).u8(v >> 8); }
    Bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& u64(std::uint64_t v) { return u32(static_cast<std::uint32_t>(v)).u32(v >> 32); }
    // Each character becomes one two-byte unit with a zero high byte, so only ASCII text comes out
    // as the matching UTF-16LE.
    Bytes& ucs2(const std::string& ascii) {
        for (char c : ascii)
            u16(static_cast<unsigned char>(c));
        return *this;
    }
    // A one-byte count of characters, the name, then one zero byte; an empty name makes a
    // parameter that is passed by position.
    Bytes& name(const std::string& n) { return u8(static_cast<unsigned>(n.size())).ucs2(n).u8(0); }
    Bytes& collation() { return u32(0x0904D01F).u8(0); }
};

// sp_executesql by its number, with ALL_HEADERS, the statement as NVARCHAR(MAX) in two chunks
// and the declarations as NVARCHAR(4000).
Bytes callHeader(const std::string& statement, const std::string& declarations) {
    Bytes b;
    // ALL_HEADERS totals 22 bytes: its own four-byte length plus one 18-byte header of four bytes
    // of length, two of type, an eight-byte descriptor and a four-byte count.
    b.u32(22).u32(18).u16(2).u64(0).u32(1);
    // The procedure goes by number, 0xFFFF then 10, which the tests expect to read as
    // sp_executesql, followed by a zero 16-bit word.
    b.u16(0xFFFF).u16(10).u16(0);
    // The statement must have at least five characters, or substr(5) throws std::out_of_range; for
    // the first test the first chunk is "UPDAT", ten bytes.
    const std::string first = statement.substr(0, 5), rest = statement.substr(5);
    b.name("").u8(0xE7).u16(0xFFFF).collation();
    // The value goes as a 64-bit total in bytes, then chunks that each carry a 32-bit byte count,
    // ended by a chunk of length zero.
    b.u64(statement.size() * 2).u32(static_cast<std::uint32_t>(first.size() * 2)).ucs2(first);
    b.u32(static_cast<std::uint32_t>(rest.size() * 2)).ucs2(rest).u32(0);
    // 8000 bytes is the maximum of NVARCHAR(4000) at two bytes a character, and the declarations
    // follow with a 16-bit byte count.
    b.name("").u8(0xE7).u16(8000).collation();
    b.u16(static_cast<unsigned>(declarations.size() * 2)).ucs2(declarations);
    return b;
}

TEST(StandinRpc, ReadsEveryKindOfParameterByNameOrByPosition) {
    Bytes b = callHeader("UPDATE T SET A = @a, B = @b WHERE C = @c AND D = @d",
                         "@a int,@b decimal(10,2),@c datetime2(3),@d nvarchar(10),@e float,"
                         "@f datetime,@g bit");
    // Both the maximum and the actual length are 4, and 0xFFFFFFF9 is 2^32 - 7, which reads as -7.
    b.name("@a").u8(0x26).u8(4).u8(4).u32(0xFFFFFFF9);              // INTN -7
    // Maximum length 5, precision 10, scale 2, actual length 5, then a sign byte of 0 and a
    // magnitude of 1234, which with scale 2 is the -12.34 expected below.
    b.name("@b").u8(0x6C).u8(5).u8(10).u8(2).u8(5).u8(0).u32(1234); // NUMERICN -12.34
    // DATETIME2N(3), passed by position: 02:30:00.500 on 2024-03-31.
    b.name("")
        .u8(0x2A)
        .u8(3)
        .u8(7)
        .u32(9000500)
        .u8(738975 & 0xFF)
        .u8((738975 >> 8) & 0xFF)
        .u8(738975 >> 16);
    b.name("@d").u8(0xE7).u16(20).collation().u16(0xFFFF);      // NVARCHAR NULL
    b.name("@e").u8(0x6D).u8(8).u8(8).u64(0x3FF8000000000000);  // FLTN 1.5
    // The time counts three-hundredths of a second, so 300 * 61 is 61 seconds, and 45380 days give
    // the same date as the DATETIME2 above.
    b.name("@f").u8(0x6F).u8(8).u8(8).u32(45380).u32(300 * 61); // DATETIMN 00:01:01
    b.name("@g").u8(0x68).u8(1).u8(1).u8(1);                    // BITN 1

    const RpcRequest request = parseRpcRequest(b.data);
    EXPECT_EQ(request.procedure, "sp_executesql");
    const ParameterizedBatch batch = executeSqlCall(request);
    EXPECT_EQ(batch.statement, "UPDATE T SET A = @a, B = @b WHERE C = @c AND D = @d");
    // Names come back upper-cased, the positional third value takes the third declared name @c, a
    // NULL is std::monostate, and decimals and dates are text.
    const std::map<std::string, Value> expected = {
        {"@A", std::int64_t{-7}},
        {"@B", std::string("-12.34")},
        {"@C", std::string("2024-03-31 02:30:00.500")},
        {"@D", std::monostate{}},
        {"@E", 1.5},
        {"@F", std::string("2024-03-31 00:01:01")},
        {"@G", std::int64_t{1}},
    };
    EXPECT_EQ(batch.values, expected);
    // The declared types go with the values, so that "SELECT @f" answers with a datetime.
    ASSERT_EQ(batch.types.count("@F"), 1u);
    EXPECT_EQ(batch.types.at("@F").type, SqlType::DateTime);
    ASSERT_EQ(batch.types.count("@B"), 1u);
    EXPECT_EQ(batch.types.at("@B").type, SqlType::Decimal);
    EXPECT_EQ(batch.types.at("@B").precision, 10);
    EXPECT_EQ(batch.types.at("@B").scale, 2);
    EXPECT_EQ(batch.types.at("@D").maxLength, 10);
}

TEST(StandinRpc, CutsAValueToItsDeclaredLengthAsSqlServerDoes) {
    // A driver that declares nvarchar(4000) for a longer text loses the rest on SQL Server;
    // the stand-in loses it too, so that a test sees the loss.
    Bytes b = callHeader("SELECT @a, @b, @c, @d", "@a nvarchar(3),@b varbinary(2),@c nvarchar(max),"
                                                  "@d nvarchar(4)");
    b.name("@a").u8(0xE7).u16(12).collation().u16(12).ucs2("abcdef");
    // A binary value has no collation: a maximum of 3 bytes and then 3 bytes, of which
    // varbinary(2) keeps two.
    b.name("@b").u8(0xA5).u16(3).u16(3).u8(1).u8(2).u8(3);
    b.name("@c").u8(0xE7).u16(0xFFFF).collation().u64(12).u32(12).ucs2("abcdef").u32(0);
    // A character outside the first plane takes two of the four: it is not split.
    b.name("@d").u8(0xE7).u16(10).collation().u16(10).ucs2("abc").u16(0xD83D).u16(0xDE00);
    const ParameterizedBatch batch = executeSqlCall(parseRpcRequest(b.data));
    const std::map<std::string, Value> expected = {
        {"@A", std::string("abc")},
        {"@B", Blob{std::string("\x01\x02")}},
        {"@C", std::string("abcdef")},
        {"@D", std::string("abc")},
    };
    EXPECT_EQ(batch.values, expected);
}

TEST(StandinRpc, RefusesWhatItCannotRead) {
    Bytes truncated = callHeader("SELECT @a AS X", "@a int");
    // A value that ends early is a ProtocolError, while a type it cannot read is a SqlError.
    truncated.name("@a").u8(0x26).u8(4).u8(4).u8(1); // two of four bytes missing
    EXPECT_THROW(parseRpcRequest(truncated.data), ProtocolError);

    Bytes unknownType = callHeader("SELECT @a AS X", "@a sql_variant");
    unknownType.name("@a").u8(0x62).u32(8000);
    EXPECT_THROW(parseRpcRequest(unknownType.data), SqlError);

    Bytes noStatement;
    // A call with no parameters parses, and only executeSqlCall refuses it for lacking a
    // statement.
    noStatement.u32(22).u32(18).u16(2).u64(0).u32(1).u16(0xFFFF).u16(10).u16(0);
    EXPECT_THROW(executeSqlCall(parseRpcRequest(noStatement.data)), SqlError);
}

} // namespace

namespace {

struct TransactionRequestCase {
    const char* name;
    Bytes request; // after ALL_HEADERS
    const char* statements;
};

// B_VARCHAR: a count of UTF-16 units, then the units.
Bytes bVarchar(Bytes b, const std::string& ascii) {
    // It takes Bytes by value so that calls can nest around the temporaries the cases build; the
    // count is one byte, so names of up to 255 units fit.
    b.u8(static_cast<unsigned>(ascii.size())).ucs2(ascii);
    return b;
}

Bytes transactionRequest(unsigned type) {
    Bytes b;
    // The same 22-byte ALL_HEADERS as callHeader, with a descriptor of 7, and then the request
    // type: 5 begins, 7 commits, 8 rolls back and 9 saves, as the cases below show.
    b.u32(22).u32(18).u16(2).u64(7).u32(1);
    return b.u16(type);
}

// Lets gtest print a failing case by its statements rather than by its bytes; it is found by
// argument-dependent lookup because it shares the case's namespace.
std::ostream& operator<<(std::ostream& out, const TransactionRequestCase& c) {
    return out << c.statements;
}

class TransactionRequests : public testing::TestWithParam<TransactionRequestCase> {};

TEST_P(TransactionRequests, AreTheStatementsThatDoTheSame) {
    EXPECT_EQ(transactionManagerStatements(GetParam().request.data), GetParam().statements);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, TransactionRequests,
    testing::Values(
        TransactionRequestCase{"Begin", bVarchar(transactionRequest(5).u8(0), ""), "BEGIN TRAN"},
        TransactionRequestCase{"BeginNamed", bVarchar(transactionRequest(5).u8(2), "t]x"),
                               "BEGIN TRAN [t]]x]"},
        TransactionRequestCase{"Commit", bVarchar(transactionRequest(7), "").u8(0), "COMMIT TRAN"},
        TransactionRequestCase{"CommitAndBeginTheNext",
                               bVarchar(bVarchar(transactionRequest(7), "").u8(1).u8(0), "n"),
                               "COMMIT TRAN\nBEGIN TRAN [n]"},
        TransactionRequestCase{"RollbackAndBeginTheNext",
                               bVarchar(bVarchar(transactionRequest(8), "").u8(1).u8(0), ""),
                               "ROLLBACK TRAN\nBEGIN TRAN"},
        TransactionRequestCase{"RollbackToASavepoint", bVarchar(transactionRequest(8), "s").u8(0),
                               "ROLLBACK TRAN [s]"},
        TransactionRequestCase{"Save", bVarchar(transactionRequest(9), "s"), "SAVE TRAN [s]"}),
    [](const testing::TestParamInfo<TransactionRequestCase>& info) { return info.param.name; });

TEST(TransactionRequests, DistributedOnesAreRefusedAndTruncatedOnesEndTheConnection) {
    EXPECT_THROW(transactionManagerStatements(transactionRequest(1).data), SqlError);
    // A save request without its name is cut short, which is a ProtocolError rather than a
    // SqlError.
    EXPECT_THROW(transactionManagerStatements(transactionRequest(9).data), ProtocolError);
}

} // namespace
