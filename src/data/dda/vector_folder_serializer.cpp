#include "data/dda/vector_folder_serializer.h"

#include "data/dda/container.h"
#include "data/dda/report.h"
#include "io/repository.h"

namespace DDA
{
    eVectorFolderSerializer::eVectorFolderSerializer() : mask(eResourceName::Normalized(".set")) {}

    void eVectorFolderSerializer::Load()
    {
        if (!target)
            return;
        target->Clear();
        for (IO::Repository::eEnumerator e(folder, mask.Path()); e.Found(); e.Next())
        {
            const eResourceName name = e.Name();
            if (!AcceptFile(name))
                continue;
            if (errorMode == eSDLReader::ERROR_FATAL)
            {
                LoadFile(name);
                continue;
            }
            try
            {
                LoadFile(name);
            }
            catch (const eSDLError& error)
            {
                Report::Warn("dda_vector_serialize", 80,
                             "Element file " + name.Path() + " skipped: " + std::string(error.what()));
            }
        }
    }

    void eVectorFolderSerializer::LoadFile(const eResourceName& file)
    {
        if (!target)
            return;
        eSDLReader reader(errorMode);
        reader.OpenResource(file);
        reader.ReadBlockStart();
        const std::string identifier = reader.ReadIdentifier(true);
        if (!tag.empty() && identifier != tag)
            Report::DataError(reader, "dda_vector_serialize", 69, "Wrong file signature");

        eResourceName name = file.Part(eResourceName::WithoutExtension);
        name.TrimRoot(folder);

        eServer* element = target->CreateElement(name.Path());
        if (!element)
            return;
        try
        {
            element->Read(reader);
            reader.ReadBlockEnd();
            reader.Close();
        }
        catch (...)
        {
            target->DeleteElement(element);
            throw;
        }
        target->SetElementChanged(element, false);
        target->AddElement(element);
    }
}
