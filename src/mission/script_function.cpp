#include "mission/script_function.h"

#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "mission/script_thread.h"
#include "mission/search.h"
#include "scene/scene_events.h"

#include <cstdio>

namespace Helper
{
    C_Function::C_Function() : body(std::make_unique<eCode>()) {}
    C_Function::~C_Function() = default;

    const char* C_Function::GetClassName() const
    {
        static std::string text;
        text = "function " + body->name.ToString() + "()";
        return text.c_str();
    }

    void C_Function::Properties() {}

    void C_Function::Visit(eSearch& search)
    {
        search.EnterNesting(NESTING_SCRIPT);
        body->Visit(search);
        search.LeaveNesting();
    }

    void C_Function::Run(const eContext& context)
    {
        eContext call = context;
        call.root = body.get();
        SpawnHelperThread(call);
    }

    C_Functions::C_Functions()
    {
        DDA::eGenericVector::flags = 0x2B7;
        Subscribe(Events::Scene::cmSceneDestroy::kId);
    }

    C_Functions::~C_Functions() { Clear(); }

    void C_Functions::GetElementName(std::string& out, DDA::eServer* element) { out = static_cast<C_Function*>(element)->body->name.ToString(); }

    bool C_Functions::SetElementName(DDA::eServer* element, std::string_view text)
    {
        static_cast<C_Function*>(element)->body->name.Assign(text);
        return true;
    }

    void C_Functions::OnEvent(eEvent& event)
    {
        if (event.id == Events::Scene::cmSceneDestroy::kId)
            Clear();
    }

    void C_Functions::ReadSection(eSDLReader& reader)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const eSDLToken& token = reader.NextToken(0);
            if (token.kind != TOKEN_IDENTIFIER && token.kind != TOKEN_KEYWORD && token.kind != TOKEN_STRING)
                reader.ReportError("eHelperFunctions", __LINE__, "unexpected token");
            // Names are unique: a repeated name adds to the function of that name.
            bool created = false;
            auto* function = static_cast<C_Function*>(FindOrAddElement(eTag(token.Text()).ToString(), &created));
            // A name the container cannot hold (none left after lower-casing, say) is a data error.
            if (!function)
                reader.ReportError("eHelperFunctions", __LINE__, "unexpected token");
            function->body->ReadChildren(reader, 1);
            reader.ReadBlockEnd();
        }
    }

    void C_Functions::WriteSection(eSDLWriter& writer) const
    {
        for (size_t i = 0; i < size(); ++i)
        {
            writer.BeginBlock().WriteString(At(i)->body->name.ToString()).NewLine();
            At(i)->body->WriteChildren(writer);
            writer.EndBlock().NewLine();
        }
    }

    C_Function* C_Functions::Find(const std::string& name) const
    {
        const eTag wanted(name);
        for (size_t i = 0; i < size(); ++i)
            if (At(i)->body->name == wanted)
                return At(i);
        return nullptr;
    }
}
