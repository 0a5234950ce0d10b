/*
 * Writes and reads a date through an archive in one shared field order, so a stored date reads
 * back unchanged.
 */
#include "framework/COleDateTime.h"

CArchive& operator<<(CArchive& ar, const COleDateTime& date)
{
    return ar << date.m_status << date.m_dt;
}

CArchive& operator>>(CArchive& ar, COleDateTime& date)
{
    return ar >> date.m_status >> date.m_dt;
}
