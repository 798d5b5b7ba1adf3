#include "dda_test_support.h"

using KvDdaTest::eExampleTank;
using KvDdaTest::Lines;

TEST(ObjectText, WritesTheExampleObject)
{
    eExampleTank tank;
    EXPECT_EQ(KvDdaTest::WriteText(tank),
              Lines({"{model heavy_tank}", "{speed 12}", "{visible}", "{limits", "\t{min 1}", "\t{max 5}", "}"}));
}

TEST(ObjectText, ReadsTheExampleObjectBack)
{
    eExampleTank tank;
    tank.model.clear();
    tank.speed = 0;
    tank.visible = false;
    tank.minimum = tank.maximum = 0;
    KvDdaTest::ReadText(tank, "{model heavy_tank}\n{speed 12}\n{visible}\n{limits\n\t{min 1}\n\t{max 5}\n}\n");
    EXPECT_EQ(tank.model, "heavy_tank");
    EXPECT_EQ(tank.speed, 12);
    EXPECT_TRUE(tank.visible);
    EXPECT_EQ(tank.minimum, 1);
    EXPECT_EQ(tank.maximum, 5);
}

TEST(ObjectText, EveryPropertyKindRoundTripsByteForByte)
{
    KvDdaTest::RegisterGridPoint();
    KvDdaTest::eTank tank;
    tank.weapons.Add("cannon", 40).expanded = true;
    auto& mg = tank.weapons.Add("mg 2", 900);
    mg.enabled = false;
    mg.expanded = true;
    auto* spare = new KvDdaTest::eWeapon();
    spare->ammo = 3;
    tank.spares.Add(spare);
    KvDdaTest::eWeapon turret;
    turret.ammo = 12;
    tank.turret = &turret;
    auto gear = std::make_unique<Actor::eFunctionGear>();
    gear->mode = 2;
    gear->speed = 0.25f;
    tank.call = std::move(gear);
    tank.note = "quoted always";

    const std::string text = KvDdaTest::WriteText(tank);
    EXPECT_NE(text.find("{serial 0xff}"), std::string::npos) << text;
    EXPECT_NE(text.find("{stance crouch}"), std::string::npos) << text;
    EXPECT_NE(text.find("{##+ \"mg 2\""), std::string::npos) << text;
    EXPECT_NE(text.find("{#+ \"cannon\""), std::string::npos) << text;
    EXPECT_NE(text.find("{call \"chassis/Gear\""), std::string::npos) << text;

    KvDdaTest::eTank copy;
    copy.model.clear();
    copy.speed = 0;
    copy.visible = false;
    copy.serial = 0;
    copy.armour = 0;
    copy.faction = eTag();
    copy.skin = eResourceName();
    copy.stance = 0;
    copy.cell = {};
    copy.colour = eRGBAColor();
    copy.title = eUnicodeString();
    copy.crew.clear();
    copy.note.clear();
    KvDdaTest::eWeapon copyTurret;
    copy.turret = &copyTurret;
    KvDdaTest::ReadText(copy, text);

    EXPECT_EQ(copy.model, "heavy_tank");
    EXPECT_EQ(copy.serial, 255);
    EXPECT_EQ(copy.faction.ToString(), "allies");
    EXPECT_EQ(copy.skin.Path(), "/textures/tank.dds");
    EXPECT_EQ(copy.stance, 1);
    EXPECT_EQ(copy.cell.y, -4);
    EXPECT_EQ(copy.colour, tank.colour);
    EXPECT_EQ(copy.title.Utf8(), "T-34");
    EXPECT_EQ(copy.crew, tank.crew);
    EXPECT_EQ(copy.note, "quoted always");
    ASSERT_EQ(copy.weapons.size(), 2u);
    EXPECT_FALSE(copy.weapons.Find("mg 2")->enabled);
    EXPECT_TRUE(copy.weapons.Find("mg 2")->expanded);
    EXPECT_EQ(copy.weapons.Find("mg 2")->ammo, 900);
    ASSERT_EQ(copy.spares.size(), 1u);
    EXPECT_EQ(copy.spares[0]->ammo, 3);
    EXPECT_EQ(copyTurret.ammo, 12);
    auto* readGear = dynamic_cast<Actor::eFunctionGear*>(copy.call.get());
    ASSERT_NE(readGear, nullptr);
    EXPECT_EQ(readGear->mode, 2);

    EXPECT_EQ(KvDdaTest::WriteText(copy), text);
}

