// The built-in functions of the BIFF8 function table, found by number and by name.
#include "xls/formula_text/formula_text.h"
#include "xls/formula_text/text_support.h"

namespace quorvane::xls::formula {

using namespace detail;

namespace {

// Used as `maxArgs` for functions that take a variable number of arguments, so the parser's count
// check rejects a call with more than 30 arguments. No entry has `minArgs` equal to Var, so each
// such function is written as PtgFuncVar.
constexpr std::uint8_t Var = 30; // the largest argument count of a BIFF8 function call

// clang-format off
// The built-in functions of the BIFF8 function table that the parser knows by name.
constexpr FunctionInfo Functions[] = {
    {0, "COUNT", 0, Var},        {1, "IF", 2, 3},             {2, "ISNA", 1, 1},
    {3, "ISERROR", 1, 1},        {4, "SUM", 0, Var},          {5, "AVERAGE", 1, Var},
    {6, "MIN", 1, Var},          {7, "MAX", 1, Var},          {8, "ROW", 0, 1},
    {9, "COLUMN", 0, 1},         {10, "NA", 0, 0},            {11, "NPV", 2, Var},
    {12, "STDEV", 1, Var},       {13, "DOLLAR", 1, 2},        {14, "FIXED", 1, 3},
    {15, "SIN", 1, 1},           {16, "COS", 1, 1},           {17, "TAN", 1, 1},
    {18, "ATAN", 1, 1},          {19, "PI", 0, 0},            {20, "SQRT", 1, 1},
    {21, "EXP", 1, 1},           {22, "LN", 1, 1},            {23, "LOG10", 1, 1},
    {24, "ABS", 1, 1},           {25, "INT", 1, 1},           {26, "SIGN", 1, 1},
    {27, "ROUND", 2, 2},         {28, "LOOKUP", 2, 3},        {29, "INDEX", 2, 4},
    {30, "REPT", 2, 2},          {31, "MID", 3, 3},           {32, "LEN", 1, 1},
    {33, "VALUE", 1, 1},         {34, "TRUE", 0, 0},          {35, "FALSE", 0, 0},
    {36, "AND", 1, Var},         {37, "OR", 1, Var},          {38, "NOT", 1, 1},
    {39, "MOD", 2, 2},           {40, "DCOUNT", 3, 3},        {41, "DSUM", 3, 3},
    {42, "DAVERAGE", 3, 3},      {43, "DMIN", 3, 3},          {44, "DMAX", 3, 3},
    {45, "DSTDEV", 3, 3},        {46, "VAR", 1, Var},         {47, "DVAR", 3, 3},
    {48, "TEXT", 2, 2},          {49, "LINEST", 1, 4},        {50, "TREND", 1, 4},
    {51, "LOGEST", 1, 4},        {52, "GROWTH", 1, 4},        {56, "PV", 3, 5},
    {57, "FV", 3, 5},            {58, "NPER", 3, 5},          {59, "PMT", 3, 5},
    {60, "RATE", 3, 6},          {61, "MIRR", 3, 3},          {62, "IRR", 1, 2},
    {63, "RAND", 0, 0},          {64, "MATCH", 2, 3},         {65, "DATE", 3, 3},
    {66, "TIME", 3, 3},          {67, "DAY", 1, 1},           {68, "MONTH", 1, 1},
    {69, "YEAR", 1, 1},          {70, "WEEKDAY", 1, 2},       {71, "HOUR", 1, 1},
    {72, "MINUTE", 1, 1},        {73, "SECOND", 1, 1},        {74, "NOW", 0, 0},
    {75, "AREAS", 1, 1},         {76, "ROWS", 1, 1},          {77, "COLUMNS", 1, 1},
    {78, "OFFSET", 3, 5},        {82, "SEARCH", 2, 3},        {83, "TRANSPOSE", 1, 1},
    {86, "TYPE", 1, 1},          {97, "ATAN2", 2, 2},         {98, "ASIN", 1, 1},
    {99, "ACOS", 1, 1},          {100, "CHOOSE", 2, Var},     {101, "HLOOKUP", 3, 4},
    {102, "VLOOKUP", 3, 4},      {105, "ISREF", 1, 1},        {109, "LOG", 1, 2},
    {111, "CHAR", 1, 1},         {112, "LOWER", 1, 1},        {113, "UPPER", 1, 1},
    {114, "PROPER", 1, 1},       {115, "LEFT", 1, 2},         {116, "RIGHT", 1, 2},
    {117, "EXACT", 2, 2},        {118, "TRIM", 1, 1},         {119, "REPLACE", 4, 4},
    {120, "SUBSTITUTE", 3, 4},   {121, "CODE", 1, 1},         {124, "FIND", 2, 3},
    {125, "CELL", 1, 2},         {126, "ISERR", 1, 1},        {127, "ISTEXT", 1, 1},
    {128, "ISNUMBER", 1, 1},     {129, "ISBLANK", 1, 1},      {130, "T", 1, 1},
    {131, "N", 1, 1},            {140, "DATEVALUE", 1, 1},    {141, "TIMEVALUE", 1, 1},
    {142, "SLN", 3, 3},          {143, "SYD", 4, 4},          {144, "DDB", 4, 5},
    {148, "INDIRECT", 1, 2},     {162, "CLEAN", 1, 1},        {163, "MDETERM", 1, 1},
    {164, "MINVERSE", 1, 1},     {165, "MMULT", 2, 2},        {167, "IPMT", 4, 6},
    {168, "PPMT", 4, 6},         {169, "COUNTA", 0, Var},     {183, "PRODUCT", 0, Var},
    {184, "FACT", 1, 1},         {189, "DPRODUCT", 3, 3},     {190, "ISNONTEXT", 1, 1},
    {193, "STDEVP", 1, Var},     {194, "VARP", 1, Var},       {197, "TRUNC", 1, 2},
    {198, "ISLOGICAL", 1, 1},    {212, "ROUNDUP", 2, 2},      {213, "ROUNDDOWN", 2, 2},
    {216, "RANK", 2, 3},         {219, "ADDRESS", 2, 5},      {220, "DAYS360", 2, 3},
    {221, "TODAY", 0, 0},        {227, "MEDIAN", 1, Var},     {228, "SUMPRODUCT", 1, Var},
    {229, "SINH", 1, 1},         {230, "COSH", 1, 1},         {231, "TANH", 1, 1},
    {276, "COMBIN", 2, 2},       {279, "EVEN", 1, 1},         {285, "FLOOR", 2, 2},
    {288, "CEILING", 2, 2},      {298, "ODD", 1, 1},          {325, "LARGE", 2, 2},
    {326, "SMALL", 2, 2},        {327, "QUARTILE", 2, 2},     {328, "PERCENTILE", 2, 2},
    {336, "CONCATENATE", 0, Var}, {337, "POWER", 2, 2},       {342, "RADIANS", 1, 1},
    {343, "DEGREES", 1, 1},      {344, "SUBTOTAL", 2, Var},   {345, "SUMIF", 2, 3},
    {346, "COUNTIF", 2, 2},      {347, "COUNTBLANK", 1, 1},   {354, "ROMAN", 1, 2},
};
// clang-format on

} // namespace

// The lookup scans the table in order. The ids have gaps (53 to 55, 79 to 81 and others), so an id
// in a gap or above 354 yields nullptr.
const FunctionInfo* functionById(std::uint16_t id) noexcept
{
    // Ids are unique in the table, so the first match is the only one. The pointer points into the
    // static table and stays valid for the whole run.
    for (const FunctionInfo& f : Functions)
        if (f.id == id)
            return &f;
    // Reached for every id without an entry; being noexcept, the function reports absence only
    // through this null result.
    return nullptr;
}

// Each entry's narrow name is widened to UTF-16 and compared with letter case ignored. TRUE and
// FALSE are entries with no arguments, so "TRUE()" is a call, while the parser compiles a bare
// TRUE as a boolean.
const FunctionInfo* functionByName(std::u16string_view name) noexcept
{
    // A function name missing from this table is not found, even if other programs know it; the
    // parser then fails with an unknown-function error.
    for (const FunctionInfo& f : Functions)
        if (equalNoCase(name, widen(f.name)))
            return &f;
    // call() in the parser checks for this null result before it reads the argument counts.
    return nullptr;
}

} // namespace quorvane::xls::formula
