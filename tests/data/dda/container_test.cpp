#include "dda_test_support.h"

namespace
{
    using DDA::eParameterPath;
    using KvDdaTest::eWeapon;

    class eArmoury : public DDA::eServer
    {
    public:
        void Properties() override
        {
            DDA::Group("weapons", weapons);
            DDA::Group("spares", spares);
        }
        KvDdaTest::eWeapons weapons;
        KvDdaTest::eSpares spares;
    };

    struct eEdit
    {
        uint32_t op;
        const char* path;
        bool flag = false;
        std::string text;
    };

    // Runs one editing request on the owner; gives whether a container took it.
    bool Edit(DDA::eServer& owner, uint32_t op, eParameterPath path, bool flag = false, std::string* text = nullptr,
              std::vector<std::string>* textList = nullptr, std::vector<eParameterPath>* pathList = nullptr,
              uint32_t* result = nullptr, eParameterPath* requestedAfter = nullptr)
    {
        DDA::eScope q(op);
        q.requestedPath = std::move(path);
        q.flagArgument = flag;
        q.text = text;
        q.textList = textList;
        q.pathList = pathList;
        owner.Properties();
        if (result)
            *result = q.resultWord;
        if (requestedAfter)
            *requestedAfter = q.requestedPath;
        return q.Found();
    }

    std::vector<std::string> Names(DDA::eGenericVector& v)
    {
        std::vector<std::string> out;
        for (size_t i = 0; i < v.Count(); ++i)
            out.push_back(v.ElementName(v.ElementAt(i)));
        return out;
    }

    eParameterPath Indexed(std::initializer_list<std::pair<const char*, int>> items, bool trailing = false)
    {
        eParameterPath p;
        for (const auto& [name, index] : items)
            p.Push(name, index);
        p.SetTrailing(trailing);
        return p;
    }

    class eLooseNames : public DDA::eNamedVector<eWeapon>
    {
    public:
        eLooseNames() { flags = DDA::VECTOR_VISIT | DDA::VECTOR_CAN_ADD; }
        ~eLooseNames() override { Clear(); }
    };
}

TEST(Containers, ReadingMergesUniqueNamesAndAppendsOtherwise)
{
    eArmoury a;
    KvDdaTest::ReadText(a, "{weapons {\"Cannon\" {ammo 1}} {\"cannon\" {range 2}}}{spares {\"\" {ammo 1}} {\"\" {ammo 2}}}");
    ASSERT_EQ(a.weapons.size(), 1u);
    EXPECT_EQ(a.weapons[0]->ammo, 1);
    EXPECT_EQ(a.weapons[0]->range, 2.0f);
    ASSERT_EQ(a.spares.size(), 2u);
    EXPECT_EQ(a.spares[1]->ammo, 2);

    struct eLoose : DDA::eServer
    {
        void Properties() override { DDA::Group("list", list); }
        eLooseNames list;
    } loose;
    KvDdaTest::ReadText(loose, "{list {a {ammo 1}} {a {ammo 2}}}");
    EXPECT_EQ(Names(loose.list), (std::vector<std::string>{"a", "a"}));
}

TEST(Containers, LabelsCarryDisabledAndExpandedStates)
{
    eArmoury a;
    a.weapons.Add("c", 0).expanded = true;
    KvDdaTest::ReadText(a, "{weapons {##+ \"a\"} {## \"b\"} {\"c\" {ammo 4}}}");
    struct Case
    {
        const char* name;
        bool enabled, expanded;
    };
    const Case kCases[] = {{"a", false, true}, {"b", false, false}, {"c", true, true}};
    for (const Case& c : kCases)
    {
        eWeapon* w = a.weapons.Find(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->enabled, c.enabled) << c.name;
        EXPECT_EQ(w->expanded, c.expanded) << c.name;
    }
    // Outside an object's reading, the disabled blocks are skipped by the reader.
    eSDLReader reader;
    reader.OpenText("{##+ \"a\" {ammo 1}} {x}");
    EXPECT_TRUE(reader.Peek(TOKEN_BLOCK_START));
    reader.ReadBlockStart();
    EXPECT_EQ(reader.ReadIdentifier(), "x");
}

