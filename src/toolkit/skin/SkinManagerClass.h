// One visual-style class as callers ask for it: the property getters with
// their cache, and the class's images.
#pragma once

#include "toolkit/skin/SkinClassProperties.h"
#include "toolkit/skin/SkinImage.h"

class CWtpSkinManagerClass : public CWtpSkinClassProperties {
public:
    using CWtpSkinClassProperties::CWtpSkinClassProperties;

    CWtpSkinImages& GetImages() { return m_images; }

private:
    CWtpSkinImages m_images;
};
