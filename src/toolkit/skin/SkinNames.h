// The visual-style vocabulary of a skin: class, part, state, property and
// enumeration names and their codes, and the packing of a (class, part,
// state, property) address into one 32-bit key. Names compare without case.
#pragma once

#include <cstdint>

// Property value types as a skin's properties carry them.
enum WtpSkinPropertyType : int32_t {
    WtpSkinTypeNone = 0,
    WtpSkinTypeString = 1,
    WtpSkinTypeInt = 2,
    WtpSkinTypeBool = 3,
    WtpSkinTypeColor = 4,
    WtpSkinTypeRect = 5,
    WtpSkinTypeFont = 6,
    WtpSkinTypeIntList = 7,
    WtpSkinTypeEnum = 8,
    WtpSkinTypePosition = 9,
};

// Codes the skin framework asks for by number.
enum : int {
    WtpSkinClassGlobals = 1,
    WtpSkinClassDocumentation = 2,
    WtpSkinClassWindow = 6,
    WtpSkinPropAlphaLevel = 2402,
};

// Parts and states are packed into 6 bits each and properties into 14, so
// larger numbers cannot be addressed.
constexpr int kWtpSkinMaxPart = 64;
constexpr int kWtpSkinMaxState = 64;
constexpr int kWtpSkinMaxProperty = 16384;

// 0 for a name that is not a class.
int WtpSkinClassCode(const char16_t* name);
// 0 for a part the class does not have.
int WtpSkinPartCode(const char16_t* className, const char16_t* partName);
// The state within the state group keyed by a part name (or a class name
// for a section without a part); 0 when either is unknown.
int WtpSkinStateCode(const char16_t* keyName, const char16_t* stateName);
// 0 (and type 0) for an unknown property.
int WtpSkinPropertyCode(const char16_t* name, WtpSkinPropertyType& type);
// The value's number within the property's enumeration, -1 when it is none.
int WtpSkinEnumCode(const char16_t* propertyName, const char16_t* valueName);

// ((state * 64 + part) * 64 + class) * 16384 + property, in 32-bit
// arithmetic: callers keep parts and states below 64 and properties below
// 16384 so that keys stay distinct.
uint32_t WtpSkinSchemaCode(int classCode, int part, int state, int property);
