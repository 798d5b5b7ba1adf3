#pragma once
// The scene manager: the one process-wide object that turns a request to play a scene into a loaded
// battle and back into files. A launcher creates it (CreateSceneManager / SetSceneManager), fills its
// settings (paths, difficulty, side, mission options, game modes, fog of war, picture) and calls
// Load: the previous scene is unloaded, the scene's own "mod/" folder applied, the preload list
// built, a new scene created, its map, mission and game files read, the scene initialised, and game
// mode entered with the local player selected. SaveStateTo writes "map.scn", "mission.scn" and
// "game.scn" into a folder, all three or none.
//
// Everything runs on main_loop; the body of a load runs inline (the loading thread is not used
// while "dbg_disable_scene_loading_thread" is set, as it is from start-up).

#include "base/event.h"
#include "data/dda/server.h"
#include "io/resource_name.h"
#include "io/scene_path.h"
#include "text/tag.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Scene
{
    namespace Stats
    {
        class eCollector;
    }

    struct SceneLoadRequest
    {
        static constexpr uint32_t kQuiet = 1;
        static constexpr uint32_t kKeepScene = 2;

        eResourceName mapFile;
        eResourceName missionFile;
        eResourceName gameFile;
        eResourceName landscapeKey;
        eResourceName sceneFolder;
        uint32_t flags = 0;
    };

    class eManager : public DDA::eServer, public eEventable
    {
    public:
        eManager();
        ~eManager() override;

        const char* GetClassName() const override { return "Scene manager"; }
        void Properties() override;
        virtual void UpdateOriginFlags();
        virtual void Load(const ScenePath& path, bool runFirstQuant);
        virtual void Unload();
        virtual void LoadFiles(const SceneLoadRequest& request);
        virtual int FogOfWarMode() const;
        virtual DDA::eServer* TakeCampaignObject() { return nullptr; }
        // False when a file could not be written; the folder then keeps what it had.
        virtual bool SaveState(const eResourceName& folder);
        virtual bool SaveFiles(const SceneLoadRequest& request);
        virtual std::unique_ptr<eManager> CreateSameClass() const { return std::make_unique<eManager>(); }
        void OnEvent(eEvent& event) override;

        // The body of a load (inline here; the loading thread would run it). False when a scene
        // file was refused: the error is reported and no scene is left.
        bool LoadScene(const SceneLoadRequest* request);
        void LoadSceneBody(const SceneLoadRequest& request);
        void SetFogOfWarMode(int index);
        std::unique_ptr<eManager> Clone() const;

        ScenePath currentPath;
        ScenePath originPath;
        eTag fogOfWar{"default"};
        eTag side;
        eResourceName picture;
        std::unique_ptr<Stats::eCollector> collector;
        eTags missionOptions;
        eTags modeList;
        bool isCampaign = false;
        bool isLibrary = false;
        std::string originKind;
        eTag difficulty{"normal"};
        eResourceName saveFolder;
        bool inGameMode = false;
        bool startedFromLoadingPage = false;
        bool useLoadingThread = false;
        bool skipPreload = false;
    };

    // The campaign's manager; the campaign model adds its own files and objects.
    class eCampaignManager : public eManager
    {
    public:
        std::unique_ptr<eManager> CreateSameClass() const override { return std::make_unique<eCampaignManager>(); }
    };

    eManager* CreateSceneManager(const std::string& kind, bool install);
    void SetSceneManager(eManager* manager);
    eManager* SceneManager();
    ScenePath CurrentScenePath();
    bool IsCampaignScene();
    bool IsLibraryScene();
    bool IsInGameMode();
    bool IsEditorMode();
    bool IsLandEditingAllowed();

    void EnterGameMode();
    // False when the saved state was refused (reported; no scene is left).
    bool LoadSavedGame();
    SceneLoadRequest SceneFolderPaths(const eResourceName& folder);
    bool SaveStateTo(const eResourceName& folder);
    // How a save moves its files (old ones aside, new ones in, old ones back after a failure):
    // true when the file was moved. Null restores the file system's rename; tests fail chosen moves.
    using eSaveRename = bool (*)(const std::string& from, const std::string& to);
    void SetSaveRename(eSaveRename rename);
    eResourceName ScreenshotPath();
    eResourceName PreviewPicturePath();

    // True while LoadSavedGame reads the saved scene.
    bool IsLoadingSavedState();
    // The kernel's flush of the definition caches, run when a load does not keep them.
    void SetDefinitionCacheFlush(void (*flush)());
    // 0 while no scene mod is applied, 2 while one is.
    int SceneModState();
    // Undoes the scene mod's remaps (the mod system's re-application of the mounted mods).
    void SetSceneModUndo(void (*undo)());
    // A file of a scene's "mod/" folder may replace data, never a script or a console script.
    bool SceneModMayReplace(const std::string& relativePath);
}