TEST(Containers, ElementNamesAreQuotedUnlessBareAndIdentifiers)
{
    eArmoury a;
    a.weapons.Add("plain", 0);
    a.weapons.Add("9lives", 0);
    a.weapons.Add("a b", 0);
    auto blockNames = [&] {
        std::string text = KvDdaTest::WriteText(a);
        std::vector<std::string> out;
        for (const char* name : {"plain", "9lives", "a b"})
            out.push_back(text.find(std::string("{") + name) != std::string::npos ? "bare" : "quoted");
        return out;
    };
    EXPECT_EQ(blockNames(), (std::vector<std::string>{"quoted", "quoted", "quoted"}));
    a.weapons.flags |= DDA::VECTOR_BARE_NAMES;
    EXPECT_EQ(blockNames(), (std::vector<std::string>{"bare", "quoted", "quoted"}));
}

TEST(Containers, IndexedElementsAreReachedByIndexOrFirstAnswer)
{
    eArmoury a;
    for (int i = 0; i < 3; ++i)
    {
        auto* w = new eWeapon();
        w->ammo = 10 + i;
        a.spares.Add(w);
    }
    DDA::eValue v;
    ASSERT_TRUE(DDA::GetProperty(a, Indexed({{"spares", -1}, {"", 1}, {"ammo", -1}}), v));
    int32_t ammo = 0;
    DDA::Unpack(v, ammo);
    EXPECT_EQ(ammo, 11);
    ASSERT_TRUE(DDA::GetProperty(a, Indexed({{"spares", -1}, {"", -1}, {"ammo", -1}}), v));
    DDA::Unpack(v, ammo);
    EXPECT_EQ(ammo, 10);

    DDA::Pack(int32_t(77), v);
    ASSERT_TRUE(DDA::SetProperty(a, Indexed({{"spares", -1}, {"", 2}, {"ammo", -1}}), v));
    EXPECT_EQ(a.spares[2]->ammo, 77);
    EXPECT_TRUE(a.spares.flags & DDA::VECTOR_CHANGED); // elements without a changed mark of their own
}

TEST(Containers, AddRefusesTakenAndConflictingNames)
{
    eArmoury a;
    a.weapons.Add("a/", 0);
    eParameterPath after;
    EXPECT_TRUE(Edit(a, DDA::OP_ADD_ELEMENT, eParameterPath("weapons/new"), false, nullptr, nullptr, nullptr, nullptr,
                     &after));
    EXPECT_EQ(after.Back().index, 1);
    EXPECT_TRUE(a.weapons.Find("new")->changed);
    EXPECT_TRUE(a.weapons.flags & DDA::VECTOR_CHANGED);
    EXPECT_FALSE(Edit(a, DDA::OP_ADD_ELEMENT, eParameterPath("weapons/new")));
    EXPECT_FALSE(Edit(a, DDA::OP_ADD_ELEMENT, eParameterPath("weapons/a/b")));
    EXPECT_EQ(Names(a.weapons), (std::vector<std::string>{"a/", "new"}));
}

TEST(Containers, DeleteMoveSwitchAndExpandAddressOneElement)
{
    eArmoury a;
    a.weapons.Add("a", 1);
    a.weapons.Add("b", 2);
    a.weapons.Add("c", 3);

    a.weapons.flags &= ~DDA::VECTOR_CHANGED;
    EXPECT_FALSE(Edit(a, DDA::OP_MOVE_ELEMENT, eParameterPath("weapons/a"), false)); // first up
    EXPECT_FALSE(Edit(a, DDA::OP_MOVE_ELEMENT, eParameterPath("weapons/c"), true));  // last down
    EXPECT_FALSE(a.weapons.flags & DDA::VECTOR_CHANGED);
    eParameterPath after;
    EXPECT_TRUE(Edit(a, DDA::OP_MOVE_ELEMENT, eParameterPath("weapons/a"), true, nullptr, nullptr, nullptr, nullptr,
                     &after));
    EXPECT_EQ(after.Back().index, 1);
    EXPECT_EQ(Names(a.weapons), (std::vector<std::string>{"b", "a", "c"}));

    EXPECT_TRUE(Edit(a, DDA::OP_SWITCH_ELEMENT, eParameterPath("weapons/c"), false));
    EXPECT_FALSE(a.weapons.Find("c")->enabled);
    EXPECT_TRUE(Edit(a, DDA::OP_EXPAND_ELEMENT, eParameterPath("weapons/b"), true));
    EXPECT_TRUE(a.weapons.Find("b")->expanded);

    EXPECT_FALSE(Edit(a, DDA::OP_DELETE_ELEMENT, eParameterPath("weapons/")));     // the container itself
    EXPECT_FALSE(Edit(a, DDA::OP_DELETE_ELEMENT, eParameterPath("weapons/none"))); // no such element
    EXPECT_TRUE(Edit(a, DDA::OP_DELETE_ELEMENT, eParameterPath("weapons/a")));
    EXPECT_EQ(Names(a.weapons), (std::vector<std::string>{"b", "c"}));
    // An index in the path wins over the name.
    EXPECT_TRUE(Edit(a, DDA::OP_DELETE_ELEMENT, Indexed({{"weapons", -1}, {"whatever", 1}})));
    EXPECT_EQ(Names(a.weapons), (std::vector<std::string>{"b"}));
}

