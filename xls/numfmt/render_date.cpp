// Rendering dates and times: day numbers to calendar dates, and a serial shown through a
// section's date and time codes.
#include "xls/numfmt/section.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace quorvane::xls::numfmt {

namespace {

// Each byte becomes one char16_t, which suits the ASCII digits and names it is given.
std::u16string widen(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// A serial broken into calendar and clock fields; totalSeconds counts from serial 0 for the
// bracketed elapsed codes.
struct DateParts {
    int year = 1900, month = 1, day = 0;
    int weekday = 0; // 0 Sunday
    int hour = 0, minute = 0, second = 0;
    double subsecond = 0;       // 0 <= subsecond < 1, already rounded to the digits shown
    long long totalSeconds = 0; // for the elapsed codes
    double totalSubsecond = 0;
};

// Civil date of a day number counted from 1970-01-01 (proleptic Gregorian).
void civilFromDays(long long z, int& y, int& m, int& d)
{
    // Shifts the count to start at 0000-03-01, so that years run from March to February and the
    // leap day falls last. era counts 400-year cycles of 146097 days, floored for negative counts.
    // Worked example: z = 0 gives doe 135080, yoe 369, doy 306 and mp 10, which is 1 January 1970.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

long long daysFromCivil(int y, int m, int d)
{
    // The inverse of civilFromDays: January and February count as months 10 and 11 of the year
    // before.
    y -= m <= 2 ? 1 : 0;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// That date lies 25569 days before 1970-01-01.
constexpr long long Serial0 = -25569; // 30 December 1899 as days since 1970-01-01

// `subDigits`: decimals of the seconds that the format shows; time is rounded there.
DateParts dateParts(double serial, int subDigits)
{
    DateParts p;
    const double scale = std::pow(10.0, subDigits);
    // Rounds to the precision shown before splitting, so 23:59:59.6 with no decimals becomes
    // 00:00:00 of the next day. Example: serial 1.5 with subDigits 0 gives units 129600, days 1
    // and inDay 43200, which is 12:00:00.
    const double units = std::round(serial * 86400.0 * scale);
    const long long perDay = static_cast<long long>(86400.0 * scale);
    const long long u = static_cast<long long>(units);
    const long long days = u / perDay;
    const long long inDay = u % perDay;
    const long long secs = inDay / static_cast<long long>(scale);
    p.subsecond = static_cast<double>(inDay % static_cast<long long>(scale)) / scale;
    p.totalSeconds = u / static_cast<long long>(scale);
    p.totalSubsecond = p.subsecond;
    p.hour = static_cast<int>(secs / 3600);
    p.minute = static_cast<int>(secs / 60 % 60);
    p.second = static_cast<int>(secs % 60);
    // Serial 60 is 29 February 1900, a day that never was; serial 0 is "1900-01-00".
    if (days == 0) {
        p.year = 1900, p.month = 1, p.day = 0;
    } else if (days == 60) {
        p.year = 1900, p.month = 2, p.day = 29;
    } else {
        // Serials below 60 move up by one, because the fictitious day stands between them and the
        // later serials. Serial 1 gives -25567, which is 1 January 1900; serial 61 gives -25508,
        // which is 1 March 1900.
        const long long civil = Serial0 + days + (days < 60 ? 1 : 0);
        civilFromDays(civil, p.year, p.month, p.day);
    }
    // Counts serials straight through, serial 60 included: serial 1 gives 0 (Sunday) and serial 2
    // gives 1.
    p.weekday = static_cast<int>((days + 6) % 7);
    return p;
}

constexpr std::array<const char*, 12> MonthNames = {"January",   "February", "March",    "April",
                                                    "May",       "June",     "July",     "August",
                                                    "September", "October",  "November", "December"};
constexpr std::array<const char*, 7> DayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                 "Thursday", "Friday", "Saturday"};

std::string pad(long long v, int width)
{
    std::string s = std::to_string(v);
    if (static_cast<int>(s.size()) < width)
        s.insert(0, static_cast<std::size_t>(width - static_cast<int>(s.size())), '0');
    return s;
}

// The last serial with a calendar date: 31 December 9999.
constexpr double MaxSerial = 2958465.99999999;

} // namespace

namespace detail {

std::u16string renderDate(const Section& s, double serial)
{
    if (serial < 0 || serial > MaxSerial)
        return u"########"; // no calendar date: the cell is shown filled with '#'
    const DateParts p = dateParts(serial, s.subDigits);
    std::u16string out;
    const auto add = [&out](const std::string& a) { out += widen(a); };
    // Hour 0 shows as 12 and hour 13 as 1.
    const int hour12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
    for (const Token& t : s.tokens) {
        // Literals are copied as they stand, while At and General tokens print nothing inside a
        // date section.
        if (t.kind != Tk::Date) {
            if (t.kind != Tk::At && t.kind != Tk::General)
                out += t.text;
            continue;
        }
        const std::u16string& c = t.text;
        // Token texts are matched exactly. In this set, uppercase "M" and "MM" are minutes and
        // lowercase m codes are the month. The bracketed elapsed codes come from totalSeconds
        // padded to the token's width, so 1.5 days through "[h]" gives 36.
        if (c == u"yy")
            add(pad(p.year % 100, 2));
        else if (c == u"yyyy")
            add(pad(p.year, 4));
        else if (c == u"m")
            add(std::to_string(p.month));
        else if (c == u"mm")
            add(pad(p.month, 2));
        else if (c == u"mmm")
            add(std::string(MonthNames[p.month - 1]).substr(0, 3));
        else if (c == u"mmmm")
            add(MonthNames[p.month - 1]);
        else if (c == u"mmmmm")
            add(std::string(MonthNames[p.month - 1]).substr(0, 1));
        else if (c == u"M")
            add(std::to_string(p.minute));
        else if (c == u"MM")
            add(pad(p.minute, 2));
        else if (c == u"d")
            add(std::to_string(p.day));
        else if (c == u"dd")
            add(pad(p.day, 2));
        else if (c == u"ddd")
            add(std::string(DayNames[p.weekday]).substr(0, 3));
        else if (c == u"dddd")
            add(DayNames[p.weekday]);
        else if (c == u"h")
            add(std::to_string(s.hasAmPm ? hour12 : p.hour));
        else if (c == u"hh")
            add(pad(s.hasAmPm ? hour12 : p.hour, 2));
        else if (c == u"s")
            add(std::to_string(p.second));
        else if (c == u"ss")
            add(pad(p.second, 2));
        else if (c == u"[h]")
            add(pad(p.totalSeconds / 3600, t.width));
        else if (c == u"[m]")
            add(pad(p.totalSeconds / 60, t.width));
        else if (c == u"[s]")
            add(pad(p.totalSeconds, t.width));
        else if (c == u"AM/PM")
            add(p.hour >= 12 ? "PM" : "AM");
        else if (c.size() == 3 && c[1] == u'/') {
            const bool upper = c[2] == u'A';
            out += p.hour >= 12 ? (upper ? u'P' : u'p') : (upper ? u'A' : u'a');
        } else if (c[0] == u'.') {
            // Fractional seconds keep a '.': the format code spells them so.
            const std::size_t digits = c.size() - 1;
            // Example: with subDigits 2 and subsecond 0.25, sub is 25 and the result is ".25"; a
            // token ".0" keeps only ".2".
            const long long sub = std::llround(p.subsecond * std::pow(10.0, s.subDigits));
            add("." + pad(sub, s.subDigits).substr(0, digits));
        }
    }
    return out;
}

} // namespace detail

// The inverse of dateParts for dates that have a calendar day.
double dateSerial(int year, int month, int day, int hour, int minute, double second) noexcept
{
    long long days = daysFromCivil(year, month, day) - Serial0;
    // Example: 1 January 1900 gives -25567 + 25569 = 2, less one is 1. 1 March 1900 gives 61 and
    // stays unchanged, so serial 60 is never produced.
    if (days < 61)
        days -= 1; // before the fictitious 29 February 1900
    return static_cast<double>(days) + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

} // namespace quorvane::xls::numfmt
