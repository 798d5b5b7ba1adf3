#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/data_tree.h"
#include "data/registry.h"
#include "data/sdl_reader.h"
#include "support/fatal_trap.h"

namespace
{
    struct eCleanRegistry
    {
        eCleanRegistry() { eRegistry::Root().Clear(); }
        ~eCleanRegistry() { eRegistry::Root().Clear(); }
    };
}

TEST(Registry, FileWithRepeatedNamesAndPaths)
{
    KvDataTest::eDataTree data;
    eCleanRegistry clean;
    data.Resource("set/registry.reg", R"({registry
        {mode "first"}
        {mode second}
        {"render/device" gl45 {adapter 0}}
        {numbers 1.5 {int 0x10}}
    })");
    eRegistry::Load("/set/registry.reg");
    eRegistryNode& root = eRegistry::Root();
    ASSERT_EQ(root.ChildCount(), 4u);
    EXPECT_EQ(root.Find("mode")->Value(), "first");
    EXPECT_EQ(eRegistryKey::ChildAt(eRegistryKey(true), 1).Node()->Value(), "second");
    EXPECT_EQ(root.Find("RENDER/Device")->Value(), "gl45");
    EXPECT_EQ(root.Find("render/device/adapter")->Value(), "0");
    EXPECT_EQ(root.Find("numbers")->Value(), "1.5");
    EXPECT_EQ(root.Find("numbers/int")->Value(), "0x10");
    EXPECT_EQ(root.Find("nothing"), nullptr);
    EXPECT_NE(root.FindChild("MODE"), nullptr);
}

TEST(Registry, CommandLines)
{
    eCleanRegistry clean;
    std::vector<std::string> words =
        eRegistry::SplitCommandLine("\"/opt/the game/kolvarn\" ignored -adapter 1 2 3 -no_mods +connect_lobby 42 -dx  11 +x");
    EXPECT_EQ(words.front(), "ignored");
    eRegistry::FillCommandLine("cmdline", '-', "/opt/the game/kolvarn", words);
    eRegistry::FillCommandLine("steamcmdline", '+', "/opt/the game/kolvarn", words);
    eRegistryNode& root = eRegistry::Root();
    EXPECT_EQ(root.Find("cmdline")->Value(), "/opt/the game/kolvarn");
    eRegistryNode* adapter = root.Find("cmdline/adapter");
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->Value(), "1");
    ASSERT_EQ(adapter->ChildCount(), 2u);
    EXPECT_EQ(adapter->ChildAt(0)->Name(), "0x0");
    EXPECT_EQ(adapter->ChildAt(0)->Value(), "2");
    EXPECT_EQ(adapter->ChildAt(1)->Name(), "0x1");
    EXPECT_EQ(adapter->ChildAt(1)->Value(), "3");
    ASSERT_NE(root.Find("cmdline/no_mods"), nullptr);
    EXPECT_EQ(root.Find("cmdline/no_mods")->Value(), "");
    // A '+' word ends the '-' switch before it: 42 belongs to nothing in "cmdline".
    EXPECT_EQ(root.Find("cmdline/no_mods")->ChildCount(), 0u);
    EXPECT_EQ(root.Find("cmdline/dx")->Value(), "11");
    EXPECT_EQ(root.Find("cmdline/ignored"), nullptr);
    EXPECT_EQ(root.Find("steamcmdline/connect_lobby")->Value(), "42");
    EXPECT_EQ(root.Find("steamcmdline/connect_lobby")->ChildCount(), 0u);   // "-dx 11" is not its value
    EXPECT_NE(root.Find("steamcmdline/x"), nullptr);

    // A switch given again keeps only its last values; switches below it stay.
    eRegistry::FillCommandLine("cmdline", '-', "p", {"-adapter", "1", "-adapter/mode", "w", "-adapter", "2", "-adapter", "3", "4"});
    adapter = root.Find("cmdline/adapter");
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->Value(), "3");
    ASSERT_EQ(adapter->ChildCount(), 2u);
    EXPECT_EQ(adapter->ChildAt(0)->Name(), "mode");
    EXPECT_EQ(adapter->ChildAt(1)->Name(), "0x1");   // the name counts the node's children
    EXPECT_EQ(adapter->ChildAt(1)->Value(), "4");

    // Found by fuzzing: removing the old values read a removed value's name after freeing it when a
    // switch below ("-a/b") came after them.
    eRegistry::FillCommandLine("cmdline", '-', "p", {"-a", "v", "w", "-a/b", "-a", "x"});
    eRegistryNode* a = root.Find("cmdline/a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Value(), "x");
    ASSERT_EQ(a->ChildCount(), 1u);
    EXPECT_EQ(a->ChildAt(0)->Name(), "b");

    // A second fill starts afresh.
    eRegistry::FillCommandLine("cmdline", '-', "p", {"-only"});
    EXPECT_EQ(root.Find("cmdline/adapter"), nullptr);
    EXPECT_NE(root.Find("cmdline/only"), nullptr);
}