TEST(ObjectText, BoolAndTextPropertiesChooseTheirTokens)
{
    struct eFlags : DDA::eServer
    {
        void Properties() override
        {
            DDA::Property("on", on);
            DDA::Property("off", off);
            DDA::Property("code", code);
            DDA::Property("digits", digits);
            DDA::Property("spaced", spaced);
            DDA::Property("quoted", quoted, DDA::Attr().Quoted());
            DDA::Property("tag", tag);
        }
        bool on = true;
        bool off = false;
        std::string code = "007";
        std::string digits = "1234567890123456789";
        std::string spaced = "a b";
        std::string quoted = "word";
        eTag tag = "Two Words";
    } flags;
    const std::string text = KvDdaTest::WriteText(flags);
    EXPECT_EQ(text, Lines({"{on}", "{off 0}", "{code 007}", "{digits \"1234567890123456789\"}", "{spaced \"a b\"}",
                           "{quoted \"word\"}", "{tag \"two words\"}"}));
    flags.on = false;
    flags.off = true;
    flags.code.clear();
    KvDdaTest::ReadText(flags, text);
    EXPECT_TRUE(flags.on);
    EXPECT_FALSE(flags.off);
    EXPECT_EQ(flags.code, "007");
    KvDdaTest::ReadText(flags, "{on false}{off 1}");
    EXPECT_FALSE(flags.on);
    EXPECT_TRUE(flags.off);
}

TEST(ObjectText, EnumerationsReadNamesAndNumbers)
{
    struct eStance : DDA::eServer
    {
        void Properties() override { DDA::EnumProperty("stance", stance, KvDdaTest::kStances); }
        int32_t stance = 0;
    } s;
    struct Case
    {
        const char* text;
        int32_t value;
    };
    const Case kCases[] = {{"{stance prone}", 2}, {"{stance 2}", 2}, {"{stance crawl}", -1}, {"{stance \"crouch\"}", 1}};
    for (const Case& c : kCases)
    {
        s.stance = 7;
        KvDdaTest::ReadText(s, c.text);
        EXPECT_EQ(s.stance, c.value) << c.text;
    }
    s.stance = -1;
    EXPECT_EQ(KvDdaTest::WriteText(s), Lines({"{stance}"}));
    s.stance = 9; // beyond the list: the number is kept
    EXPECT_EQ(KvDdaTest::WriteText(s), Lines({"{stance 9}"}));
}

TEST(ObjectText, UnreadDataIsWarnedAndSkipped)
{
    eExampleTank tank;
    testing::internal::CaptureStderr();
    KvDdaTest::ReadText(tank, "{speed 12 13}{model light}");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unread data detected in value of property \"speed/\""), std::string::npos) << err;
    EXPECT_EQ(tank.speed, 12);
    EXPECT_EQ(tank.model, "light");
}

TEST(ObjectText, UnknownBlocksAreSkippedSilentlyAndGroupsReadAsGroups)
{
    eExampleTank tank;
    testing::internal::CaptureStderr();
    // A block labelled "#" is read like any other inside an object.
    KvDdaTest::ReadText(tank, "{weight 5}{extra {deep {er 1 2}}}{limits {min 7} {unknown 1}}{## speed 4}");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(tank.minimum, 7);
    EXPECT_EQ(tank.maximum, 5);
    EXPECT_EQ(tank.speed, 4);
}

TEST(ObjectText, PropertyReadingBlocksTakesTheWholeBlock)
{
    struct eOwner : DDA::eServer
    {
        void Properties() override { DDA::Property("limits", inner); }
        KvDdaTest::eWeapon* inner = nullptr;
    } owner;
    KvDdaTest::eWeapon weapon;
    owner.inner = &weapon;
    KvDdaTest::ReadText(owner, "{limits {ammo 3} {range 2.5}}");
    EXPECT_EQ(weapon.ammo, 3);
    EXPECT_EQ(weapon.range, 2.5f);
}

TEST(ObjectText, GroupsOpenOnlyForWrittenPropertiesAndReopenAfterALeave)
{
    struct eSplit : DDA::eServer
    {
        void Properties() override
        {
            if (DDA::BeginGroup("empty"))
            {
                DDA::Property("hidden", a, DDA::Attr().Written(false));
                DDA::EndGroup();
            }
            if (DDA::BeginGroup("g"))
            {
                DDA::Property("x", a);
                DDA::EndGroup();
            }
            DDA::Property("y", b);
            if (DDA::BeginGroup("g"))
            {
                DDA::Property("z", c);
                DDA::EndGroup();
            }
        }
        int32_t a = 1, b = 2, c = 3;
    } s;
    EXPECT_EQ(KvDdaTest::WriteText(s), Lines({"{g", "\t{x 1}", "}", "{y 2}", "{g", "\t{z 3}", "}"}));
}

