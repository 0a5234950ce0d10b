#include "cases/TestClasses.h"

IMPLEMENT_SERIAL_CLASS(CTestStrict, CObject, 5)
IMPLEMENT_SERIAL_CLASS(CTestOther, CObject, 1)
IMPLEMENT_CREATABLE_CLASS(CTestCreatable, CObject)
IMPLEMENT_RUNTIME_CLASS(CTestNotCreatable, CObject)

// Registers a class of the other file (see TestClassesA.cpp).
static const AFX_CLASSINIT kDerivedInitAgain(RUNTIME_CLASS(CTestDerivedNode));

// A lookup from a static initialiser finds a class of another file, whether
// or not that file's initialisers have run yet.
static const bool kFoundDuringStaticInit = [] {
    AfxClassInit(RUNTIME_CLASS(CTestNode));
    return CRuntimeClass::FromName("CTestNode") == RUNTIME_CLASS(CTestNode);
}();

bool FoundDuringStaticInit()
{
    return kFoundDuringStaticInit;
}
