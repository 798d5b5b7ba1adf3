// The actions, evaluators and the event every page-script core knows: registered into the global
// registry at static start-up. The page handler's header names what they change.

#include "base/console_writer.h"
#include "data/dda/parameter_path.h"
#include "data/dda/scope.h"
#include "data/dda/server.h"
#include "data/sdl_parser.h"
#include "data/sdl_reader.h"
#include "gui/page_script.h"
#include "gui/page_script_handler.h"
#include "text/conversions.h"
#include "text/randomizer.h"

#include <cmath>
#include <cstring>

namespace Script
{
    namespace
    {
        bool IsString(const DDA::eValue& value) { return value.Holds(typeid(std::string)); }

        std::string TextOf(const DDA::eValue& value)
        {
            std::string text;
            if (IsString(value))
                DDA::Unpack(value, text);
            return text;
        }

        // Values are equal with the same type and, for floats, within 0.00001; otherwise byte for byte.
        bool SameValue(const DDA::eValue& a, const DDA::eValue& b)
        {
            if (a.Type() != b.Type() && !(a.Type() && b.Type() && *a.Type() == *b.Type()))
                return false;
            if (!a.Type())
                return true;
            if (*a.Type() == typeid(float))
            {
                float x = 0, y = 0;
                DDA::Unpack(a, x);
                DDA::Unpack(b, y);
                return std::fabs(x - y) <= 0.00001f;
            }
            return a.Size() == b.Size() && std::memcmp(a.Data(), b.Data(), a.Size()) == 0;
        }

        // Seconds of a delay: finite and within a year, or the reader's error.
        float ReadSeconds(eSDLReader& reader)
        {
            const float seconds = reader.ReadNumber();
            if (!std::isfinite(seconds) || std::fabs(seconds) > 3.2e7f)
                reader.ReportError(__FILE__, __LINE__, "Delay time out of range");
            return seconds;
        }

        float Spread(float time, float spread)
        {
            if (std::fabs(spread) < 0.00001f)
                return time;
            // The thread's own generator: page timing never touches the synchronised one.
            const float u = XRnd::ThreadRandomizer().Unit();
            return time + (2.0f * u - 1.0f) * spread;
        }

        eHandler* Owner()
        {
            eContext* context = CurrentContext();
            return context ? context->owner : nullptr;
        }

        // ---- evaluators

        class eEvaluator_Arg final : public eEvaluator
        {
        public:
            explicit eEvaluator_Arg(int32_t index) : index(index) {}
            DDA::eValue Evaluate() override
            {
                eContext* context = CurrentContext();
                const auto* arguments = context ? context->arguments : nullptr;
                if (!arguments || index < 0 || size_t(index) >= arguments->size())
                {
                    // A script's mistake, not the program's: the value is empty.
                    static bool warned = false;
                    if (!std::exchange(warned, true))
                        Console::eWriter(Console::e_warning) << "Wrong arg number";
                    return DDA::eValue();
                }
                return (*arguments)[size_t(index)]->Evaluate();
            }

        private:
            int32_t index;
        };

        class eEvaluator_Var final : public eEvaluator
        {
        public:
            explicit eEvaluator_Var(const std::string& name) : key(VariableKey(name)) {}
            DDA::eValue Evaluate() override
            {
                eHandler* owner = Owner();
                return owner ? owner->Variable(key) : DDA::eValue();
            }

        private:
            eTag key;
        };

        class eEvaluator_Variant final : public eEvaluator
        {
        public:
            explicit eEvaluator_Variant(DDA::eValue constant) : constant(std::move(constant)) {}
            const std::type_info* ResultType() const override { return constant.Type(); }
            DDA::eValue Evaluate() override { return constant; }

        private:
            DDA::eValue constant;
        };

        // Operands until none follows; at least one (a name without operands fails to read).
        std::vector<std::unique_ptr<eEvaluator>> ReadOperands(eSDLReader& reader, const char* name)
        {
            std::vector<std::unique_ptr<eEvaluator>> operands = ReadValues(reader);
            if (operands.empty())
                reader.ReportError(__FILE__, __LINE__, std::string("'") + name + "' needs an operand");
            return operands;
        }

        class eItos final : public eEvaluator
        {
        public:
            void Read(eSDLReader& reader) override { operand = ReadValue(reader); }
            const std::type_info* ResultType() const override { return &typeid(std::string); }
            DDA::eValue Evaluate() override
            {
                DDA::eValue result;
                int32_t number = fallback;
                if (operand)
                {
                    const DDA::eValue value = operand->Evaluate();
                    if (!value.Holds(typeid(int32_t)) || !DDA::Unpack(value, number))
                        number = fallback;
                }
                DDA::Pack(std::to_string(number), result);
                return result;
            }

