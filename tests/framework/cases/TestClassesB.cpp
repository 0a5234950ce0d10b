#include "cases/TestClasses.h"

IMPLEMENT_SERIAL_CLASS(CTestStrict, CObject, 5)
IMPLEMENT_SERIAL_CLASS(CTestOther, CObject, 1)
IMPLEMENT_CREATABLE_CLASS(CTestCreatable, CObject)
IMPLEMENT_RUNTIME_CLASS(CTestNotCreatable, CObject)

// Registers a class of the other file (see TestClassesA.cpp).
static const AFX_CLASSINIT kDerivedInitAgain(RUNTIME_CLASS(CTestDerivedNode));
