#include "Rpc.h"

#include "SqlError.h"
#include "Tds.h"
#include "Text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace standin {
namespace {

// Reads the little-endian fields of a request, refusing to run past its end.
class Reader {
public:
    explicit Reader(std::string_view data) : data_(data) {}

    bool atEnd() const { return at_ >= data_.size(); }
    std::uint8_t peek() const {
        need(1);
        return static_cast<std::uint8_t>(data_[at_]);
    }
    std::uint64_t number(size_t bytes) {
        need(bytes);
        std::uint64_t v = 0;
        for (size_t i = 0; i < bytes; ++i)
            v |= static_cast<std::uint64_t>(static_cast<unsigned char>(data_[at_ + i])) << (8 * i);
        at_ += bytes;
        return v;
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(number(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(number(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
    std::string_view bytes(size_t n) {
        need(n);
        std::string_view s = data_.substr(at_, n);
        at_ += n;
        return s;
    }
    void skip(size_t n) { bytes(n); }

private:
    void need(size_t n) const {
        if (data_.size() - at_ < n || at_ > data_.size())
            throw ProtocolError("truncated remote procedure call");
    }

    std::string_view data_;
    size_t at_ = 0;
};

// Type numbers of TYPE_INFO (MS-TDS 2.2.5.4).
enum : std::uint8_t {
    Null = 0x1F,
    Int1 = 0x30,
    Bit = 0x32,
    Int2 = 0x34,
    Int4 = 0x38,
    DateTim4 = 0x3A,
    Flt4 = 0x3B,
    Money = 0x3C,
    DateTime = 0x3D,
    Flt8 = 0x3E,
    Money4 = 0x7A,
    Int8 = 0x7F,
    IntN = 0x26,
    BitN = 0x68,
    Decimal = 0x37,
    Numeric = 0x3F,
    DecimalN = 0x6A,
    NumericN = 0x6C,
    FltN = 0x6D,
    MoneyN = 0x6E,
    DateTimeN = 0x6F,
    DateN = 0x28,
    TimeN = 0x29,
    DateTime2N = 0x2A,
    BigVarBinary = 0xA5,
    BigVarChar = 0xA7,
    BigBinary = 0xAD,
    BigChar = 0xAF,
    NVarChar = 0xE7,
    NChar = 0xEF,
    Text = 0x23,
    NText = 0x63,
    Image = 0x22,
};

std::int64_t signExtend(std::uint64_t v, size_t bytes) {
    if (bytes == 8)
        return static_cast<std::int64_t>(v);
    const std::uint64_t sign = std::uint64_t{1} << (8 * bytes - 1);
    return static_cast<std::int64_t>((v ^ sign) - sign);
}

void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    // Days since 1970-01-01 to a proleptic Gregorian date.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + static_cast<std::uint64_t>(era) * 400 + (m <= 2));
}

// The text the stand-in stores for a date: whole seconds without a fraction, as the sample
// data and literal dates are written, so that a bound date compares equal to a stored one.
std::string dateText(std::int64_t daysSince1970, std::int64_t millisecondOfDay) {
    int y = 0, m = 0, d = 0;
    civilFromDays(daysSince1970, y, m, d);
    char text[40];
    const auto ms = static_cast<int>(millisecondOfDay % 1000);
    const auto s = static_cast<int>(millisecondOfDay / 1000);
    if (ms == 0)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, s / 3600,
                      s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, m, d, s / 3600,
                      s / 60 % 60, s % 60, ms);
    return text;
}

constexpr std::int64_t days1900to1970 = 25567, days0001to1970 = 719162;

// A decimal's sign byte and magnitude as its digits. They stay text, so that SQLite turns them
// into a number with the same conversion as a literal in a statement: a decimal read from a
// row and sent back compares equal to what is stored.
std::string decimalValue(std::string_view data, int scale) {
    if (data.empty())
        throw ProtocolError("empty decimal");
    UInt128 magnitude = 0;
    for (size_t i = data.size(); i-- > 1;)
        magnitude = (magnitude << 8) | static_cast<unsigned char>(data[i]);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    while (static_cast<int>(digits.size()) <= scale)
        digits.insert(digits.begin(), '0');
    if (scale > 0)
        digits.insert(digits.end() - scale, '.');
    if (data[0] == 0)
        digits.insert(digits.begin(), '-');
    return digits;
}

struct TypeInfo {
    std::uint8_t type = 0;
    std::uint32_t maxLength = 0;
    int scale = 0;
};

TypeInfo readTypeInfo(Reader& in) {
    TypeInfo t;
    t.type = in.u8();
    switch (t.type) {
    case Null:
    case Int1:
    case Bit:
    case Int2:
    case Int4:
    case DateTim4:
    case Flt4:
    case Money:
    case DateTime:
    case Flt8:
    case Money4:
    case Int8:
    case DateN:
        break;
    case IntN:
    case BitN:
    case FltN:
    case MoneyN:
    case DateTimeN:
        t.maxLength = in.u8();
        break;
    case Decimal:
    case Numeric:
    case DecimalN:
    case NumericN:
        t.maxLength = in.u8();
        in.u8(); // precision
        t.scale = in.u8();
        break;
    case TimeN:
    case DateTime2N:
        t.scale = in.u8();
        break;
    case BigVarChar:
    case BigChar:
    case NVarChar:
    case NChar:
        t.maxLength = in.u16();
        in.skip(5); // collation
        break;
    case BigVarBinary:
    case BigBinary:
        t.maxLength = in.u16();
        break;
    case Text:
    case NText:
        t.maxLength = in.u32();
        in.skip(5);
        break;
    case Image:
        t.maxLength = in.u32();
        break;
    default:
        throw SqlError(8016, "The stand-in server does not take parameters of TDS type " +
                                 std::to_string(t.type) + ".");
    }
    return t;
}

Value characters(const TypeInfo& t, std::string_view bytes) {
    if (t.type == NVarChar || t.type == NChar || t.type == NText)
        return utf16leToUtf8(bytes);
    if (t.type == BigVarBinary || t.type == BigBinary || t.type == Image)
        return Blob{std::string(bytes)};
    return std::string(bytes);
}

Value readValue(Reader& in, const TypeInfo& t) {
    // Fixed-length types carry no length; the others say how many bytes follow.
    switch (t.type) {
    case Null:
        return std::monostate{};
    case Int1:
        return static_cast<std::int64_t>(in.u8());
    case Bit:
        return static_cast<std::int64_t>(in.u8() != 0);
    case Int2:
        return signExtend(in.number(2), 2);
    case Int4:
        return signExtend(in.number(4), 4);
    case Int8:
        return signExtend(in.number(8), 8);
    case Flt4: {
        const std::uint32_t bits = in.u32();
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        return static_cast<double>(f);
    }
    case Flt8: {
        const std::uint64_t bits = in.number(8);
        double f = 0;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    case Money4:
        return static_cast<double>(signExtend(in.number(4), 4)) / 10000.0;
    case Money: {
        const std::uint64_t high = in.u32(), low = in.u32();
        return static_cast<double>(static_cast<std::int64_t>(high << 32 | low)) / 10000.0;
    }
    case DateTim4: {
        const std::uint16_t days = in.u16(), minutes = in.u16();
        return dateText(days + -days1900to1970, std::int64_t{minutes} * 60000);
    }
    case DateTime: {
        const auto days = signExtend(in.u32(), 4);
        const std::uint32_t ticks = in.u32();
        return dateText(days - days1900to1970, (std::int64_t{ticks} * 10 + 1) / 3);
    }
    case Text:
    case NText:
    case Image: {
        const std::uint32_t length = in.u32();
        if (length == 0xFFFFFFFF)
            return std::monostate{};
        return characters(t, in.bytes(length));
    }
    default:
        break;
    }

    if (t.type == BigVarChar || t.type == BigChar || t.type == NVarChar || t.type == NChar ||
        t.type == BigVarBinary || t.type == BigBinary) {
        if (t.maxLength != 0xFFFF) {
            const std::uint16_t length = in.u16();
            if (length == 0xFFFF)
                return std::monostate{};
            return characters(t, in.bytes(length));
        }
        // A (MAX) type: its value comes in chunks (PLP).
        const std::uint64_t total = in.number(8);
        if (total == ~std::uint64_t{0})
            return std::monostate{};
        std::string bytes;
        for (std::uint32_t chunk = in.u32(); chunk != 0; chunk = in.u32())
            bytes.append(in.bytes(chunk));
        return characters(t, bytes);
    }

    const std::uint8_t length = in.u8();
    if (length == 0)
        return std::monostate{};
    const std::string_view data = in.bytes(length);
    Reader v(data);
    switch (t.type) {
    case IntN:
        return signExtend(v.number(length), length);
    case BitN:
        return static_cast<std::int64_t>(v.u8() != 0);
    case FltN: {
        Reader again(data);
        return length == 4 ? readValue(again, TypeInfo{Flt4, 0, 0})
                           : readValue(again, TypeInfo{Flt8, 0, 0});
    }
    case MoneyN:
    case DateTimeN: {
        Reader again(data);
        const std::uint8_t fixed =
            t.type == MoneyN ? (length == 4 ? Money4 : Money) : (length == 4 ? DateTim4 : DateTime);
        return readValue(again, TypeInfo{fixed, 0, 0});
    }
    case Decimal:
    case Numeric:
    case DecimalN:
    case NumericN:
        return decimalValue(data, t.scale);
    case DateN:
        return dateText(static_cast<std::int64_t>(v.number(3)) - days0001to1970, 0).substr(0, 10);
    case TimeN:
    case DateTime2N: {
        // The time as units of 10^-scale seconds, in 3 to 5 bytes by the scale.
        const size_t timeBytes = t.scale <= 2 ? 3 : t.scale <= 4 ? 4 : 5;
        const std::uint64_t raw = v.number(timeBytes);
        std::uint64_t units = raw, ticks = raw; // ticks: 100 ns
        for (int s = t.scale; s < 3; ++s)
            units *= 10;
        for (int s = t.scale; s > 3; --s)
            units /= 10;
        for (int s = t.scale; s < 7; ++s)
            ticks *= 10;
        const auto ms = static_cast<std::int64_t>(units);
        std::string text =
            t.type == TimeN ? dateText(0, ms).substr(11)
                            : dateText(static_cast<std::int64_t>(v.number(3)) - days0001to1970, ms);
        // Digits past the millisecond are written out, all seven, as a datetime2(7) value
        // holding them is stored, so that a row found by it compares equal.
        if (ticks % 10000 != 0) {
            char digits[16];
            std::snprintf(digits, sizeof digits, ".%07llu",
                          static_cast<unsigned long long>(ticks % 10000000));
            text = text.substr(0, text.size() - (ms % 1000 != 0 ? 4 : 0)) + digits;
        }
        return text;
    }
    default:
        break;
    }
    throw SqlError(8016, "The stand-in server does not take parameters of TDS type " +
                             std::to_string(t.type) + ".");
}

// sp_executesql's declarations, "@P1 BIGINT,@P2 DECIMAL(38,9)": the name (the first word) and
// the type of each, split at the commas outside parentheses.
std::vector<std::pair<std::string, std::string>> declarations(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    int depth = 0;
    bool expectName = true;
    std::string word, type;
    for (char c : text + ",") {
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        if (c == ',' && depth == 0) {
            out.emplace_back(word, type);
            word.clear();
            type.clear();
            expectName = true;
        } else if (expectName && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            expectName = word.empty();
        } else if (expectName) {
            word += c;
        } else if (c != ' ' || !type.empty()) {
            type += c;
        }
    }
    return out;
}

// A parameter's value as its declared type holds it. SQL Server converts an argument to the
// parameter's declared type without a word, as an assignment to a variable: a text or binary
// value longer than the declaration is cut to it (a driver that declares nvarchar(4000) for
// a longer text loses the rest there), never inside a character.
Value declaredValue(Value v, const ColumnType& type) {
    if (type.maxLength < 0)
        return v;
    const auto limit = static_cast<size_t>(type.maxLength);
    if (auto* blob = std::get_if<Blob>(&v); blob && type.type == SqlType::VarBinary) {
        blob->bytes.resize(std::min(blob->bytes.size(), limit));
    } else if (auto* text = std::get_if<std::string>(&v);
               text && (type.type == SqlType::NVarChar || type.type == SqlType::VarChar)) {
        size_t units = 0, i = 0;
        while (i < text->size()) {
            const auto c = static_cast<unsigned char>((*text)[i]);
            const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            const size_t need = length == 4 ? 2 : 1; // UTF-16 units
            if (units + need > limit)
                break;
            units += need;
            i += length;
        }
        text->resize(i);
    }
    return v;
}

} // namespace

RpcRequest parseRpcRequest(std::string_view payload) {
    Reader in(payload);
    // TDS 7.2 and later put the ALL_HEADERS block first.
    const std::uint32_t headers = Reader(payload).u32();
    if (headers >= 4 && headers <= payload.size() && headers < 1024)
        in.skip(headers);
    RpcRequest request;
    const std::uint16_t nameLength = in.u16();
    if (nameLength == 0xFFFF) {
        const std::uint16_t id = in.u16();
        static const char* const wellKnown[] = {"",
                                                "sp_cursor",
                                                "sp_cursoropen",
                                                "sp_cursorprepare",
                                                "sp_cursorexecute",
                                                "sp_cursorprepexec",
                                                "sp_cursorunprepare",
                                                "sp_cursorfetch",
                                                "sp_cursoroption",
                                                "sp_cursorclose",
                                                "sp_executesql",
                                                "sp_prepare",
                                                "sp_execute",
                                                "sp_prepexec",
                                                "sp_prepexecrpc",
                                                "sp_unprepare"};
        request.procedure = id < std::size(wellKnown) ? wellKnown[id] : std::to_string(id);
    } else {
        request.procedure = utf16leToUtf8(in.bytes(size_t{nameLength} * 2));
    }
    in.u16(); // option flags
    // Parameters until the end, or the separator of a second call, which is not read.
    while (!in.atEnd() && in.peek() != 0x80 && in.peek() != 0xFF && in.peek() != 0xFE) {
        RpcParameter p;
        const std::uint8_t nameChars = in.u8();
        p.name = utf16leToUtf8(in.bytes(size_t{nameChars} * 2));
        in.u8(); // status flags: by reference, default value
        const TypeInfo type = readTypeInfo(in);
        p.value = readValue(in, type);
        request.parameters.push_back(std::move(p));
    }
    return request;
}

ParameterizedBatch executeSqlCall(const RpcRequest& request) {
    ParameterizedBatch batch;
    if (request.parameters.empty() ||
        !std::holds_alternative<std::string>(request.parameters[0].value))
        throw SqlError(201, "Procedure or function 'sp_executesql' expects parameter '@stmt', "
                            "which was not supplied.");
    batch.statement = std::get<std::string>(request.parameters[0].value);
    // A value passed by position takes its name from the declarations ("@P1 BIGINT,@P2
    // DECIMAL(38,9)"): the first word of each, split at the commas outside parentheses.
    std::vector<std::pair<std::string, std::string>> declared;
    if (request.parameters.size() > 1)
        if (const auto* text = std::get_if<std::string>(&request.parameters[1].value))
            declared = declarations(*text);
    auto upper = [](std::string name) {
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return name;
    };
    // "SELECT @d" gives the parameter's declared type, a datetime as a datetime.
    for (const auto& [name, type] : declared) {
        ColumnType parsed;
        std::string bare = type.substr(0, type.find(' ')); // without OUTPUT
        if (parseDeclaredType(bare, parsed))
            batch.types[upper(name)] = parsed;
    }
    for (size_t i = 2; i < request.parameters.size(); ++i) {
        std::string name = request.parameters[i].name;
        if (name.empty() && i - 2 < declared.size())
            name = declared[i - 2].first;
        name = upper(name);
        const auto type = batch.types.find(name);
        batch.values[name] = type == batch.types.end()
                                 ? request.parameters[i].value
                                 : declaredValue(request.parameters[i].value, type->second);
    }
    return batch;
}

std::string transactionManagerStatements(std::string_view payload) {
    Reader in(payload);
    const std::uint32_t headers = Reader(payload).u32();
    if (headers >= 4 && headers <= payload.size() && headers < 1024)
        in.skip(headers);
    // A name, B_VARCHAR, bracketed for the statement.
    auto name = [&in] {
        const std::uint8_t chars = in.u8();
        const std::string text = utf16leToUtf8(in.bytes(size_t{chars} * 2));
        std::string quoted = " [";
        for (char c : text)
            quoted += c == ']' ? std::string("]]") : std::string(1, c);
        return text.empty() ? std::string() : quoted + "]";
    };
    // The isolation level is not kept: SQLite has one.
    auto beginNext = [&](std::string statements) {
        if (in.atEnd() || (in.u8() & 1) == 0)
            return statements;
        in.u8();
        return statements + "\nBEGIN TRAN" + name();
    };
    switch (const std::uint16_t request = in.u16()) {
    case 5: // TM_BEGIN_XACT
        in.u8();
        return "BEGIN TRAN" + name();
    case 7: // TM_COMMIT_XACT
        return beginNext("COMMIT TRAN" + name());
    case 8: // TM_ROLLBACK_XACT
        return beginNext("ROLLBACK TRAN" + name());
    case 9: { // TM_SAVE_XACT
        const std::string saved = name();
        if (saved.empty())
            throw SqlError(50000, "A savepoint needs a name.");
        return "SAVE TRAN" + saved;
    }
    default:
        throw SqlError(50000, "The stand-in server takes no distributed transactions "
                              "(transaction-manager request " +
                                  std::to_string(request) + ").");
    }
}

} // namespace standin
