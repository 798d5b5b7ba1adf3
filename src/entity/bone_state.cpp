#include "entity/bone_state.h"

#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/bone.h"
#include "geometry/vector.h"

namespace BoneStateDetail
{
    eSDLKeyword* keywords = nullptr;
    eSDLKeyword kValue(keywords, "Value", 17);
    eSDLKeyword kMatrix34(keywords, "Matrix34", 18);
    eSDLKeyword kVisible(keywords, "Visible", 19);
    eSDLKeyword kEnabled(keywords, "Enabled", 20);
    eSDLKeyword kLastMeshAnimator(keywords, "LastMeshAnimator", 21);
    eSDLKeyword kOrientation(keywords, "Orientation", 22);
    eSDLKeyword kPosition(keywords, "Position", 23);
    eSDLKeyword kAnimations(keywords, "Animations", 24);

    float Finite(eSDLReader& reader, float v)
    {
        if (!IsValid(v))
            reader.ReportError("eBoneState", 0, "Invalid number");
        return v;
    }
    float Number(eSDLReader& reader) { return Finite(reader, reader.ReadNumber()); }
}

void eBoneState::Read(eSDLReader& reader)
{
    using namespace BoneStateDetail;
    if (reader.Peek(TOKEN_STRING))
        path = reader.ReadString();
    reader.PushKeywords(keywords);
    while (reader.Peek(TOKEN_BLOCK_START))
    {
        reader.ReadBlockStart();
        const int32_t id = reader.Peek(TOKEN_KEYWORD) ? reader.ReadKeyword() : 0;
        switch (id)
        {
        case 17:
            value[0] = Number(reader);
            present |= VALUE;
            if (reader.Peek(TOKEN_NUMBER))
            {
                value[1] = Number(reader);
                present |= SECOND_VALUE;
            }
            break;
        case 18:
        {
            float rows[12];
            reader.ReadTransform(rows);
            for (int i = 0; i < 9; ++i)
                rotation[i] = Finite(reader, rows[i]);
            for (int i = 0; i < 3; ++i)
                position[i] = Finite(reader, rows[9 + i]);
            present |= ROTATION | POSITION;
            break;
        }
        case 19:
            SetVisible(reader.Peek(TOKEN_NUMBER) ? reader.ReadInteger() != 0 : true);
            present |= VISIBLE;
            break;
        case 20:
            SetEnabled(reader.Peek(TOKEN_NUMBER) ? reader.ReadInteger() != 0 : true);
            present |= ENABLED;
            break;
        case 21:
            lastMeshAnimator = eTag(reader.ReadString());
            lastMeshFrame = reader.Peek(TOKEN_NUMBER) ? reader.ReadInteger() : 0;
            break;
        case 22:
            for (float& v : rotation)
                v = Number(reader);
            present |= ROTATION;
            break;
        case 23:
            for (float& v : position)
                v = Number(reader);
            present |= POSITION;
            break;
        case 24:
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadBlockStart();
                eAnimationState entry;
                entry.name = eTag(reader.ReadString());
                entry.frame = Number(reader);
                entry.speed = Number(reader);
                // The loop byte may be left out: a single integer is the tag.
                int32_t numbers[2] = {1, 0};
                int count = 0;
                while (count < 2 && reader.Peek(TOKEN_NUMBER))
                    numbers[count++] = reader.ReadInteger();
                if (count == 1)
                    numbers[1] = numbers[0], numbers[0] = 1;
                entry.loop = numbers[0] != 0 ? 1 : 0;
                entry.tag = numbers[1];
                animations.push_back(entry);
                reader.ReadBlockEnd();
            }
            break;
        default:
            reader.PopKeywords();
            reader.ReportError("eBoneState", 0, "unexpected token");
        }
        reader.ReadBlockEnd();
    }
    reader.PopKeywords();
}

void eBoneState::Write(eSDLWriter& writer) const
{
    writer.PushKeywords(BoneStateDetail::keywords);
    writer.WriteString(path);
    if (Has(ROTATION))
    {
        writer.WriteKeywordBlock(22);
        for (float v : rotation)
            writer.WriteFloat(v);
        writer.EndBlock();
    }
    if (Has(POSITION))
    {
        writer.WriteKeywordBlock(23);
        for (float v : position)
            writer.WriteFloat(v);
        writer.EndBlock();
    }
    if (Has(VALUE))
    {
        writer.WriteKeywordBlock(17).WriteFloat(value[0]);
        if (Has(SECOND_VALUE))
            writer.WriteFloat(value[1]);
        writer.EndBlock();
    }
    if (Has(VISIBLE))
    {
        writer.WriteKeywordBlock(19);
        if (!Visible())
            writer.WriteInt32(0);
        writer.EndBlock();
    }
    if (Has(ENABLED))
    {
        writer.WriteKeywordBlock(20);
        if (!Enabled())
            writer.WriteInt32(0);
        writer.EndBlock();
    }
    if (!lastMeshAnimator.IsEmpty())
        writer.WriteKeywordBlock(21).WriteString(lastMeshAnimator.ToString()).WriteInt32(lastMeshFrame).EndBlock();
    if (!animations.empty())
    {
        writer.WriteKeywordBlock(24);
        for (const eAnimationState& entry : animations)
            writer.BeginBlock()
                .WriteString(entry.name.ToString())
                .WriteFloat(entry.frame)
                .WriteFloat(entry.speed)
                .WriteInt32(entry.loop)
                .WriteInt32(entry.tag)
                .EndBlock();
        writer.EndBlock();
    }
    writer.PopKeywords();
}

void eBoneState::SetPath(const eBone& bone, const eBone* root)
{
    path.clear();
    for (const eBone* at = &bone; at && at != root; at = at->Parent())
        path = path.empty() ? at->name.ToString() : at->name.ToString() + " " + path;
}

eBone* eBoneState::FindByPath(eBone& root) const
{
    eBone* at = &root;
    size_t start = 0;
    while (at && start < path.size())
    {
        size_t end = path.find(' ', start);
        if (end == std::string::npos)
            end = path.size();
        const eTag part(std::string_view(path).substr(start, end - start));
        eBone* next = nullptr;
        for (eBone* child : at->Children())
            if (child->name == part)
            {
                next = child;
                break;
            }
        at = next;
        start = end + 1;
    }
    return at;
}
