#pragma once
// Reflected containers: data objects that own an ordered list of element data objects and show
// each element to the reflection layer as a child node (its name, possibly empty, and its index
// form one path item). Get, set, read, write, collect, apply and clear-changed reach into the
// elements; the property editor's operations edit the list itself (add, delete, rename or copy,
// move, switch, expand, list choices, list children). A container is declared in its owner's
// property function as a group, so that paths and blocks continue into its elements:
//
//     DDA::Group("units", units);   // {units {"a" {speed 3}} {"b" ...}}
//
// Elements are written as blocks named after them; a disabled element's block carries the label
// "#", an expanded one "+", both "#+". Destroying a container frees its list but not its
// elements, except for eSimpleNamedVector; owners call Clear when they need to.

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/dda/server.h"
#include "text/tag.h"

namespace DDA
{
    class eScope;

    enum eVectorFlags : uint32_t
    {
        VECTOR_VISIT = 0x0001,
        VECTOR_UNIQUE_NAMES = 0x0002,
        VECTOR_CAN_ADD = 0x0004,
        VECTOR_CAN_INSERT = 0x0008,
        VECTOR_CAN_RENAME = 0x0010,
        VECTOR_CAN_DELETE = 0x0020,
        VECTOR_CAN_SWITCH = 0x0040,
        VECTOR_CONFIRM_DELETE = 0x0080,
        VECTOR_CAN_MOVE = 0x0100,
        VECTOR_CAN_COPY = 0x0200,
        VECTOR_FIXED = 0x0400,
        VECTOR_FLAG_0800 = 0x0800,
        VECTOR_ELEMENT_CHOICES = 0x1000,
        VECTOR_BARE_NAMES = 0x2000,
        VECTOR_ELEMENT_LEVEL_1 = 0x4000,
        VECTOR_CHANGED = 0x8000,
        ELEMENT_ADDRESSED = 0x10000,
        // Visit, unique names, add, rename, delete, confirm delete: most containers.
        VECTOR_DEFAULT_FLAGS = 0x00B7,
    };

    // The per-element tristate word: nine 2-bit fields (3 inherit, 0 off, 1 or 2 on), preset to all ones.
    enum : uint32_t
    {
        kElementAttributesInherit = 0x3FFFF,
    };
    // The container bit each tristate field overrides, in field order.
    inline constexpr uint32_t kElementAttributeBits[9] = {VECTOR_VISIT,     VECTOR_CAN_RENAME,     VECTOR_CAN_DELETE,
                                                          VECTOR_CAN_INSERT, VECTOR_FLAG_0800,     VECTOR_CAN_SWITCH,
                                                          VECTOR_CONFIRM_DELETE, VECTOR_CAN_COPY, VECTOR_CAN_MOVE};

    // A plain list of values of any type, used alone for value containers and as a part of the
    // reflected ones.
    template <class T>
    class eContainerBase
    {
    public:
        virtual ~eContainerBase() = default;
        std::vector<T> items;
    };

    class eGenericVector : public eServer
    {
    public:
        eGenericVector() = default;
        ~eGenericVector() override = default;
        eGenericVector(const eGenericVector&) = delete;
        eGenericVector& operator=(const eGenericVector&) = delete;

        const char* GetClassName() const override { return "generic vector"; }
        void Properties() override;

        virtual void AddElement(eServer* element) { elements.push_back(element); }
        virtual void GetElementAttributes(eServer* element, uint32_t& tristate) {}
        virtual void GetElementName(std::string& out, eServer* element) {}
        virtual bool SetElementName(eServer* element, std::string_view name) { return false; }
        virtual void DeleteElement(eServer* element) { delete element; }
        virtual eServer* CreateElement(std::string_view name) { return nullptr; }
        virtual void SetElementEnabled(eServer* element, bool enabled) {}
        virtual bool IsElementEnabled(eServer* element) { return true; }
        virtual void SetElementExpanded(eServer* element, bool expanded) {}
        virtual bool IsElementExpanded(eServer* element) { return false; }
        virtual void SetElementChanged(eServer* element, bool changed) {}
        virtual bool IsElementChanged(eServer* element) { return false; }
        virtual const char* GetChoiceBrowser() { return "input"; }
        virtual int IndexOfName(std::string_view name);
        virtual void GetElementChoices(std::vector<std::string>& out) {}

