/*
 * Implements the serialisable test classes and registers two classes of TestClassesB. When
 * loading, CTestNode reads its name and value and records the schema it was read with. CTestGroup
 * writes a count and then each node pointer, and reads the same count of pointers back in order.
 */
#include <set>

#include "cases/TestClasses.h"

IMPLEMENT_SERIAL_CLASS(CTestNode, CObject, VERSIONABLE_SCHEMA | 23)
IMPLEMENT_SERIAL_CLASS(CTestDerivedNode, CTestNode, VERSIONABLE_SCHEMA | 23)
IMPLEMENT_SERIAL_CLASS(CTestGroup, CObject, 1)

// Registers classes of the other file: their records are constant-initialised,
// so this works whichever file's initialisers run first.
static const AFX_CLASSINIT kCreatableInit(RUNTIME_CLASS(CTestCreatable));
static const AFX_CLASSINIT kNotCreatableInit(RUNTIME_CLASS(CTestNotCreatable));

void CTestNode::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_name << m_value;
    } else {
        m_loadedSchema = ar.GetObjectSchema();
        ar >> m_name >> m_value;
    }
}

CTestGroup::~CTestGroup()
{
    // The set drops repeats, so a node held twice is deleted once.
    for (CTestNode* node : std::set<CTestNode*>(m_nodes.begin(), m_nodes.end()))
        delete node;
}

void CTestGroup::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteCount(m_nodes.size());
        for (CTestNode* node : m_nodes)
            ar << node;
        return;
    }
    for (size_t count = ar.ReadCount(); count > 0; --count) {
        CTestNode* node = nullptr;
        ar >> node;
        m_nodes.push_back(node);
    }
}