        private:
            std::unique_ptr<eEvaluator> operand;
            int32_t fallback = 0;
        };

        class eAdd final : public eEvaluator
        {
        public:
            DDA::eValue Evaluate() override
            {
                DDA::eValue sum = operands.front()->Evaluate();
                for (size_t i = 1; i < operands.size(); ++i)
                {
                    const DDA::eValue next = operands[i]->Evaluate();
                    if (sum.Holds(typeid(int32_t)))
                    {
                        int32_t a = 0, b = 0;
                        DDA::Unpack(sum, a);
                        if (next.Holds(typeid(int32_t)))
                            DDA::Unpack(next, b);
                        // Wraps as 32-bit numbers do, without the undefined overflow.
                        DDA::Pack(int32_t(uint32_t(a) + uint32_t(b)), sum);
                    }
                    else if (sum.Holds(typeid(float)))
                    {
                        float a = 0, b = 0;
                        DDA::Unpack(sum, a);
                        if (next.Holds(typeid(float)))
                            DDA::Unpack(next, b);
                        DDA::Pack(a + b, sum);
                    }
                    else if (IsString(sum))
                    {
                        DDA::Pack(TextOf(sum) + TextOf(next), sum);
                    }
                }
                return sum;
            }
            std::vector<std::unique_ptr<eEvaluator>> operands;
        };

        class eEq final : public eEvaluator
        {
        public:
            const std::type_info* ResultType() const override { return &typeid(bool); }
            DDA::eValue Evaluate() override
            {
                const DDA::eValue first = operands.front()->Evaluate();
                bool equal = true;
                for (const std::unique_ptr<eEvaluator>& operand : operands)
                    if (!SameValue(operand->Evaluate(), first))
                    {
                        equal = false;
                        break;
                    }
                DDA::eValue result;
                DDA::Pack(equal, result);
                return result;
            }
            std::vector<std::unique_ptr<eEvaluator>> operands;
        };

        // ---- actions

        class eAction_If final : public eAction
        {
        public:
            struct eBranch
            {
                std::unique_ptr<eEvaluator> condition;
                uint8_t constant = 0;
                uint8_t negate = 0;
                eActionComplex actions;
            };

            void Read(eSDLReader& reader) override
            {
                for (;;)
                {
                    eBranch& branch = branches.emplace_back();
                    if (reader.Peek(TOKEN_IDENTIFIER))
                    {
                        if (reader.ReadIdentifier(true) == "not")
                            branch.negate = 1;
                        else
                            reader.Unget();
                    }
                    branch.condition = ReadValue(reader);
                    branch.actions.Read(reader);
                    if (!reader.Peek(TOKEN_IDENTIFIER))
                        return;
                    const std::string word = reader.ReadIdentifier(true);
                    if (word == "else")
                    {
                        eBranch& last = branches.emplace_back();
                        last.constant = 1;
                        last.actions.Read(reader);
                        return;
                    }
                    if (word != "elif")
                        reader.ReportError(__FILE__, __LINE__, "'else' or 'elif' expected");
                }
            }
            void Execute() override
            {
                for (eBranch& branch : branches)
                {
                    bool value = branch.constant != 0;
                    if (branch.condition)
                    {
                        const DDA::eValue result = branch.condition->Evaluate();
                        // Only a bool holds; a script's other values never reach the type check,
                        // which ends the program.
                        value = result.Holds(typeid(bool)) && result.Size() == sizeof(bool) &&
                                *static_cast<const uint8_t*>(result.Data()) != 0;
                    }
                    if (value != (branch.negate != 0))
                    {
                        branch.actions.Execute();
                        return;
                    }
                }
            }

        private:
            std::vector<eBranch> branches;
        };

        class eAction_Set final : public eAction
        {
        public:
            void Read(eSDLReader& reader) override
            {
                const std::string text = reader.ReadString();
                if (!text.empty() && text[0] == '$')
                    key = VariableKey(text.substr(1));
                else
                    flag = ePageFlags::BitIndex(eTag(text), &reader);
                value = ReadValue(reader);
            }
            void Execute() override
            {
                eHandler* owner = Owner();
                if (!owner)
                    return;
                if (flag < 0)
                {
                    DDA::eValue& variable = owner->Variable(key);
                    if (value)
                        variable = value->Evaluate();
                    return;
                }
                if (!value)
                    return;
                const DDA::eValue result = value->Evaluate();
                int32_t number = 0;
                if (result.Holds(typeid(int32_t)) && DDA::Unpack(result, number))
                {
                    if (number != 0)
                        owner->flags.Set(flag);
                    else
                        owner->flags.Clear(flag);
                }
            }

