#include "mission_test_support.h"

#include "mission/control_statements.h"

namespace KvMissionTest
{
    class eCmd_touch : public Helper::eGameEntityCommand
    {
    public:
        explicit eCmd_touch(const char* name) : eGameEntityCommand(name) {}
    };

    TEST(MissionCommands, CreatedByNameWithTheKindOfTheirBlock)
    {
        Helper::eCommandFactory first("echo", &MakeLog);
        Helper::eCommandFactory touch("touch", [](const char* name) -> Helper::eCommand* { return new eCmd_touch(name); });
        EXPECT_EQ(Helper::CreateCommand("no_such_command", 0), nullptr);

        std::unique_ptr<Helper::eCommand> echo(Helper::CreateCommand("ECHO", Helper::CONTEXT_FUNCTION));
        ASSERT_NE(echo, nullptr);
        EXPECT_EQ(echo->Name(), "ECHO");
        EXPECT_EQ(echo->flags, 4u) << "the kind in bits 1-2";
        {
            // The last registration of a name wins.
            Helper::eCommandFactory second("echo", [](const char* name) -> Helper::eCommand* { return new eCmd_touch(name); });
            std::unique_ptr<Helper::eCommand> latest(Helper::CreateCommand("echo", 0));
            EXPECT_NE(dynamic_cast<eCmd_touch*>(latest.get()), nullptr);
        }

        // The selector's default source follows the block.
        struct Case
        {
            int32_t kind;
            int32_t source;
            uint8_t allowed;
        };
        const Case kCases[] = {
            {Helper::CONTEXT_TRIGGER, Helper::SOURCE_STANDART, 6 | 0x10},
            {Helper::CONTEXT_WAYPOINT, Helper::SOURCE_WAYPOINT, 6 | 8 | 0x10},
            {Helper::CONTEXT_FUNCTION, Helper::SOURCE_CURRENT, 6 | 0x10},
        };
        for (const Case& c : kCases)
        {
            std::unique_ptr<Helper::Thread::eStatement> wrapped = Helper::Thread::WrapCommand("touch", c.kind);
            auto* wrapper = dynamic_cast<Helper::Thread::eCommandWrapper*>(wrapped.get());
            ASSERT_NE(wrapper, nullptr);
            auto& selector = static_cast<eCmd_touch&>(*wrapper->command).selector;
            EXPECT_EQ(selector.Source(), c.source) << c.kind;
            EXPECT_EQ(selector.DefaultSource(), c.source) << c.kind;
            EXPECT_EQ(selector.targetClass, 1);
            EXPECT_EQ(selector.allowedSources, c.allowed) << c.kind;
            EXPECT_STREQ(wrapper->Description(), "touch");
        }
    }

    TEST(MissionCommands, StatementPathsAddressTheTree)
    {
        Helper::eCommandFactory log("log", &MakeLog);
        Helper::Thread::eBlock root;
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(R"({"log"} {"loop" 2 {"log"} {"if" {"log"}}} {"delay" {time 1}})");
        Helper::eReadScope scope(reader);
        root.ReadChildren(reader, 1);
        std::vector<Helper::Thread::eStatement*> all;
        root.Collect(all);
        std::vector<std::string> paths;
        for (Helper::Thread::eStatement* statement : all)
            paths.push_back(statement->Path());
        EXPECT_EQ(paths, (std::vector<std::string>{"/", "/0/", "/1/", "/1/0/", "/1/1/", "/1/1/0/", "/2/"}));
        for (Helper::Thread::eStatement* statement : all)
            EXPECT_EQ(root.FindByPath(statement->Path()), statement);
        EXPECT_EQ(root.FindByPath("/9/"), nullptr);
    }
}
