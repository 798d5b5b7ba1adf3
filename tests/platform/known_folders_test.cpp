#include "platform/known_folders.h"

#include <gtest/gtest.h>

TEST(KnownFolders, XdgRulesTable)
{
    using Platform::eFolder;
    struct Case
    {
        eFolder folder;
        Platform::eFolderEnvironment environment;
        const char* expected;
    };
    const Case cases[] = {
        {eFolder::e_localData, {"/home/Bo", "", "", ""}, "/home/Bo/.local/share"},
        {eFolder::e_localData, {"/home/Bo", "/data/Bo/", "", ""}, "/data/Bo"},
        {eFolder::e_localData, {"/home/Bo", "relative/share", "", ""}, "/home/Bo/.local/share"},
        {eFolder::e_localData, {"", "", "", ""}, ""},
        {eFolder::e_documents, {"/home/Bo", "", "", ""}, "/home/Bo/Documents"},
        {eFolder::e_documents, {"/home/Bo", "", "/srv/Docs", ""}, "/srv/Docs"},
        {eFolder::e_documents, {"/home/Bo", "", "", "# c\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"}, "/home/Bo/Dokumente"},
        {eFolder::e_documents, {"/home/Bo", "", "", "XDG_DOCUMENTS_DIR=\"/mnt/d\"\n"}, "/mnt/d"},
        {eFolder::e_documents, {"/home/Bo", "", "", "XDG_DOCUMENTS_DIR=\"x/y\"\n"}, "/home/Bo/Documents"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::ResolveKnownFolder(c.folder, c.environment), c.expected)
            << c.environment.home << "|" << c.environment.xdgDataHome << "|" << c.environment.userDirsFile;
}

TEST(KnownFolders, ProgramLocation)
{
    EXPECT_EQ(Platform::ExecutablePath().front(), '/');
    EXPECT_FALSE(Platform::WorkingDirectory().empty());
    std::string program = Platform::ExecutablePath().substr(Platform::ExecutablePath().rfind('/') + 1);
    EXPECT_NE(Platform::CommandLineText().find(program), std::string::npos);
}
