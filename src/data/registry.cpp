#include "data/registry.h"

#include <algorithm>
#include <cstdio>

#include "base/fatal_error.h"
#include "data/sdl_reader.h"
#include "text/text_utils.h"

namespace RegistryDetail
{
    [[noreturn]] void Fatal(const char* message)
    {
        FatalError(eReportPlace{"eRegistry", 0}, message, APP_ERROR);
    }

    // A path of nodes: no empty segment and not deeper than any text may nest (nodes are
    // destroyed and copied recursively).
    bool IsNodePath(const std::string& path)
    {
        if (path.empty() || path.front() == '/' || path.back() == '/' || path.find("//") != std::string::npos)
            return false;
        return std::count(path.begin(), path.end(), '/') < eRegistryNode::kMaxDepth;
    }

    void UnexpectedToken(eSDLReader& reader)
    {
        // A registry read from outside content (exception mode) reports a data error instead.
        if (reader.ErrorMode() == eSDLReader::ERROR_FATAL)
            Fatal("unexpected token");
        reader.ReportError("eRegistry", 0, "unexpected token");
    }
}

void eRegistryNode::Read(eSDLReader& reader)
{
    ReadNested(reader, 0);
}

void eRegistryNode::ReadNested(eSDLReader& reader, int32_t depth)
{
    if (!reader.Peek(TOKEN_BLOCK_START) && !reader.Peek(TOKEN_BLOCK_END))
    {
        const eSDLToken& t = reader.NextToken();
        if (t.kind != TOKEN_IDENTIFIER && t.kind != TOKEN_KEYWORD && t.kind != TOKEN_STRING && t.kind != TOKEN_FLOAT &&
            t.kind != TOKEN_INTEGER)
            RegistryDetail::UnexpectedToken(reader);
        value = t.Text();
    }
    while (reader.Peek(TOKEN_BLOCK_START))
    {
        reader.ReadBlockStart();
        const eSDLToken& t = reader.NextToken();
        if (t.kind != TOKEN_IDENTIFIER && t.kind != TOKEN_KEYWORD && t.kind != TOKEN_STRING)
            RegistryDetail::UnexpectedToken(reader);
        // "a/b" names a path; an empty name or segment ("", "/a", "a/", "a//b") names no node.
        if (!RegistryDetail::IsNodePath(t.Text()))
            RegistryDetail::UnexpectedToken(reader);
        // Depth counts nodes, not blocks: "{a/b/c ...}" nests three levels in one block.
        int32_t childDepth = depth + 1 + static_cast<int32_t>(std::count(t.TextView().begin(), t.TextView().end(), '/'));
        if (childDepth > kMaxDepth)
        {
            // Deeper nesting than any setting needs would only exhaust the stack.
            if (reader.ErrorMode() == eSDLReader::ERROR_FATAL)
                RegistryDetail::Fatal("registry nesting too deep");
            reader.ReportError("eRegistry", 0, "registry nesting too deep");
        }
        eRegistryNode* child = CreatePath(t.Text(), true);
        child->ReadNested(reader, childDepth);
        reader.ReadBlockEnd();
    }
}

void eRegistryNode::Clear()
{
    children.clear();
    value.clear();
}

void eRegistryNode::CopyTo(eRegistryNode& target, bool clear) const
{
    if (&target == this)
        return;
    if (clear)
        target.Clear();
    for (const auto& child : children)
    {
        eRegistryNode* copy = target.AddChild(child->name, false);
        copy->name = child->name;
        child->CopyTo(*copy, clear);
    }
    target.value = value;
}

eRegistryNode* eRegistryNode::Find(const std::string& path)
{
    if (path.empty())
        RegistryDetail::Fatal("looking for registry node with empty name");
    // One segment at a time, without recursion: a path may be as long as a command-line word.
    eRegistryNode* node = this;
    size_t at = 0;
    for (;;)
    {
        size_t slash = path.find('/', at);
        std::string head = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (head.empty())
            RegistryDetail::Fatal("looking for registry node with empty name");
        node = node->FindChild(head);
        if (node == nullptr || slash == std::string::npos)
            return node;
        at = slash + 1;
    }
}

