/*
 * Runs one Xerces SAX2 parse per call. ParseWithSax starts the platform and builds a reader with
 * validation, external DTDs, namespaces and schemas turned off. It attaches a security manager
 * that caps entity expansions, a resolver that gives every external entity an empty buffer, and a
 * declaration handler that throws on any internal entity declaration. It then parses and shuts the
 * platform down again. The free helpers convert parser UTF-16 to UTF-8, cut long values on a
 * character boundary, and turn a parse exception into a line, a column and a message for the
 * handlers' logs.
 */
#include "library/SaxParser.h"

#include <memory>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/sax2/DeclHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUniDefs.hpp>

#include "foundation/TpnLog.h"
#include "foundation/TpnWrapUnicode.h"

using namespace xercesc;

namespace {

// Every external entity, whatever it names, reads as an empty text.
class EmptyEntities : public EntityResolver {
public:
    InputSource* resolveEntity(const XMLCh* const, const XMLCh* const) override
    {
        // The static byte is only there to give a valid pointer; the length passed is 0.
        static const XMLByte nothing[1] = {0};
        // Passing false means the source does not adopt the static buffer, so it never tries to
        // free it. The parser takes ownership of the returned source.
        return new MemBufInputSource(nothing, 0, u"external entity", false);
    }
};

// Entity declarations are the one way a small document can make the
// parser produce unbounded text; a player's file has none.
struct EntityDeclarationRefused {
    std::string name;
};

// Only internalEntityDecl acts. The other declarations are accepted and ignored, and external
// entities are already emptied by EmptyEntities.
class RefuseInternalEntities : public DeclHandler {
public:
    void elementDecl(const XMLCh* const, const XMLCh* const) override {}
    void attributeDecl(const XMLCh* const, const XMLCh* const, const XMLCh* const, const XMLCh* const,
                       const XMLCh* const) override
    {
    }
    void internalEntityDecl(const XMLCh* const name, const XMLCh* const) override;
    void externalEntityDecl(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {}
};

std::string messageText(const XMLCh* message)
{
    // A null message gives an empty text.
    std::u16string units = message ? std::u16string(message) : std::u16string();
    return utf16ToUtf8Replacing(units.data(), units.size());
}

void RefuseInternalEntities::internalEntityDecl(const XMLCh* const name, const XMLCh* const)
{
    // The throw unwinds out of reader->parse to its own catch in ParseWithSax, which stops the
    // parse before the entity is ever expanded.
    throw EntityDeclarationRefused{messageText(name)};
}

} // namespace

bool CutToValueLimit(std::string& text)
{
    // A text of exactly kMaxValueBytes is kept whole.
    if (text.size() <= kMaxValueBytes)
        return false;
    size_t end = kMaxValueBytes;
    // Back over continuation bytes to the start of the character cut through.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    // Example with a limit of 65536: a 3-byte character at 65535 to 65537 leaves end at 65535
    // after one step back, so the whole character is dropped and 65535 bytes remain.
    text.resize(end);
    return true;
}

void LogValueCut(const char* who, bool& logged)
{
    if (logged)
        return;
    logged = true;
    TPN_LOG(TPN_WARNING, "%s: a value longer than %zu bytes was cut to that length (later ones are not logged)", who,
            kMaxValueBytes);
}

bool ParserTextToUtf8(const char16_t* units, size_t count, std::string& text)
{
    // One UTF-16 unit never needs more than 3 UTF-8 bytes, and a surrogate pair needs 4 bytes for
    // 2 units, so count * 3 bytes always suffice.
    text.assign(count * 3, '\0');
    const char16_t* source = units;
    unsigned char* target = reinterpret_cast<unsigned char*>(text.data());
    const TpnConversionResult result =
        utf16ToUtf8(&source, units + count, &target, target + text.size(), kStrictConversion);
    // Shrinks the buffer to the bytes actually written.
    text.resize(static_cast<size_t>(target - reinterpret_cast<unsigned char*>(text.data())));
    // Clearing the text on failure means a caller never keeps a half-converted value.
    if (result != kConversionOk) {
        text.clear();
        return false;
    }
    return true;
}

SaxPosition DescribeParseException(const SAXParseException& exception)
{
    // The parser's line and column are narrowed to int.
    return {static_cast<int>(exception.getLineNumber()), static_cast<int>(exception.getColumnNumber()),
            messageText(exception.getMessage())};
}

bool ParseWithSax(const std::function<std::unique_ptr<InputSource>()>& makeSource, DefaultHandler& handler,
                  const char* who)
{
    try {
        // If start-up fails, the function returns before the matching Terminate.
        XMLPlatformUtils::Initialize("en_US");
    } catch (const XMLException& exception) {
        TPN_LOG(TPN_ERROR, "%s::Scan(): XML exception %s", who, messageText(exception.getMessage()).c_str());
        return false;
    }
    // Stays false on every exception path.
    bool parsed = false;
    // Everything the parser made, the exceptions it threw included, is gone
    // before the platform terminates.
    try {
        // These locals are declared before the reader, so the reader is destroyed first while the
        // objects it points to are still alive.
        SecurityManager security;
        security.setEntityExpansionLimit(kMaxEntityExpansions);
        EmptyEntities entities;
        RefuseInternalEntities declarations;
        // The source is created only now, after the platform has been initialized.
        const std::unique_ptr<InputSource> source = makeSource();
        std::unique_ptr<SAX2XMLReader> reader(XMLReaderFactory::createXMLReader());
        reader->setFeature(XMLUni::fgSAX2CoreValidation, false);
        reader->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
        reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, false);
        reader->setFeature(XMLUni::fgXercesSchema, false);
        reader->setFeature(XMLUni::fgXercesSchemaFullChecking, false);
        reader->setFeature(XMLUni::fgSAX2CoreNameSpacePrefixes, false);
        reader->setProperty(XMLUni::fgXercesSecurityManager, &security);
        reader->setEntityResolver(&entities);
        reader->setDeclarationHandler(&declarations);
        reader->setContentHandler(&handler);
        // The handler's error callbacks may throw. A SAXParseException is not an XMLException, so
        // it lands in the catch-all below.
        reader->setErrorHandler(&handler);
        reader->parse(*source);
        // Errors that the handler reports without throwing still make the result false.
        parsed = reader->getErrorCount() == 0;
    } catch (const XMLException& exception) {
        TPN_LOG(TPN_ERROR, "%s::Scan(): XML exception %s", who, messageText(exception.getMessage()).c_str());
    } catch (const EntityDeclarationRefused& refused) {
        TPN_LOG(TPN_ERROR, "%s::Scan(): the document declares entity %s: refused", who, refused.name.c_str());
    } catch (...) {
        TPN_LOG(TPN_ERROR, "%s::Scan(): unknown exception", who);
    }
    // Reached on every path once Initialize has succeeded, and only after all parser objects are
    // destroyed.
    XMLPlatformUtils::Terminate();
    return parsed;
}
