// COleDateTime: a date as a count of days since 30 December 1899 (the
// fraction is the time of day), with a status.
#pragma once

#include "framework/CArchive.h"

class COleDateTime {
public:
    enum DateTimeStatus : int { valid = 0, invalid = 1, null = 2 };

    COleDateTime() = default;
    explicit COleDateTime(double days) : m_dt(days) {}

    bool operator==(const COleDateTime& other) const { return m_status == other.m_status && m_dt == other.m_dt; }

    double m_dt = 0.0;
    int m_status = valid;
};

// Stored as the 32-bit status, then the 64-bit day count.
CArchive& operator<<(CArchive& ar, const COleDateTime& date);
CArchive& operator>>(CArchive& ar, COleDateTime& date);
