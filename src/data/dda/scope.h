#pragma once
// Requests and contexts of the property protocol. A caller describes what it wants from a data
// object in a request (DDA::eScope: operation code, requested path, value holder, reader, writer,
// entries ...), installs it as the calling thread's current request and runs the object's property
// function; every declaration goes through DDA::VisitProperty, which tells the declaration's
// accessor what to do with its field. A per-thread stack of at most 64 contexts carries the state
// between a declaration and its accessor and keeps nested objects apart. Everything here is per
// thread and takes no lock.

#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "data/dda/attributes.h"
#include "data/dda/parameter_path.h"

class eSDLReader;
class eSDLWriter;

namespace DDA
{
    class eValue;
    class eServer;
    class eFunction;
    struct eEntry;

    enum eOperation : uint32_t
    {
        OP_GET = 0x302,
        OP_SET = 0x303,
        OP_READ = 0x304,
        OP_WRITE_PATH = 0x305,
        OP_COLLECT = 0x602,
        OP_APPLY = 0x603,
        OP_WRITE = 0x605,
        OP_WRITE_GROUP = 0x8205,
        OP_SIGNATURE = 0x906,
        OP_CALL = 0x907,
        OP_RUN_FUNCTION = 0x1107,
        OP_CLEAR_CHANGED = 0x200F,
        OP_ELEMENT_ATTRIBUTES = 0x2106,
        OP_DELETE_ELEMENT = 0x2108,
        OP_ADD_ELEMENT = 0x2109,
        OP_RENAME_ELEMENT = 0x210A,
        OP_MOVE_ELEMENT = 0x210B,
        OP_SWITCH_ELEMENT = 0x210C,
        OP_EXPAND_ELEMENT = 0x210D,
        OP_LIST_CHOICES = 0x2110,
        OP_LIST_CHILDREN = 0x2401,
        OP_EXPAND_ALL = 0x240D,
        OP_COLLECT_DISABLED = 0x240E,
        OP_COLLECT_EXPANDED = 0x240F,

        OP_SEEK_ONE = 0x100,    // seeks one requested path
        OP_VISITED = 0x200,     // answered by DDA::VisitProperty
        OP_SEEK_GROUP = 0x8000, // seeks everything under a requested group

        OP_FOUND = 0x10000,
        OP_STORE_BACK = 0x20000,
        OP_WITH_TEXT = 0x40000,
    };

    enum eContextMode : int32_t
    {
        CONTEXT_IDLE = 0,
        CONTEXT_GET = 1,
        CONTEXT_SET = 2,
        CONTEXT_READ = 4,
        CONTEXT_WRITE = 8,
    };

    enum eContextFlags : uint8_t
    {
        CONTEXT_READ_AS_SET = 1,
        CONTEXT_WRITE_AS_GET = 2,
        CONTEXT_NAMELESS = 4,
        CONTEXT_LINE_BREAK = 8,
    };

    // Options of eContext::OpenBlock.
    enum eBlockOptions : uint32_t
    {
        BLOCK_QUOTE = 1,
        BLOCK_LABEL_DISABLED = 2, // "#"
        BLOCK_LABEL_EXPANDED = 4, // "+"
        BLOCK_GROUP = 8,          // keep open as a group
    };

    class eScope
    {
    public:
        explicit eScope(uint32_t operation, bool push = true);
        ~eScope();
        eScope(const eScope&) = delete;
        eScope& operator=(const eScope&) = delete;

        uint16_t Code() const { return uint16_t(operation & 0xFFFF); }
        bool Found() const { return (operation & OP_FOUND) != 0; }
        void SetFound() { operation |= OP_FOUND; }
        bool Has(uint32_t bit) const { return (operation & bit) != 0; }
        uint32_t Depth() const { return currentPath.Size(); }

        // Whether a declaration of this name is the requested property at the current depth.
        bool MatchProperty(std::string_view name) const;
        static void EndGroupOf(eScope& scope);

        void Push();
        void Pop();

        eParameterPath currentPath;
        uint32_t operation;

        // get, set, read, partial writes
        eParameterPath requestedPath;
        eValue* value = nullptr;
        std::string* text = nullptr;
        const std::type_info* requiredType = nullptr;
        eSDLReader* reader = nullptr;
        eSDLWriter* writer = nullptr;
        // collect and apply values
        std::vector<eEntry>* entries = nullptr;
        // functions: the argument request, the declared result type, the function object to run
        eScope* argumentScope = nullptr;
        const std::type_info* resultType = nullptr;
        eFunction* functionObject = nullptr;
        // container editing: flag argument, result word, choices and path lists
        bool flagArgument = false;
        uint32_t resultWord = 0;
        std::vector<std::string>* textList = nullptr;
        std::vector<eParameterPath>* pathList = nullptr;

    private:
        bool pushed = false;
        uint32_t contextDepth = 0; // stack depth with this request's own context
    };

    class eContext
    {
    public:
        void EndProperty();
        void Begin(int32_t mode, std::string_view name, const eAttributes& a);
        void BeginValue(int32_t mode, eValue* holder, std::string* textTarget, const eAttributes& a);
        void OpenBlock(std::string_view name, uint32_t options);
        void CloseBlock(bool popGroup);
        eSDLWriter* Writer() const;

        int32_t mode = CONTEXT_IDLE;
        eValue* value = nullptr;
        eAttributes attributes;
        std::string* text = nullptr;
        eScope* scope = nullptr;
        std::vector<std::string> writtenPath;
        std::vector<std::string> targetPath;
        uint8_t flags = CONTEXT_LINE_BREAK;

    private:
        friend void PushContext(eScope*);
        friend void PopContext(eScope*);
        void CloseWrittenGroups();
    };

    static constexpr uint32_t kContextCapacity = 64;

    eContext* CurrentContext();
    eScope* CurrentScope();
    uint32_t ContextDepth();
    void PushContext(eScope* request = nullptr);
    void PopContext(eScope* request = nullptr);
    int32_t TakeContextMode(eContext& context);

    // Declarations, called from inside a property function.
    int32_t VisitProperty(std::string_view name, const std::type_info& type, const eAttributes& a);
    bool BeginGroup(std::string_view name);
    void EndGroup();

    // The path of a declaration: the current group path, the name (when not empty or asked for),
    // trailing flag cleared.
    eParameterPath PathWithName(const eScope& request, std::string_view name, bool keepEmptyName);

    // Entry points: each builds a request, runs the object's property function and tells whether a
    // declaration took it.
    bool GetProperty(eServer& object, const eParameterPath& path, eValue& holder,
                     const std::type_info* requiredType = nullptr, uint32_t extraBits = 0, std::string* text = nullptr);
    bool SetProperty(eServer& object, const eParameterPath& path, eValue& holder,
                     const std::type_info* requiredType = nullptr, uint32_t extraBits = 0, std::string* text = nullptr);
    void ClearChanged(eServer& object);
}