eRegistryNode* eRegistryNode::FindChild(const std::string& childName)
{
    if (childName.empty())
        RegistryDetail::Fatal("looking for registry node with empty name");
    for (const auto& child : children)
        if (EqualsIgnoringAsciiCase(child->name, childName))
            return child.get();
    return nullptr;
}

eRegistryNode* eRegistryNode::AddChild(const std::string& childName, bool forceNew)
{
    if (childName.empty())
        RegistryDetail::Fatal("creating registry node with empty name");
    if (!forceNew)
        if (eRegistryNode* existing = FindChild(childName))
            return existing;
    children.push_back(std::make_unique<eRegistryNode>(childName));
    return children.back().get();
}

eRegistryNode* eRegistryNode::CreatePath(const std::string& path, bool forceNew)
{
    if (path.empty())
        RegistryDetail::Fatal("creating registry node with empty name");
    eRegistryNode* node = this;
    size_t at = 0;
    for (;;)
    {
        size_t slash = path.find('/', at);
        node = node->AddChild(path.substr(at, slash == std::string::npos ? std::string::npos : slash - at), forceNew);
        if (slash == std::string::npos)
            return node;
        at = slash + 1;
    }
}

void eRegistryNode::RemoveChildren(const std::string& childName)
{
    // A copy: the name may be a removed child's own, freed while later children are compared with it.
    const std::string name = childName;
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [&](const std::unique_ptr<eRegistryNode>& c) { return EqualsIgnoringAsciiCase(c->name, name); }),
                   children.end());
}

namespace eRegistry
{
    eRegistryNode& Root()
    {
        static eRegistryNode root;
        return root;
    }

    void Load(const std::string& resourceName)
    {
        Root().Clear();
        eSDLReader reader;
        reader.OpenSigned(eResourceName::Normalized(resourceName), "registry");
        Root().Read(reader);
        reader.Close();
    }

    void FillCommandLine(const std::string& nodeName, char switchCharacter, const std::string& modulePath,
                         const std::vector<std::string>& words)
    {
        eRegistryNode* node = Root().AddChild(nodeName, false);
        node->Clear();
        node->SetValue(modulePath);
        eRegistryNode* current = nullptr;
        for (const std::string& word : words)
        {
            if (word.empty())
                continue;
            if (word[0] == '-' || word[0] == '+')
            {
                // Either sign ends the switch before it; only this fill's sign starts a new one.
                current = nullptr;
                if (word[0] == switchCharacter && word.size() > 1)
                {
                    std::string path = word.substr(1);
                    // A switch naming no node ("-/", "-a/", "-a//b") is dropped with its values:
                    // launch options may come from outside and must not end the program.
                    if (RegistryDetail::IsNodePath(path))
                    {
                        current = node->CreatePath(path, false);
                        // A switch given again replaces its values: the last one wins.
                        current->SetValue("");
                        for (size_t i = current->ChildCount(); i-- > 0;)
                            if (i < current->ChildCount() && current->ChildAt(i)->Name().rfind("0x", 0) == 0)
                                current->RemoveChildren(current->ChildAt(i)->Name());
                    }
                    else
                        KV_WARNING("Command-line switch '" + word + "' names no registry node; ignored");
                }
                continue;
            }
            if (current == nullptr)
                continue;
            if (current->Value().empty())
            {
                current->SetValue(word);
                continue;
            }
            char childName[24];
            std::snprintf(childName, sizeof childName, "0x%zx", current->ChildCount());
            current->AddChild(childName, true)->SetValue(word);
        }
    }

