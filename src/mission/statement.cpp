#include "mission/statement.h"

#include "data/dda/attributes.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "mission/command.h"
#include "mission/mission_logic.h"
#include "mission/script_thread.h"
#include "mission/search.h"


namespace Helper::Thread
{
    const std::string& eStatement::Path()
    {
        if (path.empty())
            path = (parent ? parent->ChildPath(this) : std::string()) + "/";
        return path;
    }

    eStatement* eStatement::FindByPath(const std::string& wanted) { return Path() == wanted ? this : nullptr; }

    eStatement* eBlock::Next(eStatement* child)
    {
        for (size_t i = 0; i < children.size(); ++i)
            if (children[i].get() == child)
                return i + 1 < children.size() ? children[i + 1].get() : nullptr;
        return nullptr;
    }

    eStatement* eBlock::FindByPath(const std::string& wanted)
    {
        if (Path() == wanted)
            return this;
        // Paths only grow downward: a child can hold the path only when its own path begins it.
        for (const auto& child : children)
            if (wanted.compare(0, child->Path().size(), child->Path()) == 0)
                if (eStatement* found = child->FindByPath(wanted))
                    return found;
        return nullptr;
    }

    void eStatement::Visit(eSearch& search) { search.VisitCommand(Description()); }

    void eBlock::Visit(eSearch& search)
    {
        search.VisitCommand(Description());
        for (const auto& child : children)
            child->Visit(search);
    }

    void eBlock::Collect(std::vector<eStatement*>& out)
    {
        out.push_back(this);
        for (const auto& child : children)
            child->Collect(out);
    }

    std::string eBlock::ChildPath(const eStatement* child)
    {
        size_t index = 0;
        while (index < children.size() && children[index].get() != child)
            ++index;
        return Path() + std::to_string(index);
    }

    bool eBlock::RunChildren()
    {
        eExecuter* executer = CurrentExecuter();
        for (const auto& child : children)
        {
            if (!child->enabled)
                continue;
            if (!child->Run())
            {
                if (executer && !executer->current)
                    executer->current = child.get();
                return false;
            }
        }
        return true;
    }

    eStatement* eBlock::CreateElement(const std::string& keyword)
    {
        return Add(CreateThreadStatement(keyword, contextKind));
    }

    eStatement* eBlock::Add(std::unique_ptr<eStatement> child)
    {
        if (!child)
            return nullptr;
        child->parent = this;
        children.push_back(std::move(child));
        return children.back().get();
    }

    void ReadElement(eStatement& element, eSDLReader& reader, int32_t depth)
    {
        element.ReadBody(reader, depth);
        reader.ReadBlockEnd();
    }

    void eBlock::ReadChildren(eSDLReader& reader, int32_t depth)
    {
        if (depth > kMaxStatementDepth)
            reader.ReportError("eHelperThreadStatement", __LINE__, "Script statements nested too deeply");
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const bool disabled = reader.BlockLabel().find('#') != std::string::npos;
            const eSDLToken& token = reader.NextToken(0);
            if (token.kind != TOKEN_IDENTIFIER && token.kind != TOKEN_KEYWORD && token.kind != TOKEN_STRING)
                reader.ReportError("eHelperThreadStatement", __LINE__, "unexpected token");
            const std::string name = token.Text();
            if (ReadOwnBlock(name, reader))
            {
                reader.ReadBlockEnd();
                continue;
            }
            eStatement* element = CreateElement(name);
            if (!element)
            {
                reader.SkipBlock(false);
                continue;
            }
            element->enabled = !disabled;
            ReadElement(*element, reader, depth + 1);
        }
    }

    void eBlock::WriteChildren(eSDLWriter& writer) const
    {
        for (const auto& child : children)
        {
            writer.BeginBlock();
            if (!child->enabled)
                writer.WriteLabel("#");
            writer.WriteString(child->Description());
            child->WriteBody(writer);
            writer.EndBlock().NewLine();
        }
    }

    eCommandWrapper::eCommandWrapper(std::unique_ptr<eCommand> command) : command(std::move(command)) {}
    eCommandWrapper::~eCommandWrapper() = default;

    const char* eCommandWrapper::Description() const { return command ? command->Name().c_str() : "(command)"; }

    eStatement* eCommandWrapper::FindByPath(const std::string& wanted)
    {
        if (command)
            if (eStatement* found = command->FindByPath(wanted))
                return found;
        return eStatement::FindByPath(wanted);
    }

    void eCommandWrapper::Visit(eSearch& search)
    {
        if (command)
            command->Visit(search);
        else
            eStatement::Visit(search);
    }

    std::string eCommandWrapper::DisplayText() const
    {
        std::string text;
        if (command)
            command->GetText(text, DDA::DefaultAttributes());
        return text;
    }

    bool eCommandWrapper::Run()
    {
        if (command)
            if (eExecuter* executer = CurrentExecuter())
                command->Execute(executer->MakeContext());
        return true;
    }

    void eCommandWrapper::ReadBody(eSDLReader& reader, int32_t)
    {
        command->Read(reader);
    }

    void eCommandWrapper::WriteBody(eSDLWriter& writer) const
    {
        writer.NewLine();
        command->Write(writer);
    }

    std::unique_ptr<eStatement> WrapCommand(const std::string& keyword, int32_t contextKind)
    {
        std::unique_ptr<eCommand> command(CreateCommand(keyword.c_str(), contextKind));
        if (!command)
            return nullptr;
        if (auto* entityCommand = dynamic_cast<eGameEntityCommand*>(command.get()))
            entityCommand->selector.allowedSources |= 0x10;
        return std::make_unique<eCommandWrapper>(std::move(command));
    }

    std::unique_ptr<eStatement> CreateThreadStatement(const std::string& keyword, int32_t contextKind)
    {
        if (const eStatementFactory* record = FindThreadStatement(keyword.c_str()))
        {
            std::unique_ptr<eStatement> statement(record->create());
            statement->SetContextKind(contextKind);
            return statement;
        }
        if (std::unique_ptr<eStatement> wrapped = WrapCommand(keyword, contextKind))
            return wrapped;
        DataError("eHelperThreadStatement", 31, "Unknown thread statement \"" + keyword + "\"");
    }
}