        private:
            int32_t flag = -1;
            eTag key;
            std::unique_ptr<eEvaluator> value;
        };

        class eAction_Delay : public eActionComplex
        {
        public:
            explicit eAction_Delay(bool keepContext) : keepContext(keepContext) {}
            void Read(eSDLReader& reader) override
            {
                if (reader.Peek(TOKEN_NUMBER))
                    time = ReadSeconds(reader);
                if (reader.Peek(TOKEN_NUMBER))
                    spread = ReadSeconds(reader);
                if (reader.Peek(TOKEN_STRING))
                    name = eTag(reader.ReadString());
                eActionComplex::Read(reader);
            }
            void Execute() override
            {
                eHandler* owner = Owner();
                if (!owner)
                    return;
                std::unique_ptr<eContext> copy;
                if (keepContext)
                    if (const eContext* context = CurrentContext())
                    {
                        copy = std::make_unique<eContext>();
                        copy->arguments = context->arguments;
                        copy->state = context->state;
                        copy->owner = context->owner;
                    }
                owner->AddDelay(this, std::move(copy), Spread(time, spread), name);
            }
            void Fire() override { eActionComplex::Execute(); }

        private:
            eTag name;
            float time = 0;
            float spread = 0;
            bool keepContext = false;
        };

        class eAction_DelayEffect final : public eAction
        {
        public:
            void Read(eSDLReader& reader) override
            {
                if (reader.Peek(TOKEN_NUMBER))
                    time = ReadSeconds(reader);
                if (reader.Peek(TOKEN_NUMBER))
                    spread = ReadSeconds(reader);
                name = eTag(reader.ReadString());
            }
            void Execute() override
            {
                if (eHandler* owner = Owner())
                    owner->AddEffect(name, Spread(time, spread));
            }

        private:
            eTag name;
            float time = 0;
            float spread = 0;
        };

        class eAction_KillDelay final : public eAction
        {
        public:
            void Read(eSDLReader& reader) override
            {
                name = eTag(reader.ReadString());
                if (name.IsEmpty())
                    reader.ReportError(__FILE__, __LINE__, "delay must have a name");
            }
            void Execute() override
            {
                if (eHandler* owner = Owner())
                    owner->KillDelay(name);
            }

        private:
            eTag name;
        };

        class eAction_Call final : public eAction
        {
        public:
            void Read(eSDLReader& reader) override
            {
                eCore* core = CoreBeingRead();
                if (!core)
                    reader.ReportError(__FILE__, __LINE__, "No script core is being read");
                event = core->ReadEvent(reader);
                arguments = ReadValues(reader);
            }
            void Execute() override
            {
                eContext* context = CurrentContext();
                eFunctionTable* table = OwnerTable(context);
                if (!table)
                    return;
                const uint8_t column = table->ColumnOf(event);
                if (column == eFunctionTable::kNone)
                    return;
                const auto* saved = context->arguments;
                context->arguments = &arguments;
                RunColumnIn(*context, column);
                context->arguments = saved;
            }

        private:
            std::vector<std::unique_ptr<eEvaluator>> arguments;
            eEvent* event = nullptr;
        };

        class eAction_Inherited final : public eAction
        {
        public:
            void Execute() override
            {
                eContext* context = CurrentContext();
                eFunctionTable* table = OwnerTable(context);
                if (!table)
                    return;
                const int32_t level = context->Level(), column = context->Column();
                if (level == 0)
                    return;
                table->RunLevel(column, level - 1);
                context->SetPlace(level, context->Column());
            }
        };

        class eAction_DDA final : public eAction
        {
        public:
            void Read(eSDLReader& reader) override
            {
                path = reader.ReadString();
                value = ReadValue(reader);
            }
            void Execute() override
            {
                eContext* context = CurrentContext();
                DDA::eServer* target = context ? context->Target() : nullptr;
                if (!target)
                    return;
                DDA::eValue holder = value ? value->Evaluate() : DDA::eValue();
                const DDA::eParameterPath at(path);
                // A value of another type than the property's would end the program in the type
                // check: the script's mistake is only skipped.
                DDA::eValue current;
                if (!DDA::GetProperty(*target, at, current) || !current.Type() || !holder.Type() ||
                    *current.Type() != *holder.Type())
                    return;
                DDA::SetProperty(*target, at, holder);
            }