TEST(Containers, RenameAndCopy)
{
    eArmoury a;
    a.weapons.Add("a", 1).enabled = false;
    a.weapons.Add("b", 2);
    std::string name = "b";
    EXPECT_FALSE(Edit(a, DDA::OP_RENAME_ELEMENT, eParameterPath("weapons/a"), false, &name)); // taken
    name = "z";
    eParameterPath after;
    EXPECT_TRUE(Edit(a, DDA::OP_RENAME_ELEMENT, eParameterPath("weapons/a"), false, &name, nullptr, nullptr, nullptr,
                     &after));
    EXPECT_EQ(after.Back().name, "z");
    name = "copy";
    EXPECT_TRUE(Edit(a, DDA::OP_RENAME_ELEMENT, eParameterPath("weapons/z"), true, &name));
    EXPECT_EQ(Names(a.weapons), (std::vector<std::string>{"z", "b", "copy"}));
    EXPECT_EQ(a.weapons.Find("copy")->ammo, 1);
    EXPECT_FALSE(a.weapons.Find("copy")->enabled);

    // Indexed elements keep no names: renaming finds nothing, copying appends.
    a.spares.Add(new eWeapon());
    a.spares[0]->ammo = 5;
    name = "named";
    EXPECT_FALSE(Edit(a, DDA::OP_RENAME_ELEMENT, Indexed({{"spares", -1}, {"", 0}}), false, &name));
    EXPECT_TRUE(Edit(a, DDA::OP_RENAME_ELEMENT, Indexed({{"spares", -1}, {"", 0}}), true, &name));
    ASSERT_EQ(a.spares.size(), 2u);
    EXPECT_EQ(a.spares[1]->ammo, 5);
}

TEST(Containers, AttributesQueryAndChoices)
{
    struct eLocked : KvDdaTest::eWeapons
    {
        // Element "fixed" may not be renamed or deleted, whatever the container allows.
        void GetElementAttributes(DDA::eServer* e, uint32_t& tristate) override
        {
            if (Of(e).name == eTag("fixed"))
                tristate &= ~(3u << 2 | 3u << 4);
        }
    };
    struct eOwner : DDA::eServer
    {
        void Properties() override { DDA::Group("w", w); }
        eLocked w;
    } owner;
    owner.w.Add("fixed", 0);
    owner.w.Add("free", 0);

    uint32_t result = 0;
    std::string browser;
    EXPECT_TRUE(Edit(owner, DDA::OP_ELEMENT_ATTRIBUTES, eParameterPath("w/"), false, &browser, nullptr, nullptr, &result));
    EXPECT_EQ(browser, "input");
    EXPECT_FALSE(result & (DDA::VECTOR_CAN_RENAME | DDA::VECTOR_CAN_DELETE | DDA::VECTOR_CAN_MOVE | DDA::VECTOR_CAN_COPY));
    EXPECT_TRUE(result & DDA::VECTOR_CAN_ADD);
    EXPECT_FALSE(result & DDA::ELEMENT_ADDRESSED);

    EXPECT_TRUE(Edit(owner, DDA::OP_ELEMENT_ATTRIBUTES, eParameterPath("w/fixed"), false, &browser, nullptr, nullptr, &result));
    EXPECT_TRUE(result & DDA::ELEMENT_ADDRESSED);
    EXPECT_FALSE(result & (DDA::VECTOR_CAN_RENAME | DDA::VECTOR_CAN_DELETE));
    EXPECT_TRUE(result & DDA::VECTOR_CAN_MOVE);
    EXPECT_TRUE(Edit(owner, DDA::OP_ELEMENT_ATTRIBUTES, eParameterPath("w/free"), false, &browser, nullptr, nullptr, &result));
    EXPECT_TRUE(result & (DDA::VECTOR_CAN_RENAME | DDA::VECTOR_CAN_DELETE));

    std::vector<std::string> choices;
    owner.w.Add("mg", 0);
    EXPECT_TRUE(Edit(owner, DDA::OP_LIST_CHOICES, eParameterPath("w/"), false, nullptr, &choices));
    EXPECT_EQ(choices, (std::vector<std::string>{"cannon", "mortar"}));
}

