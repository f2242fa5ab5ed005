// The stand-in's conversion of what an INSERT or UPDATE stores into a numeric column, against
// SQL Server's documented rules for converting character data and its conversion errors.
#include "Conversion.h"
#include "SqlError.h"

#include <gtest/gtest.h>

using namespace standin;

namespace {

// A value stored into a column of the declared type, and what the column then holds or the
// error (and, where given, the message) the statement fails with.
struct StoreCase {
    const char* name;
    Value value;
    const char* declared;
    StoredFrom from;
    Value stored;
    // Zero means the store must succeed and its result is compared with stored. Any other number
    // is the SqlError number expected, and stored is then not checked.
    int error = 0;
    // Checked only when set; when null, any message text passes.
    const char* message = nullptr;
};

void PrintTo(const StoreCase& c, std::ostream* os) {
    *os << c.name;
}

class StandinConversion : public testing::TestWithParam<StoreCase> {};

TEST_P(StandinConversion, StoresAsSqlServerConverts) {
    const StoreCase& c = GetParam();
    if (!c.error) {
        // storeInColumn takes the value, the declared type as text, and the kind of source the
        // value came from.
        EXPECT_EQ(storeInColumn(c.value, c.declared, c.from), c.stored);
        return;
    }
    try {
        storeInColumn(c.value, c.declared, c.from);
        ADD_FAILURE() << "stored without an error";
    } catch (const SqlError& e) {
        EXPECT_EQ(e.number, c.error) << e.what();
        if (c.message) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Rounds a double through float, giving the single-precision value that a real column is expected
// to hold.
double real(double d) {
    return static_cast<double>(static_cast<float>(d));
}

using S = std::string;
using I = std::int64_t;
// The source kind shows in error messages: text sources are named varchar or nvarchar, and a
// Number source is named by its numeric type or as an expression.
constexpr StoredFrom text = StoredFrom::VarChar;
constexpr StoredFrom national = StoredFrom::NVarChar;
constexpr StoredFrom number = StoredFrom::Number;

const StoreCase integerCases[] = {
    {"DigitsWithBlanksAround", S(" 12 "), "int", text, I{12}},
    {"ASignThenBlanks", S("+ 7"), "int", text, I{7}},
    {"ABlankTextIsZero", S("  "), "int", text, I{0}},
    {"ADecimalTextIsRefused",
     S("1.5"),
     "int",
     text,
     {},
     245,
     "Conversion failed when converting the varchar value '1.5' to data type int."},
    {"AnExponentIsRefused", S("1e3"), "int", text, {}, 245},
    {"ANationalTextIsNamedSo",
     S("1.5"),
     "int",
     national,
     {},
     245,
     "Conversion failed when converting the nvarchar value '1.5' to data type int."},
    {"AnUnknownTextIsAVarchar",
     S("x"),
     "smallint",
     StoredFrom::Unknown,
     {},
     245,
     "Conversion failed when converting the varchar value 'x' to data type smallint."},
    {"BeyondAnInt",
     S("99999999999"),
     "int",
     text,
     {},
     248,
     "The conversion of the varchar value '99999999999' overflowed an int column."},
    {"BeyondATinyint",
     S("300"),
     "tinyint",
     text,
     {},
     244,
     "The conversion of the varchar value '300' overflowed an INT1 column. Use a larger "
     "integer column."},
    {"BelowASmallint",
     S("-40000"),
     "smallint",
     national,
     {},
     244,
     "The conversion of the nvarchar value '-40000' overflowed an INT2 column. Use a larger "
     "integer column."},
    {"NoBigint", S("x"), "bigint", text, {}, 8114, "Error converting data type varchar to bigint."},
    {"BeyondABigint", S("99999999999999999999"), "bigint", text, {}, 8115},
    {"ADoubleTakesItsWholePart", -2.7, "int", number, I{-2}},
    {"AnExactDecimalTakesItsWholePart", S("1.9"), "int", number, I{1}},
    {"ANumberBeyondAnInt",
     I{3000000000},
     "int",
     number,
     {},
     8115,
     "Arithmetic overflow error converting expression to data type int."},
    {"ANumberBeyondATinyint",
     I{300},
     "tinyint",
     number,
     {},
     220,
     "Arithmetic overflow error for data type tinyint, value = 300."},
    {"BitFromTrue", S("true"), "bit", text, I{1}},
    {"BitFromFalse", S(" FALSE "), "bit", text, I{0}},
    {"BitFromAnyOtherInteger", S("2"), "bit", text, I{1}},
    {"BitFromAFraction", 0.5, "bit", number, I{1}},
    {"BitFromAWord", S("yes"), "bit", text, {}, 245},
};

// Decimal columns round to the scale away from zero: 1.255 gives 1.26 and -1.255 gives -1.26. An
// integer gains zeros to fill the scale. decimal(5,2) leaves three digits before the point, so
// both 123456789 and 1000 overflow. Text with an exponent, a comma or nothing at all is refused.
const StoreCase decimalCases[] = {
    {"RoundedToTheScale", S("1.255"), "decimal(10,2)", text, S("1.26")},
    {"ANegativeRoundedAwayFromZero", S("-1.255"), "numeric(10,2)", text, S("-1.26")},
    {"AnExactNumberRounded", S("1.255"), "decimal(10,2)", number, S("1.26")},
    {"AnIntegerGetsItsPlaces", I{7}, "decimal(10,2)", number, S("7.00")},
    {"AnExponentIsRefused",
     S("1e3"),
     "decimal(10,2)",
     text,
     {},
     8114,
     "Error converting data type varchar to numeric."},
    {"ABlankTextIsRefused",
     S(""),
     "decimal(10,2)",
     national,
     {},
     8114,
     "Error converting data type nvarchar to numeric."},
    {"ACommaIsRefused", S("1,5"), "decimal(10,2)", text, {}, 8114},
    {"BeyondThePrecision",
     S("123456789"),
     "decimal(5,2)",
     text,
     {},
     8115,
     "Arithmetic overflow error converting varchar to data type numeric."},
    {"AnIntegerBeyondThePrecision",
     I{1000},
     "decimal(5,2)",
     number,
     {},
     8115,
     "Arithmetic overflow error converting int to data type numeric."},
};

// Float text may use an exponent, and empty text is 0. real and float(24) store through single
// precision, float(53) keeps the double, and 1e300 overflows a real.
const StoreCase floatCases[] = {
    {"AnExponent", S("1e3"), "float", text, 1000.0},
    {"ABlankTextIsZero", S(""), "float", text, 0.0},
    {"ACommaIsRefused",
     S("1,5"),
     "float",
     text,
     {},
     8114,
     "Error converting data type varchar to float."},
    {"RealRoundsANumber", 0.1, "real", number, real(0.1)},
    {"RealRoundsAText", S("0.1"), "real", text, real(0.1)},
    {"Float24IsAReal", 0.1, "float(24)", number, real(0.1)},
    {"Float53IsAFloat", 0.1, "float(53)", number, 0.1},
    {"BeyondAReal", 1e300, "real", number, {}, 8115},
    {"ARealRefusesAWord",
     S("x"),
     "real",
     national,
     {},
     8114,
     "Error converting data type nvarchar to real."},
};

// Money text may carry a $ after the sign and commas between digit groups. Results keep four
// decimal places, so 1.23456 rounds to 1.2346. An exponent is refused, unlike in float.
const StoreCase moneyCases[] = {
    {"ASymbolAndCommas", S("$1,234.5"), "money", text, S("1234.5000")},
    {"ASignBeforeTheSymbol", S("-$2"), "money", text, S("-2.0000")},
    {"RoundedToFourPlaces", S("1.23456"), "money", text, S("1.2346")},
    {"ABlankTextIsZero", S(" "), "money", text, S("0.0000")},
    {"NoMoney",
     S("x"),
     "money",
     text,
     {},
     235,
     "Cannot convert a char value to money. The char value has incorrect syntax."},
    {"AnExponentIsNoMoney", S("1e3"), "money", text, {}, 235},
    {"NoSmallmoney", S("x"), "smallmoney", text, {}, 293},
    {"BeyondASmallmoney",
     S("300000"),
     "smallmoney",
     text,
     {},
     294,
     "The conversion from char data type to smallmoney data type resulted in a smallmoney "
     "overflow error."},
    {"BeyondMoney", S("1000000000000000"), "money", text, {}, 236},
    {"ANumberBeyondMoney",
     I{1000000000000000},
     "money",
     number,
     {},
     8115,
     "Arithmetic overflow error converting expression to data type money."},
};

// Text and date columns keep the text as given. NULL stays NULL, and a byte blob reaches an int
// column unconverted.
const StoreCase untouchedCases[] = {
    {"ATextColumn", S("1.5"), "nvarchar(10)", text, S("1.5")},
    {"ADateColumn", S("2024-01-01"), "datetime", text, S("2024-01-01")},
    {"NullIntoANumber", Value{}, "int", text, Value{}},
    {"BytesIntoANumber", Blob{"\x01"}, "int", StoredFrom::Unknown, Blob{"\x01"}},
};

// Names each instance after its case, so names must be unique within a group and usable as test
// names.
std::string caseName(const testing::TestParamInfo<StoreCase>& info) {
    return info.param.name;
}

// Each group is its own instantiation with its own prefix, so a case name such as
// AnExponentIsRefused may repeat across groups.
INSTANTIATE_TEST_SUITE_P(Integers, StandinConversion, testing::ValuesIn(integerCases), caseName);
INSTANTIATE_TEST_SUITE_P(Decimals, StandinConversion, testing::ValuesIn(decimalCases), caseName);
INSTANTIATE_TEST_SUITE_P(Floats, StandinConversion, testing::ValuesIn(floatCases), caseName);
INSTANTIATE_TEST_SUITE_P(Money, StandinConversion, testing::ValuesIn(moneyCases), caseName);
INSTANTIATE_TEST_SUITE_P(OtherTypes, StandinConversion, testing::ValuesIn(untouchedCases),
                         caseName);

} // namespace