        void Clear();
        eServer* FindOrAddElement(std::string_view name, bool* created);
        eServer* ElementAt(size_t index) const { return elements[index]; }
        size_t Count() const { return elements.size(); }
        bool LocateAddressed(eScope& request, int* index);
        std::string ElementName(eServer* element);
        // Whether the operations that walk all elements visit this one (tristate field 0).
        bool IsVisited(eServer* element);

        uint32_t flags = 0;

    protected:
        std::vector<eServer*> elements;

    private:
        void VisitElement(eScope& q, size_t i, int32_t index);
        void Write(eScope& q);
        void CollectOne(eScope& q, size_t i);
        void ElementAttributesQuery(eScope& q);
        void Rename(eScope& q);
        void Move(eScope& q);
        void ListChoices(eScope& q);
        void CollectMarked(eScope& q, bool expanded);
    };

    template <class T>
    struct eContainerCopyPolicy_None
    {
    };
    template <class T>
    struct eContainerCopyPolicy_Copy
    {
    };
    template <class T>
    struct eContainerCopyPolicy_Restrict
    {
    };

    // Gives the list its element type (a data object; it may still be incomplete where the
    // container is declared, so that elements can hold containers of their own kind).
    template <class T, template <class> class Policy = eContainerCopyPolicy_None>
    class eTemplatedVector : public eGenericVector
    {
    public:
        eTemplatedVector() = default;
        eTemplatedVector(const eTemplatedVector& source)
            requires std::same_as<Policy<T>, eContainerCopyPolicy_Copy<T>>
        {
            for (eServer* element : source.elements)
                AddElement(element ? new T(*static_cast<T*>(element)) : nullptr);
        }

        T* At(size_t index) const
        {
            static_assert(std::derived_from<T, eServer>, "container elements are data objects");
            return static_cast<T*>(elements[index]);
        }
        T* operator[](size_t index) const { return At(index); }
        size_t size() const { return elements.size(); }
        bool empty() const { return elements.empty(); }
        void Add(T* element) { AddElement(element); }
    };

    // Elements told apart by index: their names are empty.
    template <class T, template <class> class Policy = eContainerCopyPolicy_None>
    class eVector : public eTemplatedVector<T, Policy>
    {
    public:
        eVector() = default;
        eVector(const eVector& source) = default;

        eServer* CreateElement(std::string_view name) override
        {
            T* element = new T();
            this->SetElementName(element, name);
            return element;
        }
    };

    // Elements keyed by their `name` tag (lower case).
    template <class T, template <class> class Policy = eContainerCopyPolicy_None>
    class eNamedVector : public eVector<T, Policy>
    {
    public:
        eNamedVector() = default;
        eNamedVector(const eNamedVector& source) = default;

        void GetElementName(std::string& out, eServer* element) override
        {
            out = static_cast<T*>(element)->name.ToString();
        }
        bool SetElementName(eServer* element, std::string_view name) override
        {
            static_cast<T*>(element)->name.Assign(name);
            return true;
        }
        T* Find(std::string_view name)
        {
            const int index = this->IndexOfName(name);
            return index < 0 ? nullptr : this->At(size_t(index));
        }
    };

    // A named vector that deletes its elements when destroyed.
    template <class T, int Owning = 1, template <class> class Policy = eContainerCopyPolicy_None>
    class eSimpleNamedVector : public eNamedVector<T, Policy>
    {
    public:
        eSimpleNamedVector() { this->flags = VECTOR_DEFAULT_FLAGS; }
        // A copy starts from an empty list of copies; the class keeps its own settings.
        eSimpleNamedVector(const eSimpleNamedVector& source) : eNamedVector<T, Policy>(source)
        {
            this->flags = VECTOR_DEFAULT_FLAGS;
        }
        ~eSimpleNamedVector() override
        {
            if (Owning)
                this->Clear();
        }
    };

    // An element type made of T and a tag key behind it, for named containers over element types
    // without a name of their own.
    template <class Key, class T>
        requires std::derived_from<T, eServer>
    class eNamedVectorEntry : public T
    {
    public:
        eNamedVectorEntry() = default;
        eNamedVectorEntry(const eNamedVectorEntry& other) = default;
        Key name;
    };
}
