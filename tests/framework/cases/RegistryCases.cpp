/*
 * Table cases for the run-time class registry and the framework exceptions: creation and lookup by
 * name, registering twice, IsKindOf, schema numbers, the shared memory exception and message text.
 * Flag turns each check into 0 or 1, so a result is a string of flags.
 */
#include <memory>

#include "cases/CaseTables.h"
#include "cases/TestClasses.h"

namespace {

std::string Flag(bool value) { return value ? "1" : "0"; }

const TableCase kCases[] = {
    {"every registered class is created by name",
     [] {
         std::string out;
         for (const char* name :
              {"CTestNode", "CTestDerivedNode", "CTestGroup", "CTestStrict", "CTestOther", "CTestCreatable"}) {
             // unique_ptr deletes each created object. A result counts only when its run-time
             // class name equals the requested name.
             std::unique_ptr<CObject> object(CRuntimeClass::CreateObject(name));
             out += object && std::string(object->GetRuntimeClass()->m_lpszClassName) == name ? "1" : "0";
         }
         return out;
     },
     "111111"},
    {"lookup from a static initialiser", [] { return Flag(FoundDuringStaticInit()); }, "1"},
    {"lookup by UTF-16 name", [] { return Flag(CRuntimeClass::FromName(u"CTestGroup") == RUNTIME_CLASS(CTestGroup)); },
     "1"},
    {"unknown and unregistered names give null",
     [] {
         // CObject and the exceptions are never registered: only classes that
         // archives or start-up name are.
         return Flag(CRuntimeClass::FromName("CTestMissing") == nullptr) +
                Flag(CRuntimeClass::FromName("CObject") == nullptr) +
                Flag(CRuntimeClass::CreateObject(static_cast<const char*>(nullptr)) == nullptr);
     },
     "111"},
    {"registered class without creation function",
     [] {
         // CTestNotCreatable is registered from TestClassesA but has no creation function, so the
         // lookup succeeds and CreateObject returns null.
         const CRuntimeClass* c = CRuntimeClass::FromName("CTestNotCreatable");
         return Flag(c != nullptr) + Flag(c && c->CreateObject() == nullptr);
     },
     "11"},
    {"registering twice keeps the list whole",
     [] {
         // After the double registration CTestNode is still found, and a name never registered
         // still gives null.
         AfxClassInit(RUNTIME_CLASS(CTestNode));
         AfxClassInit(RUNTIME_CLASS(CTestNode));
         return Flag(CRuntimeClass::FromName("CTestNode") == RUNTIME_CLASS(CTestNode)) +
                Flag(CRuntimeClass::FromName("CTestNeverThere") == nullptr);
     },
     "11"},
    {"IsKindOf follows the base chain",
     [] {
         CTestDerivedNode derived;
         CTestNode node;
         // A derived object is a kind of its base and of CObject. A base object is neither a kind
         // of its derived class nor of an unrelated one.
         return Flag(derived.IsKindOf(RUNTIME_CLASS(CTestNode))) + Flag(derived.IsKindOf(RUNTIME_CLASS(CObject))) +
                Flag(node.IsKindOf(RUNTIME_CLASS(CTestDerivedNode))) + Flag(node.IsKindOf(RUNTIME_CLASS(CTestGroup)));
     },
     "1100"},
    {"schema numbers and serialisability",
     [] {
         // CTestNode's schema is VERSIONABLE_SCHEMA | 23, so masking gives 23 and the flag is set;
         // CTestStrict's is a plain 5. Of the last two classes, only CTestOther is serialisable.
         return std::to_string(RUNTIME_CLASS(CTestNode)->m_wSchema & ~VERSIONABLE_SCHEMA) + " " +
                Flag((RUNTIME_CLASS(CTestNode)->m_wSchema & VERSIONABLE_SCHEMA) != 0) + " " +
                std::to_string(RUNTIME_CLASS(CTestStrict)->m_wSchema) + " " + Flag(CTestCreatable().IsSerializable()) +
                Flag(CTestOther().IsSerializable());
     },
     "23 1 5 01"},
    {"memory exception is shared and outlives Delete",
     [] {
         CException* first = nullptr;
         CException* second = nullptr;
         try {
             AfxThrowMemoryException();
         } catch (CException* e) {
             first = e;
             e->Delete();
         }
         try {
             AfxThrowMemoryException();
         } catch (CException* e) {
             second = e;
             e->Delete();
         }
         // Both throws yield one object, whose text is still read after both Delete calls.
         return Flag(first == second) + " " + Units(first->GetErrorText());
     },
     "1 Out of memory."},
    {"error message is cut to the caller's buffer",
     [] {
         const CArchiveException e(CArchiveException::badClass, u"bars.dat");
         char16_t text[9];
         // A buffer of 9 holds 8 units and the terminator, so the message is cut to bars.dat while
         // GetErrorText returns all of it.
         const BOOL got = e.GetErrorMessage(text, 9);
         return Flag(got) + " " + Units(CString(text)) + " | " + Units(e.GetErrorText());
     },
     "1 bars.dat | bars.dat contained an unexpected object."},
    {"exception classes",
     [] {
         // Only the file exception adds a cause, 13 for diskFull; the other two print their names
         // alone.
         return Outcome([] { AfxThrowResourceException(); }) + " " + Outcome([] { AfxThrowOleException(-1); }) + " " +
                Outcome([] { AfxThrowFileException(CFileException::diskFull); }) + " " +
                Flag(CArchiveException().IsKindOf(RUNTIME_CLASS(CException)));
     },
     "CResourceException COleException CFileException 13 1"},
};

} // namespace

const CaseTable kRegistryTable = MakeTable("Registry", kCases);
