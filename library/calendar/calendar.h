// Calendar and time arithmetic: hour steps on two-digit-year dates and
// minute counts since 1 January 1900 00:00.
#pragma once

namespace calendar {

// Fills the year table; call once before tm2min or tm2day.
void tminit();
// Minutes since 1900-01-01 00:00 of a date (two- or four-digit year).
void tm2min(int year, int month, int day, int hour, int minute, int& minutes);
// The date of a minute count; the year comes back two-digit.
void tm2day(int minutes, int& year, int& month, int& day, int& hour, int& minute);
// Moves a date by a signed number of hours; the year comes back two-digit.
void tmplus(int& year, int& month, int& day, int& hour, int hours);

}  // namespace calendar