    std::vector<std::string> SplitCommandLine(const std::string& commandLine)
    {
        size_t at = 0;
        while (at < commandLine.size() && commandLine[at] == ' ')
            ++at;
        if (at < commandLine.size() && commandLine[at] == '"')
        {
            size_t close = commandLine.find('"', at + 1);
            at = close == std::string::npos ? commandLine.size() : close + 1;
        }
        else
        {
            size_t blank = commandLine.find(' ', at);
            at = blank == std::string::npos ? commandLine.size() : blank;
        }
        std::vector<std::string> words;
        while (at < commandLine.size())
        {
            size_t blank = commandLine.find(' ', at);
            std::string word = commandLine.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
            if (!word.empty())
                words.push_back(std::move(word));
            if (blank == std::string::npos)
                break;
            at = blank + 1;
        }
        return words;
    }
}

eRegistryKey::eRegistryKey(bool boundToRoot)
{
    if (boundToRoot)
        node = &eRegistry::Root();
}

eRegistryKey eRegistryKey::FromString(const std::string& keyPath)
{
    if (keyPath.empty())
        RegistryDetail::Fatal("registry key is empty");
    eRegistryKey key;
    key.path = keyPath;
    key.node = eRegistry::Root().Find(keyPath);
    return key;
}

eRegistryKey eRegistryKey::WithDefault(const std::string& keyPath, const std::string& defaultKeyPath)
{
    eRegistryKey key = FromString(keyPath);
    key.defaultPath = defaultKeyPath;
    return key;
}

eRegistryKey eRegistryKey::Child(const eRegistryKey& parent, const std::string& childName)
{
    eRegistryKey key;
    key.path = parent.path.empty() ? childName : parent.path + "/" + childName;
    eRegistryKey copy = parent;
    key.node = copy.Node()->Find(childName);
    if (!parent.defaultPath.empty())
        key.defaultPath = parent.defaultPath + "/" + childName;
    return key;
}

eRegistryKey eRegistryKey::ChildAt(const eRegistryKey& parent, int index)
{
    eRegistryKey key;
    eRegistryKey copy = parent;
    eRegistryNode* parentNode = copy.Node();
    if (index < 0 || static_cast<size_t>(index) >= parentNode->ChildCount())
        return key;
    eRegistryNode* child = parentNode->ChildAt(static_cast<size_t>(index));
    key.node = child;
    key.path = parent.path.empty() ? child->Name() : parent.path + "/" + child->Name();
    if (!parent.defaultPath.empty())
        key.defaultPath = parent.defaultPath + "/" + child->Name();
    return key;
}

void eRegistryKey::Resolve()
{
    if (path.empty())
        RegistryDetail::Fatal("registry key is empty");
    node = eRegistry::Root().Find(path);
}

bool eRegistryKey::Exists()
{
    if (node == nullptr)
        Materialize();
    return node != nullptr;
}

void eRegistryKey::Materialize()
{
    if (defaultPath.empty())
        return;
    eRegistryNode* defaults = eRegistry::Root().Find(defaultPath);
    if (defaults == nullptr)
        return;
    if (path.empty())
        RegistryDetail::Fatal("Can't write to indexed node");
    eRegistryNode* own = eRegistry::Root().CreatePath(path, false);
    defaults->CopyTo(*own, false);
    node = eRegistry::Root().Find(path);
}

eRegistryNode* eRegistryKey::Node()
{
    if (node == nullptr)
        Materialize();
    if (node == nullptr)
        FatalErrorString(eReportPlace{"eRegistry", 0}, "Registry node '" + path + "' not found", APP_ERROR);
    return node;
}

eRegistryNode* eRegistryKey::WritableNode()
{
    if (node != nullptr)
        return node;
    if (path.empty())
        RegistryDetail::Fatal("Can't write to indexed node");
    node = eRegistry::Root().CreatePath(path, false);
    return node;
}

void eRegistryKey::CopyTo(eRegistryKey& target, bool clear)
{
    if (node == nullptr)
        return;
    node->CopyTo(*target.WritableNode(), clear);
}

std::string eRegistryKey::Value()
{
    if (node == nullptr)
        Materialize();
    return node ? node->Value() : std::string();
}
