// Folds the six test records into the NAT category. Pure: reads nothing but
// the records; logs the verdicts that explain a failed test or "no NAT".
#pragma once

#include "nat/NatTestRecord.h"

NatCategory classifyNatTests(const NatTestRecords& records, const char* name1, int port1, const char* name2,
                             int port2);
