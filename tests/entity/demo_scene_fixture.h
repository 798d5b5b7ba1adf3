#pragma once
// The demo village's fixture: the shipped resource tree mounted over a private user folder, the
// scene file services and the entity model installed, the definitions indexed.

#include <filesystem>
#include <fstream>
#include <sstream>

#include "entity/entity_raw.h"
#include "entity/entity_scene.h"
#include "io/io_init.h"
#include "io/repository.h"
#include "scene/scene_files.h"
#include "scene/scene_manager.h"
#include "scene/scene_players.h"
#include "scene/scene_test_support.h"
#include "scene/terrain_type.h"
#include "support/temp_tree.h"

namespace KvEntityTest
{
    class DemoScene : public KvSceneTest::eSceneFixture
    {
    protected:
        void SetUp() override
        {
            eSceneFixture::SetUp();
            IO::SetRoots(KvTest::GameData().string() + "/", tree.User().string() + "/");
            IO::Repository::Clear();
            IO::Init();
            Scene::InstallSceneFileServices();
            Entity::InstallSceneServices();
            Scene::ClearTerrainTypes();
            IndexDefinitions();
        }
        void TearDown() override
        {
            if (Scene::SceneManager())
                Scene::SceneManager()->Unload();
            Scene::SetSceneManager(nullptr);
            Scene::SetEntityBlockReader(nullptr);
            Scene::SetEntityBlockWriter(nullptr);
            ClearRawEntities();
            Scene::ClearTerrainTypes();
            Scene::InitScenePlayers();
            IO::Repository::Clear();
            eSceneFixture::TearDown();
        }
        static std::string ReadFile(const std::filesystem::path& path)
        {
            std::ifstream in(path, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            return text.str();
        }

        KvTest::eTempTree tree;
    };
}
