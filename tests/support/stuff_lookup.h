#pragma once
// Item lookups for the tests of the layers below the item definitions: every tag text names one
// item made on first request (GetByTags); FindByTags finds only those made. Installed with
// Scene::SetStuffLookup; the item definitions' registry replaces it where it is linked.

namespace KvTest
{
    void InstallTestStuffLookup();
}
