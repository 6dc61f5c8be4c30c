// Date headers: calendar time for sorting and the short display forms.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "quillpad/config/wm_ini.h"
#include "quillpad/message/date_vars.h"
#include "quillpad/message/parsedate.h"
#include "quillpad/template/vars.h"

namespace {

struct DateCase {
    const char* text;
    time_t utc;
};

// Real Date header values (several as they were found in mail archives),
// with the UTC time they name.
TEST(Parsedate, RealWorldDateHeaders) {
    const DateCase cases[] = {
        {"Tue, 25 Dec 1999 10:00:00 -0500", 946134000},
        {"25 Dec 1999 10:00:00 -0500", 946134000},  // no weekday
        {"Tue,25 Dec 1999 10:00:00 -0500", 946134000},  // weekday ends at the comma
        {"25 Dec 99 10:00 EST", 946134000},             // two-digit year, zone name, no seconds
        {"Sat, 1 Jan 2000 00:00:00 +0000 (GMT)", 946684800},
        {"Fri, 21 Nov 1997 09:55:06 -0600", 880127706},
        {"Tue, 1 Jul 2003 10:52:37 +0200", 1057049557},
        {"Thu, 13 Feb 1969 23:32:54 -0330", -27723426},
        {"Wed, 20 Dec 95 19:59 CST", 819511140},
        {"Mon, 22 Oct 2007 23:45:23 +0000 (UTC)", 1193096723},
        {"Sat, 22 Nov 2008 15:04:59 +1100", 1227326699},
        {"13 Mar 2003 12:44:07 -0500", 1047577447},
        {"Wed,  3 Apr 2002 14:58:26 +0800", 1017817106},
        {"Wed, 3 Apr 2002 14:58:26+0800", 1017817106},   // zone glued to the clock
        {"Wed Feb  1 19:08:15 2006", 1138820895},        // mailbox "From " line form
        {"Sat Mar 24 21:23:03 EDT 2007", 1174785783},    // date(1) form
        {"Friday, 19-Nov-82 16:14:55 EST", 406588495},   // obsolete hyphenated date
        {"Wednesday, 2 October 2002 08:00:00 +0200", 1033538400},
        {"Mon, 01-Jan-2018 12:00:00 +0100", 1514804400},
        {"Mon, Jan 1 2018 12:00:00 +0100", 1514804400},
        {"Wed 29 May 2019 06:09:22 PM EDT", 1559167762},
        {"Thu, 29 Feb 2024 23:30:00 GMT", 1709249400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parsedate(c.text), c.utc);
    }
}

TEST(Parsedate, ZonesAndYears) {
    const DateCase cases[] = {
        {"Tue, 25 Dec 1999 10:00:00", 946116000},             // missing zone: as UTC
        {"Mon, 1 Jan 2018 12:00:00 +2800", 1514808000},       // beyond 27 hours: ignored
        {"Mon, 1 Jan 2018 12:00:00 Z", 1514808000},
        {"Mon, 1 Jan 2018 12:00:00 A", 1514808000},           // military letters are not trusted
        {"Mon, 1 Jan 2018 12:00:00 XYZ", 1514808000},         // unknown name
        {"Wed, 2 Oct 2002 08:00:00 CEST", 1033538400},        // daylight rows counted once
        {"Wed, 2 Oct 2002 08:00:00 MEZT", 1033538400},
        {"Wed, 2 Oct 2002 08:00:00 MSD", 1033531200},
        {"Wed, 2 Oct 2002 06:00:00 GMT", 1033538400},
        {"Wed, 2 Oct 2002 08:00:00 -0500 EST", 1033563600},   // a second zone never adds up
        {"Wed, 2 Oct 2002 08:00:00 -0500 (EST)", 1033563600},
        {"Wed, 2 Oct 2002 08:00:00 +02:00", 1033538400},
        {"1 Jan 49 00:00:00 GMT", 2493072000},
        {"1 Jan 50 00:00:00 GMT", -631152000},
        {"1 Jan 03 00:00:00 GMT", 1041379200},
        {"1 Jan 102 00:00:00 GMT", 1009843200},  // three-digit year counts from 1900
        {"1 Jan 2003 00:00 GMT", 1041379200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parsedate(c.text), c.utc);
    }
}

TEST(Parsedate, GarbageGivesZero) {
    const std::string long_text(5000, '7');
    const char* cases[] = {
        "",
        "   ",
        "A Complete Waste of Time",
        "12/25/99",  // numeric dates are not understood
        "Tue, 25 Dec",
        "Tue, 25 Dec 1999",  // no clock
        "0 Dec 1999 10:00:00",
        "25 Foo 1999 10:00:00",
        "25 Dec 1999 noon",
        "25 Dec 1999 12345",
        "17 June , 2022",
        "Tue,",
        "\x01\xff\xfe garbage \x7f",
        long_text.c_str(),
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        EXPECT_EQ(parsedate(c), 0);
    }
    EXPECT_EQ(parsedate(nullptr), 0);
}

TEST(Parsedate, HugeNumbersDoNotOverflow) {
    // Saturated fields must not be undefined behaviour; any time will do.
    parsedate("99999999999999999999 Dec 99999999999999999 99999999999:9999999999:99999999 +99999999");
    parsedate("Mon, -2147483648 Jan -2147483648 -2147483648:-1 -9999");
    SUCCEED();
}

TEST(Parsedate, SortOrderFollowsRealTime) {
    // Same instant in two zones, and one minute later.
    EXPECT_EQ(parsedate("Mon, 1 Jan 2018 12:00:00 +0100"), parsedate("Mon, 1 Jan 2018 06:00:00 EST"));
    EXPECT_LT(parsedate("Mon, 1 Jan 2018 12:00:00 +0100"), parsedate("Mon, 1 Jan 2018 06:01:00 EST"));
}

struct HourCase {
    const char* text;
    int ok, h, m, s;
};

TEST(GetHour, ClockAndZoneNumbers) {
    const HourCase cases[] = {
        {"10:00:00", 1, 10, 0, 0}, {"9:05", 1, 9, 5, 0}, {"23:59:60", 1, 23, 59, 60},
        {"0500", 1, 5, 0, 0},      {"530", 1, 5, 30, 0}, {"12", 1, 12, 0, 0},
        {"12345", 0, 0, 0, 0},     {"EST", 0, 0, 0, 0},  {"", 0, 0, 0, 0},
        {"x:10", 0, 0, 0, 0},      {"1", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int h = -1, m = -1, s = -1;
        EXPECT_EQ(get_hour(c.text, &h, &m, &s), c.ok);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(s, c.s);
    }
}

struct ZoneCase {
    const char* text;
    int correction;
};

TEST(GetZone, NumbersNamesAndSigns) {
    const ZoneCase cases[] = {
        {"+0100", -3600}, {"-0500", 18000}, {" 0100", -3600},  // a "+" that arrived as a space
        {"+0530", -19800}, {"+02:30", -9000}, {"EST", 18000}, {"edt", 14400}, {"CEST", -7200},
        {"ces", -7200},   {"wadt", -32400}, {"nzdt", -46800}, {"ndt", 9000}, {"bst", -3600},
        {"Z", 0},         {"(EST)", 0},     {"garbage", 0},   {"", 0},
        {"+2018201:00", 0}, {"-10:9999999", 0},  // hours or minutes no zone has
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(get_zone(c.text), c.correction);
    }
    EXPECT_EQ(get_zone(nullptr), 0);
    EXPECT_EQ(tzone_find("PST"), 28800);
    EXPECT_EQ(tzone_find("+0100"), 0);  // names only
    EXPECT_EQ(tzone_find(std::string(40, 'e').c_str()), 0);
}

TEST(MonthFind, ShortAndFullNames) {
    EXPECT_EQ(month_find("Dec"), 11);
    EXPECT_EQ(month_find("jan"), 0);
    EXPECT_EQ(month_find("JUNE"), 5);
    EXPECT_EQ(month_find("Decem"), -1);
    EXPECT_EQ(month_find(""), -1);
    EXPECT_EQ(xmonth_find("Dec"), 12);
    EXPECT_EQ(xmonth_find("foo"), 0);
    EXPECT_EQ(xmonth_find(nullptr), 0);
}

TEST(DateDisplay, TrimAndClockForms) {
    const char* d = "Tue, 25 Dec 1999 13:05:09 -0500";
    EXPECT_EQ(h_date_trim(d), "25 Dec 1999");
    EXPECT_EQ(h_date_trim("25 Dec"), "25 Dec");
    EXPECT_EQ(h_date_trim(nullptr), "");
    EXPECT_EQ(h_date_time(d), "1:05:09 pm");
    EXPECT_EQ(h_date_t24(d), "13:05:09");

    struct {
        const char* text;
        const char* time;
        const char* t24;
    } cases[] = {
        {"Sat, 1 Jan 2000 00:30:00 +0000", "0:30:00 am", "0:30:00"},
        {"Sat, 1 Jan 2000 9:05:00 +0000", "9:05:00 am", "9:05:00"},
        {"Sat, 1 Jan 2000 11:59:59 +0000", "11:59:59 am", "11:59:59"},
        {"Sat, 1 Jan 2000 12:00:00 +0000", "12:00:00 pm", "12:00:00"},
        {"Sat, 1 Jan 2000 23:00", "11:00 pm", "23:00"},
        {"no clock here", "", ""},
        {":", "0: am", "0:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(h_date_time(c.text), c.time);
        EXPECT_EQ(h_date_t24(c.text), c.t24);
    }
    EXPECT_EQ(h_date_time(nullptr), "");
}

TEST(DateDisplay, NumericDayFollowsDateFormat) {
    struct {
        const char* format;
        const char* text;
        const char* expect;
    } cases[] = {
        {"dmy", "Sat, 1 Jan 2000 00:00:00 +0000", "1/1/2000"},
        {"dmy", "Sat, 25 Dec 1999 00:00:00 +0000", "25/12/99"},
        {"ymd", "Sat, 25 Dec 1999 00:00:00 +0000", "99/12/25"},
        {"", "Sat, 25 Dec 1999 00:00:00 +0000", "12/25/99"},
        {"", "Mon, 3 Feb 2003 10:00 GMT", "2/3/2003"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ini_set(I_DATE_FORMAT, c.format);
        EXPECT_EQ(h_date_day(c.text), c.expect);
    }
    ini_set(I_DATE_FORMAT, "dmy");
    DateParts parts;
    h_date_day("Sat, 25 Dec 1999 00:00:00 +0000", &parts);
    EXPECT_TRUE(parts.found);
    EXPECT_EQ(parts.day, 25);
    EXPECT_EQ(parts.month, 12);
    EXPECT_EQ(parts.year, 99);

    // A numeric day/month after the first space.
    parts = DateParts{};
    EXPECT_EQ(h_date_day("Mon, x 25/13 99 10:00", &parts), "25/13/99");
    EXPECT_EQ(parts.month, 13);
    // Without the spaces after day and month the text comes back as it is.
    for (const char* text : {"Tue, 25", "Tue, 25 Dec"}) {
        parts = DateParts{};
        EXPECT_EQ(h_date_day(text, &parts), text + 5);
        EXPECT_FALSE(parts.found) << text;
    }
    EXPECT_EQ(h_date_day(nullptr), "");
    ini_set(I_DATE_FORMAT, "");
}

// The page variables of the numeric day: the month by name (none when out of
// range), and left as they were when the text names no day, month and year.
TEST(DateDisplay, NumericDaySetsItsPageVariables) {
    ini_set(I_DATE_FORMAT, "dmy");
    EXPECT_EQ(h_date_day_vars("Sat, 25 Dec 1999 00:00:00 +0000"), "25/12/99");
    EXPECT_STREQ(var_find("h_date_d"), "25");
    EXPECT_STREQ(var_find("h_date_m"), "dec");
    EXPECT_STREQ(var_find("h_date_mn"), "12");
    EXPECT_STREQ(var_find("h_date_y"), "99");

    EXPECT_EQ(h_date_day_vars("Mon, x 25/12 99 10:00"), "25/12/99");
    EXPECT_STREQ(var_find("h_date_m"), "dec");
    EXPECT_EQ(h_date_day_vars("Mon, x 25/13 99 10:00"), "25/13/99");
    EXPECT_STREQ(var_find("h_date_m"), "");
    EXPECT_STREQ(var_find("h_date_mn"), "13");

    EXPECT_EQ(h_date_day_vars("Tue, 25 Dec"), "25 Dec");
    EXPECT_STREQ(var_find("h_date_mn"), "13");
    ini_set(I_DATE_FORMAT, "");
}

}  // namespace
