#include "l10n/xliff_file.h"

#include "core/debug_print.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include <memory>
#include <mutex>

namespace Text
{
    void StartXmlParser()
    {
        xercesc::XMLPlatformUtils::Initialize("en_US");
        DebugPrint("Xerces %s initialized", XERCES_FULLVERSIONDOT);
    }

    void StopXmlParser()
    {
        xercesc::XMLPlatformUtils::Terminate();
        DebugPrint("Xerces %s terminated", XERCES_FULLVERSIONDOT);
    }

    std::string eXliffFile::FirstFileElement(std::string_view bytes)
    {
        using namespace xercesc;
        static std::once_flag initialised;
        std::call_once(initialised, [] { XMLPlatformUtils::Initialize(); });
        std::string found;
        try
        {
            static const XMLCh ls[] = {'L', 'S', 0};
            DOMImplementation* implementation = DOMImplementationRegistry::getDOMImplementation(ls);
            if (!implementation)
                return found;
            DOMLSParser* parser = implementation->createLSParser(DOMImplementationLS::MODE_SYNCHRONOUS, nullptr);
            std::unique_ptr<DOMLSParser, void (*)(DOMLSParser*)> owner(parser, [](DOMLSParser* p) { p->release(); });
            // No network or disk look-ups for outside content.
            DOMConfiguration* config = parser->getDomConfig();
            if (config->canSetParameter(XMLUni::fgXercesLoadExternalDTD, false))
                config->setParameter(XMLUni::fgXercesLoadExternalDTD, false);
            if (config->canSetParameter(XMLUni::fgDOMDisallowDoctype, true))
                config->setParameter(XMLUni::fgDOMDisallowDoctype, true);
            MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), "xliff", false);
            Wrapper4InputSource input(&source, false);
            DOMDocument* document = parser->parse(&input);
            if (!document || !document->getDocumentElement())
                return found;
            static const XMLCh file[] = {'f', 'i', 'l', 'e', 0};
            DOMNodeList* files = document->getDocumentElement()->getElementsByTagName(file);
            if (files && files->getLength() > 0)
            {
                const XMLCh* name = files->item(0)->getLocalName();
                if (!name)
                    name = files->item(0)->getNodeName();
                char* text = XMLString::transcode(name);
                found = text;
                XMLString::release(&text);
            }
        }
        catch (...)
        {
            // A broken document is reported like any file that was not loaded.
        }
        return found;
    }

    bool eXliffFile::Load(const eResourceName& name, eLocalizationTable&)
    {
        std::string bytes;
        if (!ReadResourceBytes(name, bytes))
            return false;
        std::string element = FirstFileElement(bytes);
        if (!element.empty())
            DebugPrint("Found %s", element.c_str());
        return false;
    }
}
