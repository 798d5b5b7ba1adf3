#include "scene/scene_manager.h"

#include "base/app_events.h"
#include "core/console_variable.h"
#include "base/console_writer.h"
#include "base/debug_stack.h"
#include "base/fatal_error.h"
#include "base/quant_control.h"
#include "data/dda/accessors.h"
#include "data/registry.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/io_init.h"
#include "io/mount.h"
#include "io/repository.h"
#include "io/stream.h"
#include "io/system.h"
#include "scene/difficulty.h"
#include "scene/heightmap.h"
#include "scene/loading_progress.h"
#include "scene/message_history.h"
#include "scene/registrator.h"
#include "scene/scene.h"
#include "scene/scene_events.h"
#include "scene/scene_file_events.h"
#include "scene/scene_files.h"
#include "scene/scene_loading_thread.h"
#include "scene/scene_players.h"
#include "scene/scene_preload.h"
#include "scene/statistics.h"
#include "scene/territory.h"

#include <algorithm>
#include <filesystem>
#include <strings.h>

namespace Scene
{
namespace SceneManagerDetail
{
    Core::eConsoleBool dbg_disable_scene_loading_thread("dbg_disable_scene_loading_thread", true);

    eManager* current = nullptr;
    int sceneModState = 0;
    void (*flushDefinitionCaches)() = nullptr;
    bool loadingSavedState = false;
    ScenePath lastLoaded;
    void (*modUndo)() = [] { IO::Remount(); };

    struct eFogMode
    {
        const char* name;
        int index;
    };
    constexpr eFogMode kFogModes[] = {{"fog_off", 0}, {"fog_realistic", 1}, {nullptr, 0}};

    template <class Event, class... Args>
    void Send(Args... args)
    {
        Event event(args...);
        SendEvent(event);
    }

    std::string TagsText(const eTags& tags)
    {
        return tags.ToString(' ');
    }

    void AddCondition(const std::string& name)
    {
        auto& names = eSDLReader::LoadingModes();
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }

    void RemoveCondition(const std::string& name)
    {
        auto& names = eSDLReader::LoadingModes();
        auto found = std::find(names.begin(), names.end(), name);
        if (found != names.end())
            names.erase(found);
    }

