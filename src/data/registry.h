#pragma once
// The registry: the process-wide tree of named settings the engine consults for start-up switches
// and fixed configuration. One root; nodes with a name (compared ignoring ASCII case), a text value
// and ordered children (several may share a name; lookups find the first). Paths are "/"-separated
// ("cmdline/adapter").
//
// Start-up fills it once, on the start-up thread: the root from "/set/registry.reg" (a block text
// file with the signature "registry"), then the command line under "cmdline" ('-' switches) and the
// store's launch options under "steamcmdline" ('+' switches); extra values of a switch become its
// children "0x0", "0x1", ... Afterwards any thread reads it; writes (writable keys, materialised
// defaults) stay on one thread at a time. Misuse (empty names, a missing node asked for by Node())
// is a fatal error of the program.

#include <memory>
#include <string>
#include <vector>

class eSDLReader;

class eRegistryNode
{
public:
    eRegistryNode() = default;
    explicit eRegistryNode(std::string nodeName) : name(std::move(nodeName)) {}

    // Nodes nested deeper than kMaxDepth levels below the node read into are an error of the text
    // (the data error in the reader's exception mode).
    static constexpr int32_t kMaxDepth = 256;
    void Read(eSDLReader& reader);
    void Clear();
    void CopyTo(eRegistryNode& target, bool clear) const;
    eRegistryNode* Find(const std::string& path);
    eRegistryNode* FindChild(const std::string& childName);
    eRegistryNode* AddChild(const std::string& childName, bool forceNew);
    eRegistryNode* CreatePath(const std::string& path, bool forceNew);
    void RemoveChildren(const std::string& childName);

    const std::string& Name() const { return name; }
    const std::string& Value() const { return value; }
    void SetValue(std::string text) { value = std::move(text); }
    size_t ChildCount() const { return children.size(); }
    eRegistryNode* ChildAt(size_t index) const { return index < children.size() ? children[index].get() : nullptr; }

private:
    void ReadNested(eSDLReader& reader, int32_t depth);

    std::string name;
    std::string value;
    std::vector<std::unique_ptr<eRegistryNode>> children;
};

namespace eRegistry
{
    eRegistryNode& Root();
    // Clears the root and reads it from a block text file signed "registry".
    void Load(const std::string& resourceName);
    // Fills "<nodeName>": cleared, its value the module path, then every word starting with the switch
    // character names a switch and the words after it are its values. A word starting with '-' or '+'
    // always ends the current switch; words before the first switch are ignored. A switch whose path
    // has an empty segment ("-/", "-a/", "-a//b") or is deeper than kMaxDepth is ignored with a
    // warning, together with its values.
    void FillCommandLine(const std::string& nodeName, char switchCharacter, const std::string& modulePath,
                         const std::vector<std::string>& words);
    // The process command line as one text: the program's own path (quoted, or up to the first blank)
    // is removed and the rest is split at blanks.
    std::vector<std::string> SplitCommandLine(const std::string& commandLine);
}

class eRegistryKey
{
public:
    explicit eRegistryKey(bool boundToRoot = false);
    static eRegistryKey FromString(const std::string& path);
    static eRegistryKey FromText(const std::string& path) { return FromString(path); }
    static eRegistryKey Child(const eRegistryKey& parent, const std::string& childName);
    static eRegistryKey ChildAt(const eRegistryKey& parent, int index);
    // A key whose content comes from the default path's subtree when its own node is missing.
    static eRegistryKey WithDefault(const std::string& path, const std::string& defaultPath);

    void Resolve();
    bool Exists();
    void Materialize();
    eRegistryNode* Node();
    eRegistryNode* WritableNode();
    void CopyTo(eRegistryKey& target, bool clear);

    const std::string& Path() const { return path; }
    const std::string& DefaultPath() const { return defaultPath; }
    // The node's value ("" when the key has no node).
    std::string Value();
    void SetValue(const std::string& text) { WritableNode()->SetValue(text); }

private:
    std::string path;
    std::string defaultPath;
    eRegistryNode* node = nullptr;
};
