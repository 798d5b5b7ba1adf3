// The order base classes: the single order's run, retry and stop, the layered stack with its
// deferred pops and stops, the text form and the copy through it.

#include "actor/order/order.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "actor/order/order_registry.h"
#include "base/quant_control.h"
#include "base/syncer.h"
#include "core/report.h"
#include "data/sdl_parser.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/stream.h"
#include "text/format.h"
#include "text/randomizer.h"

namespace Order
{
    namespace
    {
        [[noreturn]] void Fatal(const char* message) { FatalError(eReportPlace{"eOrder", 0}, message, APP_ERROR); }

        // Appends the text, indenting every line after the first.
        void AppendIndented(std::string& text, const std::string& part, int32_t indent)
        {
            for (char c : part)
            {
                text.push_back(c);
                if (c == '\n')
                    text.append(size_t(2 * indent), ' ');
            }
        }

        thread_local int32_t readDepth = 0;

        struct eReadDepth
        {
            eReadDepth() { ++readDepth; }
            ~eReadDepth() { --readDepth; }
        };

        // A new order of the source's class, filled from the text the writer produces.
        template <class WriteFn>
        eOrder* CopyThroughText(const eOrder& source, WriteFn&& write)
        {
            eOrder* copy = MakeOrder(source.Name());
            if (!copy)
                FatalErrorString(eReportPlace{"eOrder", 0},
                                 eFormat("Can't make instance of this order %s").Arg(source.Name()).Text(), APP_ERROR);
            IO::eMemoryStream stream(256);
            {
                eSDLWriter writer(stream);
                write(writer);
                writer.Close();
            }
            eSDLReader reader;
            reader.OpenText(stream.Content());
            copy->Read(reader);
            reader.Close();
            return copy;
        }
    }

    bool SameNameNoCase(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }

    void Discard(eOrder* order)
    {
        if (!order)
            return;
        order->Stop();
        delete order;
    }

    // ---- eOrder ----

    eOrder::~eOrder()
    {
        if (report)
            report->order = nullptr;
    }

    eOrder* eOrder::Clone(bool) const
    {
        return CopyThroughText(*this, [this](eSDLWriter& writer) { Write(writer); });
    }

    bool eOrder::IsRegistered() const { return FindOrderRecord(Name()) != nullptr; }

    bool eOrder::Query(eQuery& query) const
    {
        return query.kind == eQuery::BY_NAME && query.name && SameNameNoCase(query.name, Name());
    }

    void eOrder::UpdateFrom(eOrder&) { Warning(eReportPlace{"eOrder", 0}, "eOrer::UpdateFrom Unimplemented"); }

    void eOrder::SetReport(eOrderReport* newReport)
    {
        if (report && report != newReport)
        {
            report->order = nullptr;
            report->result = 1;
        }
        report = newReport;
        if (report)
            report->order = this;
    }

    void eOrder::DescribeTree(std::string& text, int32_t indent) const
    {
        text.append(size_t(2 * indent), ' ');
        text += "[";
        text += Name();
        text += "] ";
        std::string scratch;
        Describe(scratch);
        AppendIndented(text, scratch, indent);
    }

    std::string eOrder::ToText() const
    {
        std::string text;
        DescribeTree(text, 0);
        return text;
    }

    // ---- eSingleOrder ----

    eSingleOrder::~eSingleOrder()
    {
        if ((flags & STARTED) && (flags & STOP_NEEDED))
            Fatal("Destructor called for unfinished order");
        if (child)
            FatalErrorString(eReportPlace{"eOrder", 0},
                             eFormat("Undone child order in destructor: %1%").Arg(child->ToText()).Text(), APP_ERROR);
    }

    void eSingleOrder::SetResult(int32_t code)
    {
        result = code;
        if (report)
            report->result = code;
    }

    int32_t eSingleOrder::Process()
    {
        if (flags & RETRY_WAIT)
        {
            retryCountdown -= Core::QuantControl().Step();
            if (retryCountdown > 0)
                return 0;
            flags &= ~RETRY_WAIT;
        }
        if (flags & FINISHED)
            return result;
        int32_t code;
        if (flags & STARTED)
            code = Exec(1);
        else
        {
            flags |= STARTED;
            code = Exec(0);
        }
        SetResult(code);
        if (code == 0)
            return 0;
        Stop();
        if (code == 2 && Retries() != 0)
        {
            SetRetries(Retries() - 1);
            const float r = XRnd::CurrentRandomizer().Unit();
            // Doubling saturates: thousands of retries must not wrap the delay negative.
            const int64_t grown = 2 * int64_t(retryDelay) + int64_t((0.2f + 0.6f * r) * 1000.0f);
            retryDelay = int32_t(std::min<int64_t>(grown, 0x3FFFFFFF));
            retryCountdown = retryDelay;
            flags |= RETRY_WAIT;
            SetResult(0);
            return 0;
        }
        flags |= FINISHED;
        return result;
    }