TEST(Containers, ListingsCollectPathsOfElements)
{
    eArmoury a;
    a.weapons.Add("a", 0).enabled = false;
    a.weapons.Add("b", 0).expanded = true;
    a.spares.Add(new eWeapon());

    std::vector<eParameterPath> children;
    EXPECT_FALSE(Edit(a, DDA::OP_LIST_CHILDREN, eParameterPath("weapons/"), false, nullptr, nullptr, &children));
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[1].ToString(), "weapons/b");
    EXPECT_EQ(children[1].Back().index, 1);
    EXPECT_FALSE(children[1].Trailing());
    EXPECT_TRUE(children[1].flags & DDA::eParameterPath::PATH_SWITCHABLE);

    std::vector<eParameterPath> disabled, expanded;
    Edit(a, DDA::OP_COLLECT_DISABLED, eParameterPath("weapons/"), false, nullptr, nullptr, &disabled);
    Edit(a, DDA::OP_COLLECT_EXPANDED, eParameterPath("weapons/"), false, nullptr, nullptr, &expanded);
    ASSERT_EQ(disabled.size(), 1u);
    EXPECT_EQ(disabled[0].Back().name, "a");
    ASSERT_EQ(expanded.size(), 1u);
    EXPECT_EQ(expanded[0].Back().name, "b");

    Edit(a, DDA::OP_EXPAND_ALL, eParameterPath("weapons/"), true);
    EXPECT_TRUE(a.weapons.Find("a")->expanded);
    EXPECT_FALSE(a.spares[0]->expanded);
}

TEST(Containers, CollectClearChangedAndHiddenElements)
{
    struct eHidden : KvDdaTest::eWeapons
    {
        void GetElementAttributes(DDA::eServer* e, uint32_t& tristate) override
        {
            if (Of(e).name == eTag("hidden"))
                tristate &= ~3u;
        }
    };
    struct eOwner : DDA::eServer
    {
        void Properties() override { DDA::Group("w", w); }
        eHidden w;
    } owner;
    owner.w.Add("shown", 1).changed = true;
    owner.w.Add("hidden", 2).changed = true;
    owner.w.flags |= DDA::VECTOR_CHANGED;

    DDA::eEntries entries;
    DDA::CollectValues(owner, entries);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].path.ToString(), "w/shown/ammo");
    EXPECT_EQ(entries[0].path[1].index, 0);
    EXPECT_TRUE(entries[0].path.flags & DDA::eParameterPath::PATH_SWITCHABLE);
    // A hidden element is one entry holding the element itself.
    EXPECT_EQ(entries[2].path.ToString(), "w/hidden");
    EXPECT_EQ(entries[2].path[1].index, 1);
    DDA::eServer* held = nullptr;
    ASSERT_TRUE(DDA::Unpack(entries[2].value, held));
    EXPECT_EQ(held, owner.w.Find("hidden"));
    EXPECT_EQ(entries[2].value.attributes.listKind, 3);

    DDA::ClearChanged(owner);
    EXPECT_FALSE(owner.w.flags & DDA::VECTOR_CHANGED);
    EXPECT_FALSE(owner.w.Find("shown")->changed);
    EXPECT_FALSE(owner.w.Find("hidden")->changed);
}

namespace
{
    struct eCounted : eWeapon
    {
        eCounted() { ++alive; }
        eCounted(const eCounted& other) : eWeapon(other) { ++alive; }
        ~eCounted() override { --alive; }
        static inline int alive = 0;
    };
}

TEST(Containers, CopyPolicyCopiesElementsAndSimpleNamedVectorsOwnThem)
{
    {
        DDA::eSimpleNamedVector<eCounted, 1, DDA::eContainerCopyPolicy_Copy> list;
        EXPECT_EQ(list.flags, uint32_t(DDA::VECTOR_DEFAULT_FLAGS));
        bool created = false;
        static_cast<eCounted*>(list.FindOrAddElement("Alpha", &created))->ammo = 4;
        EXPECT_TRUE(created);
        list.AddElement(nullptr);
        DDA::eSimpleNamedVector<eCounted, 1, DDA::eContainerCopyPolicy_Copy> copy(list);
        ASSERT_EQ(copy.size(), 2u);
        EXPECT_EQ(copy.flags, uint32_t(DDA::VECTOR_DEFAULT_FLAGS));
        EXPECT_NE(copy[0], list[0]);
        EXPECT_EQ(copy[0]->ammo, 4);
        EXPECT_EQ(copy[1], nullptr);
        EXPECT_EQ(copy.Find("alpha"), copy[0]);
        EXPECT_EQ(eCounted::alive, 2);
    }
    EXPECT_EQ(eCounted::alive, 0);
}
