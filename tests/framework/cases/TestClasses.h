// Run-time classes of the table cases, defined in two source files so that
// registration from static initialisers meets both orders.
#pragma once

#include <vector>

#include "framework/CArchive.h"
#include "framework/CObject.h"
#include "framework/CString.h"

// A named value that remembers the schema it was read with.
class CTestNode : public CObject {
    DECLARE_SERIAL_CLASS(CTestNode)
public:
    void Serialize(CArchive& ar) override;

    CString m_name;
    int m_value = 0;
    UINT m_loadedSchema = 0;
};

class CTestDerivedNode : public CTestNode {
    DECLARE_SERIAL_CLASS(CTestDerivedNode)
};

// Holds references to nodes, possibly the same node more than once; owns
// each distinct node once.
class CTestGroup : public CObject {
    DECLARE_SERIAL_CLASS(CTestGroup)
public:
    ~CTestGroup() override;
    void Serialize(CArchive& ar) override;

    std::vector<CTestNode*> m_nodes;
};

// Schema 5 without the versionable flag: other schemas are refused.
class CTestStrict : public CObject {
    DECLARE_SERIAL_CLASS(CTestStrict)
};

class CTestOther : public CObject {
    DECLARE_SERIAL_CLASS(CTestOther)
};

// Creatable but not serialisable; registered explicitly from the other file.
class CTestCreatable : public CObject {
    DECLARE_CREATABLE_CLASS(CTestCreatable)
};

// Registered, but without a creation function.
class CTestNotCreatable : public CObject {
    DECLARE_RUNTIME_CLASS(CTestNotCreatable)
};

// Whether a static initialiser of the second file found CTestNode by name.
bool FoundDuringStaticInit();
