#include <gtest/gtest.h>

#include "io/scene_path.h"

namespace ScenePathTests
{
    TEST(ScenePath, ParsesFolderMissionAndMissionFiles)
    {
        struct Case
        {
            const char* text;
            const char* folder;
            const char* mission;
            const char* text2;
            const char* mapFolder;
            const char* missionFile;
            const char* root;
        };
        const Case cases[] = {
            {"Campaign1:Mission2", "campaign1", "mission2", "campaign1:mission2", "/map/campaign1/map",
             "/map/campaign1/mission2.mi", "/map/campaign1/"},
            {"/map/test/m1.mi", "/map/test", "m1", "/map/test:m1", "/map/test/map", "/map/test/m1.mi", "/map/test/"},
            {"single/village/", "single/village", "", "single/village", "/map/single/village/map",
             "/map/single/village/.mi", "/map/single/village/"},
            {"Single\\Village", "single/village", "", "single/village", "/map/single/village/map",
             "/map/single/village/.mi", "/map/single/village/"},
            {"a:b:c", "a", "b:c", "a:b:c", "/map/a/map", "/map/a/b:c.mi", "/map/a/"},
            {"multi/x.MI", "multi", "x", "multi:x", "/map/multi/map", "/map/multi/x.mi", "/map/multi/"},
        };
        for (const Case& c : cases)
        {
            ScenePath p;
            p.Parse(c.text);
            EXPECT_EQ(p.folder.Path(), c.folder) << c.text;
            EXPECT_EQ(p.mission.Path(), c.mission) << c.text;
            EXPECT_EQ(p.ToString(), c.text2) << c.text;
            EXPECT_EQ(p.MapFolder().Path(), c.mapFolder) << c.text;
            EXPECT_EQ(p.MissionFile().Path(), c.missionFile) << c.text;
            EXPECT_EQ(p.root.Path(), c.root) << c.text;
        }
    }

    TEST(ScenePath, FolderFilesLieBesideTheMapAndClearKeepsTheRoot)
    {
        ScenePath p;
        p.Parse("single/village/");
        EXPECT_EQ(p.FolderFile(eResourceName("map.scn")).Path(), "/map/single/village/map.scn");
        EXPECT_TRUE(p.FolderFile(eResourceName()).empty());
        p.Clear();
        EXPECT_TRUE(p.folder.empty());
        EXPECT_TRUE(p.mission.empty());
        EXPECT_EQ(p.root.Path(), "/map/single/village/");
        EXPECT_EQ(p.ToString(), "");
        ScenePath onlyMission;
        onlyMission.mission = eResourceName("m");
        EXPECT_EQ(onlyMission.ToString(), "") << "no colon without a folder";
    }
}

#include "io/repository.h"
#include "support/temp_tree.h"

namespace ScenePathTests
{
    TEST(ScenePath, DiskFolderIsTheFolderOfTheMapOnDisk)
    {
        KvTest::eTempTree tree;
        IO::SetRoots(tree.Base().string() + "/", tree.User().string() + "/");
        IO::Repository::Clear();
        ScenePath p;
        p.Parse("single/village");
        EXPECT_EQ(p.DiskFolder().Path(), tree.Base().string() + "/resource/map/single/village/");
    }
}
