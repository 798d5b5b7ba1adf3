#include "dda_test_support.h"

#include "io/data_tree.h"

namespace
{
    class eBreed : public DDA::eServer
    {
    public:
        void Properties() override { DDA::Property("speed", speed); }
        eTag name;
        int32_t speed = 0;
        bool changed = true;
    };

    class eBreeds : public DDA::eSimpleNamedVector<eBreed>, public DDA::eVectorFolderSerializer
    {
    public:
        eBreeds()
        {
            folder = eResourceName::Normalized("/set/breed/");
            tag = "breed";
            SetTarget(this);
        }
        void SetElementChanged(DDA::eServer* e, bool on) override { static_cast<eBreed*>(e)->changed = on; }
        bool IsElementChanged(DDA::eServer* e) override { return static_cast<eBreed*>(e)->changed; }
    };

    std::vector<std::string> Names(DDA::eGenericVector& v)
    {
        std::vector<std::string> out;
        for (size_t i = 0; i < v.Count(); ++i)
            out.push_back(v.ElementName(v.ElementAt(i)));
        return out;
    }
}

TEST(ElementFolders, LoadsOneElementPerFileInKeyOrder)
{
    KvDataTest::eDataTree data;
    data.Resource("set/breed/b.set", "{breed {speed 2}}");
    data.Resource("set/breed/a.set", "{Breed\n{speed 1}\n}");
    data.Resource("set/breed/sub/c.set", "{breed {speed 3}}");
    data.Resource("set/breed/notes.txt", "{breed {speed 9}}");
    data.Resource("set/other/d.set", "{breed {speed 4}}");

    eBreeds breeds;
    breeds.Add(new eBreed()); // cleared by the load
    breeds.Load();
    EXPECT_EQ(Names(breeds), (std::vector<std::string>{"a", "b", "sub/c"}));
    EXPECT_EQ(breeds.Find("sub/c")->speed, 3);
    EXPECT_FALSE(breeds.Find("a")->changed);
    EXPECT_FALSE(breeds.flags & DDA::VECTOR_CHANGED);
}

TEST(ElementFolders, AnyIdentifierIsAcceptedWithoutATag)
{
    KvDataTest::eDataTree data;
    data.Resource("set/breed/a.set", "{vector_item {speed 5}}");
    eBreeds breeds;
    breeds.tag.clear();
    breeds.Load();
    ASSERT_EQ(breeds.size(), 1u);
    EXPECT_EQ(breeds[0]->speed, 5);
}

TEST(ElementFolders, WrongSignatureIsFatalForShippedDataAndSkippedForOutsideContent)
{
    KvDataTest::eDataTree data;
    data.Resource("set/breed/a.set", "{breed {speed 1}}");
    data.Resource("set/breed/b.set", "{army {speed 2}}");
    data.Resource("set/breed/c.set", "{breed {speed 3}}");
    data.Resource("set/breed/d.set", "{breed {speed \"fast\"}}");

    eBreeds shipped;
    EXPECT_NE(KvTest::FatalMessage([&] { shipped.Load(); }).find("Wrong file signature"), std::string::npos);

    eBreeds mod;
    mod.errorMode = eSDLReader::ERROR_EXCEPTION;
    testing::internal::CaptureStderr();
    mod.Load();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Names(mod), (std::vector<std::string>{"a", "c"}));
    EXPECT_NE(err.find("Wrong file signature"), std::string::npos) << err;
    EXPECT_NE(err.find("/set/breed/d.set"), std::string::npos) << err;
    EXPECT_EQ(DDA::ContextDepth(), 0u);
}
