#pragma once
// A reflected container kept as a folder of small block text files, one per element, so that
// content authors and mods add, replace or remove single elements by adding or removing files.
// The owner derives from its container and from this serializer, sets the folder and tag and
// binds itself:
//
//     eBreeds::eBreeds() { folder = eResourceName::Normalized("/set/breed/"); tag = "breed"; SetTarget(this); }
//
// Every element file is one block: "{", the tag (or "vector_item" without one), the element's
// properties, "}". The element's name is the file's name below the folder without its extension
// (files in sub-folders give names with '/'). Folders of outside content (mods, downloads) are
// loaded with the exception error mode: a file whose tag or content is wrong is then reported and
// left out, and the other files still load.

#include <string>

#include "data/sdl_reader.h"
#include "io/resource_name.h"

namespace DDA
{
    class eGenericVector;

    class eVectorFolderSerializer
    {
    public:
        eVectorFolderSerializer();

        void SetTarget(eGenericVector* container) { target = container; }
        void Load();
        void LoadFile(const eResourceName& file);
        virtual bool AcceptFile(const eResourceName& file) { return true; }

        eResourceName folder;
        eResourceName mask;
        std::string tag;
        eGenericVector* target = nullptr;
        eSDLReader::eErrorMode errorMode = eSDLReader::ERROR_FATAL;

    protected:
        ~eVectorFolderSerializer() = default;
    };
}