TEST(Registry, KeysAndDefaults)
{
    eCleanRegistry clean;
    eRegistryNode& root = eRegistry::Root();
    root.CreatePath("defaults/camera/speed", false)->SetValue("5");
    root.CreatePath("defaults/camera/zoom", false)->SetValue("2");

    eRegistryKey key = eRegistryKey::WithDefault("profile/camera", "defaults/camera");
    EXPECT_TRUE(key.Exists());
    EXPECT_EQ(eRegistryKey::Child(key, "speed").Value(), "5");
    EXPECT_EQ(root.Find("profile/camera/zoom")->Value(), "2");

    eRegistryKey lonely = eRegistryKey::WithDefault("profile/lonely", "defaults/none");
    EXPECT_FALSE(lonely.Exists());
    EXPECT_EQ(KvTest::FatalMessage([&] { lonely.Node(); }), "Registry node 'profile/lonely' not found");

    eRegistryKey indexed = eRegistryKey::ChildAt(eRegistryKey::FromString("defaults"), 7);
    EXPECT_EQ(KvTest::FatalMessage([&] { indexed.WritableNode(); }), "Can't write to indexed node");

    eRegistryKey fresh = eRegistryKey::FromString("made/by/key");
    fresh.SetValue("v");
    EXPECT_EQ(root.Find("made/by/key")->Value(), "v");

    // Copies: without clear they merge by name, with clear they replace.
    eRegistryKey source = eRegistryKey::FromString("defaults/camera");
    eRegistryKey target = eRegistryKey::FromString("copy");
    root.CreatePath("copy/extra", false)->SetValue("x");
    root.CreatePath("copy/speed", false)->SetValue("old");
    source.CopyTo(target, false);
    EXPECT_EQ(root.Find("copy/speed")->Value(), "5");
    EXPECT_NE(root.Find("copy/extra"), nullptr);
    source.CopyTo(target, true);
    EXPECT_EQ(root.Find("copy/extra"), nullptr);
    EXPECT_EQ(root.Find("copy")->ChildCount(), 2u);

    root.RemoveChildren("COPY");
    EXPECT_EQ(root.Find("copy"), nullptr);
}

TEST(Registry, Misuse)
{
    eCleanRegistry clean;
    eRegistryNode& root = eRegistry::Root();
    struct Case
    {
        std::function<void()> call;
        const char* message;
    };
    const Case cases[] = {
        {[&] { root.Find(""); }, "looking for registry node with empty name"},
        {[&] { root.Find("/a"); }, "looking for registry node with empty name"},
        {[&] { root.CreatePath("a", false); root.Find("a//b"); }, "looking for registry node with empty name"},
        {[&] { root.Find("a/"); }, "looking for registry node with empty name"},
        {[&] { root.AddChild("", false); }, "creating registry node with empty name"},
        {[&] { root.CreatePath("", true); }, "creating registry node with empty name"},
        {[&] { eRegistryKey::FromString(""); }, "registry key is empty"},
        {[&] { eSDLReader r; r.OpenText("{registry {(+ 1 2)}}", "registry"); root.Read(r); }, "unexpected token"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KvTest::FatalMessage(c.call), c.message);

    // Read from outside content, the same mistake is a data error.
    eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
    reader.OpenText("{registry {5}}", "registry");
    EXPECT_THROW(root.Read(reader), eSDLError);
    EXPECT_EQ(reader.LastError(), "unexpected token");
}

TEST(Registry, SwitchesThatNameNoNodeAreIgnored)
{
    // Found by fuzzing: "-/" ended the program with a fatal error while the command line was read.
    eCleanRegistry clean;
    std::string deep = "-a";
    for (int i = 0; i < eRegistryNode::kMaxDepth; ++i)
        deep += "/a";
    const std::vector<std::string> words = {"-/", "1", "-a/", "2", "-a//b", "3", "-/a", "4", deep, "5", "+/", "-ok", "6"};
    eRegistry::FillCommandLine("cmdline", '-', "p", words);
    eRegistry::FillCommandLine("steamcmdline", '+', "p", words);
    eRegistryNode& root = eRegistry::Root();
    // Only "-ok" made a node; the values of the refused switches belong to nothing.
    ASSERT_EQ(root.Find("cmdline")->ChildCount(), 1u);
    EXPECT_EQ(root.Find("cmdline/ok")->Value(), "6");
    EXPECT_EQ(root.Find("steamcmdline")->ChildCount(), 0u);

    // A path as deep as allowed is still one switch.
    std::string deepest = deep.substr(0, deep.size() - 2);
    eRegistry::FillCommandLine("cmdline", '-', "p", {deepest, "7"});
    EXPECT_EQ(root.Find(deepest.substr(1).insert(0, "cmdline/"))->Value(), "7");
}

TEST(Registry, HostileRegistryTextIsADataError)
{
    // Found by fuzzing: names with empty segments were fatal even for outside content, and
    // nesting recursed without bound.
    eCleanRegistry clean;
    std::string deep = "{registry ";
    for (int i = 0; i <= eRegistryNode::kMaxDepth + 1; ++i)
        deep += "{a ";
    // Few blocks, but each names a long path: the nodes nest as deep as the blocks above.
    std::string longPath = "a";
    for (int i = 1; i < eRegistryNode::kMaxDepth / 2 + 1; ++i)
        longPath += "/a";
    std::string deepPaths = "{registry {\"" + longPath + "\" {\"" + longPath + "\" 1}}}";
    const struct
    {
        std::string text;
        const char* error;
    } cases[] = {
        {"{registry {\"a/\" 1}}", "unexpected token"},
        {"{registry {\"/a\" 1}}", "unexpected token"},
        {"{registry {\"a//b\" 1}}", "unexpected token"},
        {"{registry {\"\" 1}}", "unexpected token"},
        {deep, "registry nesting too deep"},
        {deepPaths, "registry nesting too deep"},
    };
    for (const auto& c : cases)
    {
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(c.text, "registry");
        EXPECT_THROW(eRegistry::Root().Read(reader), eSDLError) << c.text.substr(0, 40);
        EXPECT_EQ(reader.LastError(), c.error) << c.text.substr(0, 40);
        eRegistry::Root().Clear();
    }
    // Shipped data keeps the fatal ending.
    EXPECT_EQ(KvTest::FatalMessage([&] {
                  eSDLReader reader;
                  reader.OpenText("{registry {\"a/\" 1}}", "registry");
                  eRegistry::Root().Read(reader);
              }),
              "unexpected token");
}