    void eSingleOrder::Stop()
    {
        if (!(flags & STARTED))
            return;
        if (flags & STOP_NEEDED)
            Exec(2);
        DropChild();
        flags &= ~(STARTED | STOP_PENDING);
    }

    void eSingleOrder::SetChild(eOrder* order)
    {
        DropChild();
        child = order;
        if (child)
            child->SetOwner(owner);
    }

    void eSingleOrder::DropChild()
    {
        eOrder* old = child;
        child = nullptr;
        Discard(old);
    }

    int32_t eSingleOrder::RunChild()
    {
        if (!child)
            return 1;
        const int32_t code = child->Process();
        if (code != 0)
            DropChild();
        return code;
    }

    void eSingleOrder::DumpState(eSyncer& syncer) const
    {
        const char* source = "eSingleOrder";
        syncer.SyncText("Name()", Name(), source, 1);
        syncer.SyncUInt("all", &flags, source, 2);
        syncer.SyncInt("report", &result, source, 3);
    }

    bool eSingleOrder::Query(eQuery& query) const
    {
        if (eOrder::Query(query))
            return true;
        return child && child->Query(query);
    }

    void eSingleOrder::Paint(ePaintContext& context)
    {
        if (child)
            child->Paint(context);
    }

    void eSingleOrder::SetReport(eOrderReport* newReport)
    {
        eOrder::SetReport(newReport);
        if (report)
            report->result = result;
    }

    void eSingleOrder::DescribeTree(std::string& text, int32_t indent) const
    {
        eOrder::DescribeTree(text, indent);
        if (child)
        {
            text += "\n";
            child->DescribeTree(text, indent + 1);
        }
    }

    // ---- eComplexOrder ----

    eComplexOrder::~eComplexOrder()
    {
        processing = 0;
        PopAbove(0);
        // Anything left (a pop above 0 always empties) is freed without a stop: nothing is.
    }

    eOrder* eComplexOrder::Clone(bool squadOnly) const
    {
        return CopyThroughText(*this, [this, squadOnly](eSDLWriter& writer) { WriteOrders(writer, squadOnly); });
    }

    int32_t eComplexOrder::Process()
    {
        processing |= PROCESSING;
        SetKeptLayer(orders.size());
        if (interrupted)
        {
            eOrder* old = interrupted;
            interrupted = nullptr;
            old->Stop();
        }
        int32_t code = 1;
        while (!orders.empty())
        {
            eOrder* running = orders.front();
            if (running->Process() == 0)
            {
                code = 0;
                break;
            }
            // The step may have pushed orders on top of the one that ended: remove the ended one,
            // wherever it now lies, so the new order is not lost.
            auto at = std::find(orders.begin(), orders.end(), running);
            if (at != orders.end())
            {
                orders.erase(at);
                if (interrupted == running)
                    interrupted = nullptr;
                Discard(running);
            }
        }
        processing &= ~PROCESSING;
        if (processing & POP_REQUESTED)
            PopAbove(int32_t(KeptLayer()));
        if (processing & STOP_REQUESTED)
            Stop();
        return code;
    }

    void eComplexOrder::Push(eOrder* order, int32_t layer, bool stopBelow)
    {
        if (!order || (order->flags & (STARTED | FINISHED)))
            Fatal("invalid order to push");
        if (owner)
            order->SetOwner(owner);
        if (layer < 0 || size_t(layer) > orders.size())
            Fatal("specified layer is lost");
        // Layer L leaves L orders beneath: counted from the back (the bottom).
        const size_t position = orders.size() - size_t(layer);
        orders.insert(orders.begin() + std::ptrdiff_t(position), order);
        if (stopBelow && layer != 0)
        {
            eOrder* below = orders[position + 1];
            if ((below->flags & STARTED) && !(below->flags & STOP_PENDING))
            {
                if (interrupted)
                    Fatal("Stop order overload");
                interrupted = below;
                below->flags |= STOP_PENDING;
            }
        }
    }