    // The folder of the map file, where "mod/" lies.
    eResourceName MapFolder(const eResourceName& mapFile)
    {
        const std::string& path = mapFile.Path();
        const size_t slash = path.rfind('/');
        return eResourceName(slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
    }

    void ApplySceneMod(const eResourceName& mapFile)
    {
        if (mapFile.empty())
            return;
        const eResourceName modFolder = MapFolder(mapFile) + "mod/";
        const std::string folderKey = IO::Repository::MakeKey(modFolder);
        if (folderKey.empty())
            return;
        std::vector<std::pair<std::string, std::string>> remaps;
        for (IO::Repository::eEnumerator files(modFolder, ""); files.Found(); files.Next())
        {
            const std::string& key = files.Key();
            if (key.compare(0, folderKey.size(), folderKey) != 0)
                continue;
            const std::string relative = key.substr(folderKey.size());
            if (relative.empty() || relative.back() == '/')
                continue;
            if (!SceneModMayReplace(relative))
            {
                KV_WARNING("Scene mod file " + key + " not applied: scripts are not replaced by a scene");
                continue;
            }
            remaps.push_back({key, "resource/" + relative});
        }
        for (const auto& [from, to] : remaps)
        {
            Console::eWriter line(Console::e_message);
            line.Write("Scene mod: ").Write(to).Write(" from ").Write(from);
            IO::Repository::Remap(from, to);
        }
        if (!remaps.empty())
            sceneModState = 2;
    }

    bool SystemRename(const std::string& from, const std::string& to)
    {
        std::error_code error;
        std::filesystem::rename(from, to, error);
        return !error;
    }
    eSaveRename saveRename = &SystemRename;

    bool WriteAll(const std::vector<std::pair<eResourceName, std::string>>& files)
    {
        // Every file goes to "<name>.new" first. Only when all of them are complete are the old
        // files moved aside to "<name>.old" and the new ones moved in; when any move fails, the
        // new files are taken out and every old file is put back, so the folder holds either the
        // whole new save or the whole old one.
        struct eMove
        {
            std::string target, temp, aside;
            bool hadOld = false, asideDone = false, placed = false;
        };
        std::vector<eMove> moves;
        bool ok = true;
        for (const auto& [name, text] : files)
        {
            const eResourceName target = IO::System::ResolvePath(name);
            const eResourceName temp = IO::System::ResolvePath(name + ".new");
            if (target.empty() || temp.empty())
            {
                ok = false;
                break;
            }
            std::error_code error;
            std::filesystem::create_directories(std::filesystem::path(target.Path()).parent_path(), error);
            std::unique_ptr<IO::eStream> stream(OpenResourceStream(name + ".new", IO_WRITE | IO_CREATE | IO_TRUNCATE | IO_QUIET));
            if (!stream || stream->Failed())
            {
                ok = false;
                break;
            }
            stream->Write(text.data(), uint32_t(text.size()));
            stream->Flush();
            const bool written = !stream->Failed();
            stream.reset();
            moves.push_back({target.Path(), temp.Path(), target.Path() + ".old"});
            if (!written)
            {
                ok = false;
                break;
            }
        }
        for (size_t i = 0; ok && i < moves.size(); ++i)
        {
            std::error_code error;
            moves[i].hadOld = std::filesystem::exists(moves[i].target, error);
            if (moves[i].hadOld)
                ok = moves[i].asideDone = saveRename(moves[i].target, moves[i].aside);
        }
        for (size_t i = 0; ok && i < moves.size(); ++i)
            ok = moves[i].placed = saveRename(moves[i].temp, moves[i].target);
        if (!ok)
        {
            for (eMove& move : moves)
            {
                std::error_code error;
                if (move.placed)
                    std::filesystem::remove(move.target, error);
                if (move.asideDone && !saveRename(move.aside, move.target))
                    KV_WARNING("Saved file " + move.target + " could not be put back; its old copy is " + move.aside);
                std::filesystem::remove(move.temp, error);
            }
            for (const auto& file : files)
                IO::Repository::Remove(file.first + ".new");
            KV_WARNING("Scene state not saved: " + (files.empty() ? std::string() : files.front().first.Path()));
            return false;
        }
        for (size_t i = 0; i < moves.size(); ++i)
        {
            std::error_code error;
            if (moves[i].hadOld)
                std::filesystem::remove(moves[i].aside, error);
            // The repository knows the file under its own name from now on.
            IO::Repository::Remove(files[i].first + ".new");
            IO::Repository::AddPath(eResourceName(moves[i].target), IO::Repository::MakeKey(files[i].first));
        }
        return true;
    }

    bool AbandonLoad(eManager& manager, const std::string& reason)
    {
        KV_WARNING("Scene not loaded - " + reason);
        manager.Unload();
        return false;
    }

    std::string WriteSceneText(const char* signature, void (*blocks)(eSDLWriter&))
    {
        IO::eMemoryStream memory;
        {
            eSDLWriter writer(memory);
            writer.BeginBlock().WriteWord(signature).NewLine();
            blocks(writer);
            writer.EndBlock().NewLine();
            writer.Close();
        }
        return memory.Content();
    }
}


bool SceneModMayReplace(const std::string& relative)
{
    const size_t dot = relative.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : relative.substr(dot + 1);
    if (strcasecmp(extension.c_str(), "lua") == 0 || strcasecmp(extension.c_str(), "at") == 0)
        return false;
    return relative.rfind("script/", 0) != 0 && relative.rfind("scripts/", 0) != 0;
}

void SetDefinitionCacheFlush(void (*flush)())
{
    SceneManagerDetail::flushDefinitionCaches = flush;
}

void SetSaveRename(eSaveRename rename)
{
    SceneManagerDetail::saveRename = rename ? rename : &SceneManagerDetail::SystemRename;
}

bool IsLoadingSavedState()
{
    return SceneManagerDetail::loadingSavedState;
}

int SceneModState()
{
    return SceneManagerDetail::sceneModState;
}

void SetSceneModUndo(void (*undo)())
{
    SceneManagerDetail::modUndo = undo;
}

// ---- the manager

eManager::eManager() : collector(std::make_unique<Stats::eCollector>())
{
}

eManager::~eManager()
{
    if (SceneStatsCollector() == collector.get())
        Stats::SetSceneCollector(nullptr);
    if (SceneManagerDetail::current == this)
        SceneManagerDetail::current = nullptr;
}

void eManager::UpdateOriginFlags()
{
    isLibrary = originKind == "library";
    isCampaign = originKind == "campaign";
}

void eManager::Properties()
{
    // Paths and tag lists travel as text; a changed text is parsed back.
    const std::string originBefore = originPath.folder.empty() ? std::string() : originPath.ToString();
    std::string origin = originBefore;
    DDA::StringProperty("origin", origin);
    if (origin != originBefore)
        originPath.Parse(origin);
    DDA::Property("difficulty", difficulty, DDA::Attr().Written(!difficulty.ToString().empty()));
    const std::string optionsBefore = SceneManagerDetail::TagsText(missionOptions);
    std::string options = optionsBefore;
    DDA::StringProperty("mission_options", options);
    if (options != optionsBefore)
        missionOptions = eTags(options.c_str(), ' ');
    DDA::Property("side", side, DDA::Attr().Written(!side.ToString().empty()));
    const std::string modesBefore = SceneManagerDetail::TagsText(modeList);
    std::string modes = modesBefore;
    DDA::StringProperty("mode_list", modes);
    if (modes != modesBefore)
        modeList = eTags(modes.c_str(), ' ');
    DDA::Property("fog_of_war", fogOfWar, DDA::Attr().Written(!fogOfWar.ToString().empty()));
}

void eManager::Load(const ScenePath& path, bool runFirstQuant)
{
    currentPath = path;
    originPath = currentPath;
    if (!LoadScene(nullptr))
        return;
    EnterGameMode();
    if (runFirstQuant)
        Core::QuantControl().NonPausedQuant();
}

bool eManager::LoadScene(const SceneLoadRequest* given)
{
    Unload();
    // Loading the same folder again keeps the definition caches, unless the command line asks
    // for fresh ones.
    const bool sameFolder = currentPath.folder.Path() == SceneManagerDetail::lastLoaded.folder.Path();
    if (!sameFolder || eRegistryKey::FromString("cmdline/no_reload_caching").Exists())
    {
        if (SceneManagerDetail::flushDefinitionCaches)
            SceneManagerDetail::flushDefinitionCaches();
        IO::Repository::TrimCache();
    }
    SceneManagerDetail::lastLoaded = currentPath;

    SceneLoadRequest request;
    if (given)
    {
        request = *given;
        request.flags &= 3;
    }
    else
    {
        if (!currentPath.folder.empty())
            request.mapFile = currentPath.MapFolder();
        if (!currentPath.mission.empty())
            request.missionFile = currentPath.MissionFile();
        // Relative names in the scene files are found beside the map file, on disk.
        if (!currentPath.folder.empty())
            request.sceneFolder = currentPath.DiskFolder();
        request.landscapeKey = request.mapFile;
    }
    const bool quiet = (request.flags & SceneLoadRequest::kQuiet) != 0;
    if (!quiet)
        SceneManagerDetail::Send<Events::Scene::cmSC_Reload>(0);
    if (currentPath.mission.empty())
        SelectPlayer(0);
    std::exception_ptr failure;
    if (useLoadingThread && !SceneManagerDetail::dbg_disable_scene_loading_thread)
    {
        // The task ends the progress when it goes, before a failure is reported.
        eSceneLoadTask task(this, &request);
        task.RunAndWait();
        failure = task.Failure();
    }
    else
    {
        LoadingProgress().BeginLoad();
        try
        {
            LoadSceneBody(request);
        }
        catch (...)
        {
            failure = std::current_exception();
        }
        LoadingProgress().End();
    }
    try
    {
        if (failure)
            std::rethrow_exception(failure);
    }
    catch (const eSDLError& error)
    {
        return SceneManagerDetail::AbandonLoad(*this, error.what());
    }
    catch (const Error::eCustom& error)
    {
        return SceneManagerDetail::AbandonLoad(*this, error.Message());
    }
    catch (const eHeightmapError& error)
    {
        return SceneManagerDetail::AbandonLoad(*this, error.what());
    }
    if (!quiet)
        SceneManagerDetail::Send<Events::Scene::cmSC_Reload>(1);
    return true;
}

void eManager::LoadSceneBody(const SceneLoadRequest& request)
{
    // The in-quant state and the condition names end with the body, also when a file is refused.
    struct eInQuant
    {
        eInQuant() { Core::QuantControl().PushInQuant(true); }
        ~eInQuant() { Leave(); }
        void Leave()
        {
            if (inside)
                Core::QuantControl().PopInQuant();
            inside = false;
        }
        bool inside = true;
    } inQuant;
    struct eConditions
    {
        ~eConditions()
        {
            for (const std::string& name : names)
                SceneManagerDetail::RemoveCondition(name);
        }
        std::vector<std::string> names;
    } conditions;
    LoadingProgress().AddExpected(4);
    conditions.names.push_back("dl_" + difficulty.ToString());
    for (const eTag& mode : modeList)
        conditions.names.push_back(mode.ToString());
    for (const std::string& name : conditions.names)
        SceneManagerDetail::AddCondition(name);
    // The remap renames only while this load's files are read, also when one is refused.
    struct eRemapScope
    {
        eRemapScope()
        {
            LoadItemRemap();
            LoadDifficulties();
        }
        ~eRemapScope() { ClearItemRemap(); }
    } remap;
    LoadFiles(request);
    inQuant.Leave();
    if (eScene* scene = CurrentScene())
        scene->SceneInit();
    ClearItemRemap();
    if (!skipPreload)
    {
        SceneManagerDetail::Send<Events::Scene::csSC_PreloadApply>();
        PreloadCaching();
    }
    LoadingProgress().Update(ProgressText("loading/interface"), 1);
}

void eManager::LoadFiles(const SceneLoadRequest& request)
{
    eLoadingProgress& progress = LoadingProgress();
    progress.AddExpected(1);
    progress.AddExpected(3);
    progress.Update(ProgressText("loading/parsing_files"), 0);
    for (const eResourceName* file : {&request.mapFile, &request.missionFile, &request.gameFile})
        if (!file->empty())
            progress.EstimateScene(*file);
    progress.Update(ProgressText("loading/apply_scene_mod"), 3);
    SceneManagerDetail::ApplySceneMod(request.mapFile);
    BuildPreloadList();
    CallService(eService::ApplyEnvironmentPreset, "");

    const bool quiet = (request.flags & SceneLoadRequest::kQuiet) != 0;
    if (!(request.flags & SceneLoadRequest::kKeepScene) || !CurrentScene())
    {
        progress.Update(ProgressText("loading/prepare_scene"), 0);
        eScene* scene = eReferenced::New<eScene>();
        SetCurrentScene(scene);
        scene->SceneCreate();
    }
    if (!request.mapFile.empty())
    {
        Core::eScope scope("world: load map \"" + request.mapFile.Path() + "\"");
        progress.Update(ProgressText("loading/landscape"), 1);
        SetLoadPhase(1);
        if (!quiet)
            SceneManagerDetail::Send<Events::Scene::cmSC_LoadMap>(false);
        ReadSceneFile(request.mapFile, "map", request.sceneFolder);
        if (!quiet)
            SceneManagerDetail::Send<Events::Scene::cmSC_LoadMap>(true);
    }
    if (!request.missionFile.empty())
    {
        Core::eScope scope("world: load mission \"" + request.missionFile.Path() + "\"");
        SetLoadPhase(2);
        if (!quiet)
            SceneManagerDetail::Send<Events::Scene::cmSC_LoadMission>(false);
        ReadSceneFile(request.missionFile, "mission", request.sceneFolder);
        if (!quiet)
            SceneManagerDetail::Send<Events::Scene::cmSC_LoadMission>(true);
    }
    if (!request.gameFile.empty())
    {
        Core::eScope scope("world: load game \"" + request.gameFile.Path() + "\"");
        SetLoadPhase(0);
        ReadSceneFile(request.gameFile, "game", request.sceneFolder);
    }
}

void eManager::Unload()
{
    if (eScene* scene = CurrentScene())
    {
        scene->SceneDestroy();
        SetCurrentScene(nullptr);
        scene->Release();
    }
    MessageHistory().Clear();
    ClearSceneFileState();
    if (SceneManagerDetail::sceneModState == 2)
    {
        if (SceneManagerDetail::modUndo)
            SceneManagerDetail::modUndo();
        SceneManagerDetail::sceneModState = 0;
    }
}

int eManager::FogOfWarMode() const
{
    if (fogOfWar.ToString() == "default")
        return Queries().fogMode ? Queries().fogMode() : 0;
    for (const SceneManagerDetail::eFogMode* mode = SceneManagerDetail::kFogModes; mode->name; ++mode)
        if (strcasecmp(mode->name, fogOfWar.ToString().c_str()) == 0)
            return mode->index;
    return -1;
}

void eManager::SetFogOfWarMode(int index)
{
    if (index == -1)
    {
        fogOfWar = eTag("default");
        return;
    }
    fogOfWar = eTag();
    for (const SceneManagerDetail::eFogMode* mode = SceneManagerDetail::kFogModes; mode->name; ++mode)
        if (mode->index == index)
            fogOfWar = eTag(mode->name);
}

std::unique_ptr<eManager> eManager::Clone() const
{
    std::unique_ptr<eManager> copy = CreateSameClass();
    copy->CopyProperties(const_cast<eManager&>(*this));
    copy->saveFolder = saveFolder;
    copy->originKind = originKind;
    copy->fogOfWar = fogOfWar;
    copy->UpdateOriginFlags();
    return copy;
}

bool eManager::SaveState(const eResourceName& folder)
{
    SceneManagerDetail::Send<Events::Scene::cmSC_SaveStateBegin>();
    SetSceneWriteMode(303);
    const bool ok = SaveFiles(SceneFolderPaths(folder));
    SceneManagerDetail::Send<Events::Scene::cmSC_SaveStateEnd>();
    return ok;
}

bool eManager::SaveFiles(const SceneLoadRequest& request)
{
    const int mask = (request.mapFile.empty() ? 0 : 1) | (request.missionFile.empty() ? 0 : 2);
    for (eRegisteredEntity* entity : SceneFileEntities())
        if (WriteMaskSelects(entity, mask))
            LoadingProgress().AddExpected(1);
    const bool quiet = (request.flags & SceneLoadRequest::kQuiet) != 0;
    std::vector<std::pair<eResourceName, std::string>> files;
    if (!request.mapFile.empty())
    {
        if (!quiet)
            SceneManagerDetail::Send<Events::Scene::cmSC_SaveMapBegin>(false, std::string());
        files.push_back({request.mapFile, SceneManagerDetail::WriteSceneText("map", &WriteMapBlocks)});
        if (!quiet)
            SceneManagerDetail::Send<Events::Scene::cmSC_SaveMapEnd>(false, std::string());
    }
    if (!request.missionFile.empty())
    {
        if (!quiet)
            SceneManagerDetail::Send<Events::Scene::cmSC_SaveMissionBegin>();
        files.push_back({request.missionFile, SceneManagerDetail::WriteSceneText("mission", &WriteMissionBlocks)});
        if (!quiet)
            SceneManagerDetail::Send<Events::Scene::cmSC_SaveMissionEnd>();
    }
    if (!request.gameFile.empty())
        files.push_back({request.gameFile, SceneManagerDetail::WriteSceneText("game", &WriteGameBlocks)});
    return SceneManagerDetail::WriteAll(files);
}

void eManager::OnEvent(eEvent& event)
{
    if (SceneManagerDetail::current != this)
        return;
    if (event.id == Events::cmShutdownFinish::kId)
    {
        Unload();
        SetSceneManager(nullptr);
    }
    else if (event.id == Events::Scene::cmSceneDestroy::kId)
    {
        Console::eWriter line(Console::e_system);
        line.Write("Exit game mode");
        inGameMode = false;
        eHeightmap::SetGameMode(false);
    }
}

// ---- process-wide

eManager* CreateSceneManager(const std::string& kind, bool install)
{
    eManager* manager = nullptr;
    if (kind == "default" || kind == "library")
        manager = new eManager();
    else if (kind == "campaign")
        manager = new eCampaignManager();
    if (manager)
    {
        manager->originKind = kind;
        manager->UpdateOriginFlags();
    }
    if (install)
        SetSceneManager(manager);
    return manager;
}

void SetSceneManager(eManager* manager)
{
    if (SceneManagerDetail::current && SceneManagerDetail::current != manager)
    {
        eManager* old = SceneManagerDetail::current;
        SceneManagerDetail::current = nullptr;
        delete old;
    }
    SceneManagerDetail::current = manager;
    Stats::SetSceneCollector(manager ? manager->collector.get() : nullptr);
    if (manager)
    {
        manager->Subscribe(Events::Scene::cmSceneDestroy::kId);
        manager->Subscribe(Events::cmShutdownFinish::kId);
        Queries().gameMode = [] { return IsInGameMode(); };
    }
}

eManager* SceneManager()
{
    return SceneManagerDetail::current;
}

ScenePath CurrentScenePath()
{
    return SceneManagerDetail::current ? SceneManagerDetail::current->currentPath : ScenePath();
}

bool IsCampaignScene()
{
    return SceneManagerDetail::current && SceneManagerDetail::current->isCampaign;
}

bool IsLibraryScene()
{
    return SceneManagerDetail::current && SceneManagerDetail::current->isLibrary;
}

bool IsInGameMode()
{
    return SceneManagerDetail::current && SceneManagerDetail::current->inGameMode;
}

bool IsEditorMode()
{
    return SceneManagerDetail::current && SceneManagerDetail::current->originKind == "editor";
}

bool IsLandEditingAllowed()
{
    if (!IsEditorMode())
        return false;
    const Core::ConsoleVariable* always = Core::ConsoleVariable::Find("ed_alwaysEnableLandEditor");
    const bool forced = always && always->Type().kind == Core::kConsoleIntType.kind && *static_cast<int32_t*>(always->Value()) != 0;
    return forced || SceneManagerDetail::current->currentPath.mission.empty();
}

void EnterGameMode()
{
    if (!SceneManagerDetail::current || SceneManagerDetail::current->inGameMode)
        return;
    SceneManagerDetail::current->inGameMode = true;
    if (Core::ConsoleVariable* clip = Core::ConsoleVariable::Find("cam_clip");
        clip && clip->Type().kind == Core::kConsoleIntType.kind)
        *static_cast<int32_t*>(clip->Value()) = 1;
    eHeightmap::SetGameMode(true);
    if (eTerritory* terrain = SceneTerrain())
        terrain->Heightmap().RebuildLevels();
    SceneManagerDetail::Send<Events::Scene::cmGameModeSet>(false);
    SceneManagerDetail::Send<Events::Scene::cmGameModeSet>(true);
    // The local player: the Players block's user, else the player already chosen, else player 0.
    uint8_t player = ScenePlayersUser();
    if (player >= kMaxPlayers)
        player = CurrentPlayer() < kMaxPlayers ? CurrentPlayer() : 0;
    SelectPlayer(player);
    Console::eWriter line(Console::e_system);
    line.Write("Enter game mode as user ").WriteInt(CurrentPlayer());
}

SceneLoadRequest SceneFolderPaths(const eResourceName& folder)
{
    std::string base = folder.empty() ? (SceneManagerDetail::current ? SceneManagerDetail::current->saveFolder.Path() : std::string()) : folder.Path();
    if (!base.empty() && base.back() != '/')
        base += '/';
    SceneLoadRequest request;
    request.mapFile = eResourceName::Normalized(base + "map.scn");
    request.missionFile = eResourceName::Normalized(base + "mission.scn");
    request.gameFile = eResourceName::Normalized(base + "game.scn");
    if (SceneManagerDetail::current && !SceneManagerDetail::current->originPath.folder.empty())
        request.sceneFolder = SceneManagerDetail::current->originPath.DiskFolder();
    return request;
}

bool LoadSavedGame()
{
    if (!SceneManagerDetail::current)
        return false;
    LoadingProgress().BeginLoad();
    SceneManagerDetail::loadingSavedState = true;
    const SceneLoadRequest request = SceneFolderPaths(eResourceName());
    const bool loaded = SceneManagerDetail::current->LoadScene(&request);
    SceneManagerDetail::loadingSavedState = false;
    if (loaded)
    {
        EnterGameMode();
        Core::QuantControl().NonPausedQuant();
    }
    LoadingProgress().End();
    return loaded;
}

bool SaveStateTo(const eResourceName& folder)
{
    if (!SceneManagerDetail::current)
        return false;
    LoadingProgress().BeginSave();
    SceneManagerDetail::current->saveFolder = folder;
    const bool ok = SceneManagerDetail::current->SaveState(eResourceName());
    LoadingProgress().End();
    SceneManagerDetail::current->saveFolder = eResourceName();
    return ok;
}

eResourceName ScreenshotPath()
{
    return SceneManagerDetail::current ? SceneManagerDetail::current->saveFolder + "screenshot" : eResourceName();
}

eResourceName PreviewPicturePath()
{
    if (!SceneManagerDetail::current)
        return {};
    if (!SceneManagerDetail::current->picture.empty())
        return SceneManagerDetail::current->picture;
    for (const char* name : {"screenshot", "preview"})
        for (const char* extension : {".png", ".jpg", ".dds", ".tga", ".bmp"})
        {
            const eResourceName candidate = SceneManagerDetail::current->saveFolder + (std::string(name) + extension);
            // Pictures saved beside the state are on disk before the repository lists them.
            const eResourceName disk = IO::System::ResolvePath(candidate);
            std::error_code error;
            if (IO::Repository::Exists(candidate) || (!disk.empty() && std::filesystem::exists(disk.Path(), error)))
                return SceneManagerDetail::current->saveFolder + name;
        }
    return {};
}
}