        private:
            std::unique_ptr<eEvaluator> value;
            std::string path;
        };

        class eAction_Log final : public eAction
        {
        public:
            void Read(eSDLReader& reader) override { value = ReadValue(reader); }
            void Execute() override {}

        private:
            std::unique_ptr<eEvaluator> value;
        };

        class eCon final : public eAction
        {
        public:
            void Read(eSDLReader& reader) override { value = ReadValue(reader); }
            void Execute() override
            {
                const std::string line = value ? TextOf(value->Evaluate()) : text;
                Console::eWriter(Console::e_debug) << line;
            }

        private:
            std::unique_ptr<eEvaluator> value;
            std::string text;
        };

        template <class T>
        std::unique_ptr<eAction> MakeAction(eSDLReader&)
        {
            return std::make_unique<T>();
        }

        struct eStandardRegistrations
        {
            eStandardRegistrations()
            {
                RegisterAction(nullptr, "call", &MakeAction<eAction_Call>);
                RegisterAction(nullptr, "dda", &MakeAction<eAction_DDA>);
                RegisterAction(nullptr, "delay_effect", &MakeAction<eAction_DelayEffect>);
                RegisterAction(nullptr, "delay_ex", [](eSDLReader&) -> std::unique_ptr<eAction> {
                    return std::make_unique<eAction_Delay>(true);
                });
                RegisterAction(nullptr, "delay", [](eSDLReader&) -> std::unique_ptr<eAction> {
                    return std::make_unique<eAction_Delay>(false);
                });
                RegisterAction(nullptr, "if", &MakeAction<eAction_If>);
                RegisterAction(nullptr, "inherited", &MakeAction<eAction_Inherited>);
                RegisterAction(nullptr, "kill_delay", &MakeAction<eAction_KillDelay>);
                RegisterAction(nullptr, "log", &MakeAction<eAction_Log>);
                RegisterAction(nullptr, "set", &MakeAction<eAction_Set>);
                RegisterAction(nullptr, "con", &MakeAction<eCon>);
                RegisterEvaluator(nullptr, "add", [](eSDLReader& reader) -> std::unique_ptr<eEvaluator> {
                    auto add = std::make_unique<eAdd>();
                    add->operands = ReadOperands(reader, "add");
                    return add;
                });
                RegisterEvaluator(nullptr, "eq", [](eSDLReader& reader) -> std::unique_ptr<eEvaluator> {
                    auto eq = std::make_unique<eEq>();
                    eq->operands = ReadOperands(reader, "eq");
                    return eq;
                });
                RegisterEvaluator(nullptr, "itos", [](eSDLReader&) -> std::unique_ptr<eEvaluator> {
                    return std::make_unique<eItos>();
                });
                RegisterEvent(nullptr, "effect", [](eSDLReader&) -> std::unique_ptr<eEvent> {
                    return std::make_unique<eEventEffect>();
                });
            }
        };
    }

    void RegisterStandardNames()
    {
        static eStandardRegistrations registrations;
    }

    std::unique_ptr<eEvaluator> ReadValue(eSDLReader& reader)
    {
        if (reader.Peek(TOKEN_STRING))
        {
            const std::string text = reader.ReadString();
            if (!text.empty() && text[0] == '#')
                return std::make_unique<eEvaluator_Arg>(TextToInt(text.c_str() + 1));
            if (!text.empty() && text[0] == '$')
                return std::make_unique<eEvaluator_Var>(text.substr(1));
            DDA::eValue constant;
            DDA::Pack(text, constant);
            return std::make_unique<eEvaluator_Variant>(std::move(constant));
        }
        if (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            eCore* core = CoreBeingRead();
            if (!core)
                reader.ReportError(__FILE__, __LINE__, "No script core is being read");
            std::unique_ptr<eEvaluator> evaluator = core->ReadEvaluator(reader);
            reader.ReadBlockEnd();
            return evaluator;
        }
        DDA::eValue constant;
        if (reader.Peek(TOKEN_FLOAT))
            DDA::Pack(reader.ReadNumber(), constant);
        else if (reader.Peek(TOKEN_INTEGER))
            DDA::Pack(reader.ReadInteger(), constant);
        else
            return nullptr;
        return std::make_unique<eEvaluator_Variant>(std::move(constant));
    }

    std::vector<std::unique_ptr<eEvaluator>> ReadValues(eSDLReader& reader)
    {
        std::vector<std::unique_ptr<eEvaluator>> values;
        while (std::unique_ptr<eEvaluator> value = ReadValue(reader))
            values.push_back(std::move(value));
        return values;
    }
}