    void eComplexOrder::PopAbove(int32_t keep)
    {
        if (keep < 0)
            keep = 0;
        if (processing & PROCESSING)
        {
            processing |= POP_REQUESTED;
            if (uint32_t(keep) < KeptLayer())
                SetKeptLayer(size_t(keep));
            return;
        }
        if (orders.size() > size_t(keep))
        {
            Stop();
            while (orders.size() > size_t(keep))
            {
                eOrder* top = orders.front();
                orders.pop_front();
                if (interrupted == top)
                    interrupted = nullptr;
                Discard(top);
            }
        }
        processing &= ~POP_REQUESTED;
    }

    void eComplexOrder::PopTop()
    {
        if (orders.empty())
            return;
        eOrder* top = orders.front();
        orders.pop_front();
        if (interrupted == top)
            interrupted = nullptr;
        Discard(top);
    }

    void eComplexOrder::Stop()
    {
        if (processing & PROCESSING)
        {
            processing |= STOP_REQUESTED;
            return;
        }
        if (interrupted)
        {
            eOrder* old = interrupted;
            interrupted = nullptr;
            old->Stop();
        }
        if (!orders.empty())
            orders.front()->Stop();
        processing &= ~STOP_REQUESTED;
    }

    void eComplexOrder::DumpState(eSyncer& syncer) const
    {
        const uint32_t count = static_cast<uint32_t>(orders.size());
        syncer.SyncUInt("static_cast<uint32_t>(orders.size())", &count, "eComplexOrder", 1);
        if (!orders.empty())
            orders.front()->DumpState(syncer);
    }

    bool eComplexOrder::IsSquadOrder() const
    {
        return std::any_of(orders.begin(), orders.end(), [](const eOrder* order) { return order->IsSquadOrder(); });
    }

    void eComplexOrder::WriteOrders(eSDLWriter& writer, bool squadOnly) const
    {
        for (const eOrder* order : orders)
        {
            if (!order->IsRegistered())
                continue;
            if (squadOnly && !order->IsSquadOrder())
                break;
            writer.BeginBlock().WriteWord(order->Name());
            order->Write(writer);
            writer.EndBlock().NewLine();
        }
    }

    void eComplexOrder::Write(eSDLWriter& writer) const { WriteOrders(writer, false); }

    void eComplexOrder::Read(eSDLReader& reader)
    {
        eReadDepth depth;
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string name = reader.ReadIdentifier(true);
            eOrder* order = nullptr;
            if (readDepth > kMaxReadDepth)
                WarningString(eReportPlace{"eComplexOrder", 0},
                              eFormat("Order \"%s\" nested too deeply, skipped").Arg(name).Text());
            else if (orders.size() >= kMaxReadOrders)
                WarningString(eReportPlace{"eComplexOrder", 0},
                              eFormat("Too many orders in one stack, \"%s\" skipped").Arg(name).Text());
            else if (!(order = MakeOrder(name)))
                WarningString(eReportPlace{"eComplexOrder", 0}, eFormat("Cannot load order \"%s\"").Arg(name).Text());
            if (!order)
            {
                reader.SkipBlock(false);
                continue;
            }
            try
            {
                order->Read(reader);
            }
            catch (...)
            {
                delete order;
                throw;
            }
            if (order->flags & (STARTED | FINISHED))
            {
                delete order;
                Fatal("invalid order to push");
            }
            if (owner)
                order->SetOwner(owner);
            orders.push_back(order);
            reader.ReadBlockEnd();
        }
    }

    bool eComplexOrder::Query(eQuery& query) const
    {
        return std::any_of(orders.begin(), orders.end(), [&](const eOrder* order) { return order->Query(query); });
    }

    void eComplexOrder::Paint(ePaintContext& context)
    {
        for (eOrder* order : orders)
            order->Paint(context);
    }

    void eComplexOrder::BindOwner(eOrdered* newOwner)
    {
        for (eOrder* order : orders)
            order->SetOwner(newOwner);
    }

    void eComplexOrder::DescribeTree(std::string& text, int32_t indent) const
    {
        eOrder::DescribeTree(text, indent);
        bool first = true;
        for (const eOrder* order : orders)
        {
            std::string line = first ? "" : "waiting ";
            first = false;
            order->DescribeTree(line, indent + 1);
            text += "\n";
            text += line;
        }
    }

    static eOrderRegistration complexRegistration("eComplexOrder", []() -> eOrder* { return new eComplexOrder; });

    float ReadCoordinate(eSDLReader& reader, const char* source)
    {
        const float v = ReadFiniteNumber(reader, source);
        if (std::fabs(v) > 1e7f)
            reader.ReportError(source, reader.CurrentLine(), "number out of range");
        return v;
    }
}
