// What the mail classes take from the machine: new GUIDs (MIME boundaries,
// envelope ids), the current time and the local time zone. Tests install a
// fixed environment; the native one is used otherwise. Install it before
// any mail is made and keep it alive while mail is made; it is read from
// whichever thread builds a message.
#pragma once

#include <ctime>
#include <string>

class MailEnvironment {
public:
    virtual ~MailEnvironment() = default;
    // A random version-4 GUID as 36 lower-case hexadecimal digits and dashes.
    virtual std::u16string NewGuid() = 0;
    virtual std::time_t Now() = 0;
    // The local time of `when` and its offset from UTC in minutes (daylight
    // time included where it is in force).
    virtual std::tm LocalTime(std::time_t when) = 0;
    virtual int UtcOffsetMinutes(std::time_t when) = 0;
};

MailEnvironment& CurrentMailEnvironment();
// nullptr puts the native environment back.
void SetMailEnvironment(MailEnvironment* environment);