TEST(ObjectText, CopyPropertiesCopiesOnlyWrittenProperties)
{
    eExampleTank source;
    source.model.clear(); // not written, so not copied
    source.speed = 30;
    source.maximum = 9;
    eExampleTank target;
    target.model = "kept";
    target.CopyProperties(source);
    EXPECT_EQ(target.model, "kept");
    EXPECT_EQ(target.speed, 30);
    EXPECT_EQ(target.maximum, 9);
}

TEST(ObjectText, MalformedValuesFollowTheReaderErrorMode)
{
    struct Case
    {
        const char* text;
        const char* message;
    };
    struct eNamed : DDA::eServer
    {
        void Properties() override
        {
            DDA::Property("name", name);
            DDA::Property("tag", tag);
        }
        std::string name;
        eTag tag;
    };
    const Case kCases[] = {
        {"{name 1.5}", "string/ident/integer expected"},
        {"{tag 12}", "string or ident expected"},
        {"{12 3}", "unexpected token"},
    };
    for (const Case& c : kCases)
    {
        // Shipped data: the program stops with the message.
        eNamed shipped;
        EXPECT_NE(KvTest::FatalMessage([&] { KvDdaTest::ReadText(shipped, c.text); }).find(c.message),
                  std::string::npos)
            << c.text;
        // Outside content: the typed data error reaches the loader, which goes on.
        eNamed outside;
        try
        {
            KvDdaTest::ReadText(outside, c.text, eSDLReader::ERROR_EXCEPTION);
            ADD_FAILURE() << "no data error for " << c.text;
        }
        catch (const eSDLError& error)
        {
            EXPECT_EQ(error.Message(), c.message);
        }
        EXPECT_EQ(DDA::ContextDepth(), 0u);
    }
}

TEST(ObjectText, EndlessNestingIsADataErrorNotACrash)
{
    // Unknown groups nested far deeper than any definition.
    std::string groups;
    for (int i = 0; i < 2000; ++i)
        groups += "{g ";
    for (int i = 0; i < 2000; ++i)
        groups += "}";
    // Container elements nested in elements: every level holds a context.
    struct eTree : DDA::eServer
    {
        void Properties() override { DDA::Group("children", children); }
        struct eChildren : DDA::eVector<eTree>
        {
            eChildren() { flags = DDA::VECTOR_VISIT; }
            ~eChildren() override { Clear(); }
        } children;
    };
    std::string elements;
    for (int i = 0; i < 100; ++i)
        elements += "{children {\"\" ";
    for (int i = 0; i < 100; ++i)
        elements += "}}";

    for (const std::string* text : {&groups, &elements})
    {
        eTree tree;
        try
        {
            KvDdaTest::ReadText(tree, *text, eSDLReader::ERROR_EXCEPTION);
            ADD_FAILURE() << "no data error";
        }
        catch (const eSDLError& error)
        {
            EXPECT_EQ(error.Message(), "Data nested too deeply");
        }
        EXPECT_EQ(DDA::ContextDepth(), 0u);
    }

    // Real nesting reads as before.
    eTree shallow;
    KvDdaTest::ReadText(shallow, "{children {\"\" {children {\"\"}}}}");
    ASSERT_EQ(shallow.children.size(), 1u);
    EXPECT_EQ(shallow.children[0]->children.size(), 1u);
}

TEST(ObjectText, PlainValuesGoToTheUnnamedPropertyOfTheirGroup)
{
    struct eValues : DDA::eServer
    {
        void Properties() override
        {
            DDA::Property("", top);
            if (DDA::BeginGroup("grp"))
            {
                DDA::Property("", inner);
                DDA::Property("x", x);
                DDA::EndGroup();
            }
        }
        int32_t top = 0, inner = 0, x = 0;
    } v;
    KvDdaTest::ReadText(v, "7 {grp 9 {x 3}}");
    EXPECT_EQ(v.top, 7);
    EXPECT_EQ(v.inner, 9);
    EXPECT_EQ(v.x, 3);
    const std::string text = KvDdaTest::WriteText(v);
    eValues back;
    KvDdaTest::ReadText(back, text);
    EXPECT_EQ(back.top, 7);
    EXPECT_EQ(back.inner, 9);
    EXPECT_EQ(back.x, 3);
}

TEST(ObjectText, ThreadsServeRequestsIndependently)
{
    KvDdaTest::RegisterGridPoint();
    KvDdaTest::eTank reference;
    reference.weapons.Add("cannon", 40);
    const std::string expected = KvDdaTest::WriteText(reference);

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
            {
                KvDdaTest::eTank tank;
                KvDdaTest::ReadText(tank, expected);
                DDA::eValue v;
                DDA::GetProperty(tank, DDA::eParameterPath("weapons/cannon/ammo"), v);
                int32_t ammo = 0;
                DDA::Unpack(v, ammo);
                if (KvDdaTest::WriteText(tank) != expected || ammo != 40)
                    ++mismatches;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
}
