#include "text/console_set.h"

#include "core/console_variable.h"
#include "core/report.h"
#include "text/format.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <strings.h>

namespace
{
    const std::type_info* ConsoleSetRecordType(const Core::ConsoleVariable* record)
    {
        if (!record)
            return nullptr;
        switch (record->Type().kind)
        {
        case Core::eConsoleKind::Bool: return &typeid(bool);
        case Core::eConsoleKind::Int32: return &typeid(int32_t);
        case Core::eConsoleKind::Float: return &typeid(float);
        case Core::eConsoleKind::String: return &typeid(std::string);
        }
        return nullptr;
    }
}

std::string DemangledTypeName(const std::type_info& type)
{
    if (type == typeid(std::string))
        return "std::string";
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

Core::ConsoleVariable* eSet::Find(const char* name)
{
    if (!name)
        return nullptr;
    for (Core::ConsoleVariable* record = Core::ConsoleVariable::First(); record; record = record->Next())
        if (strcasecmp(record->Name(), name) == 0)
            return record;
    return nullptr;
}

void eSet::CheckAccess(const char* name, const std::type_info& requested, Core::ConsoleVariable* record)
{
    if (!record)
        SetAccessError(name, requested, nullptr);
    const std::type_info* recordType = ConsoleSetRecordType(record);
    SetAccessError(name, requested, recordType ? recordType : &typeid(void));
}

void* eSet::RecordValue(Core::ConsoleVariable* record)
{
    return record->Value();
}

void SetAccessError(const char* name, const std::type_info& requested, const std::type_info* recordType)
{
    if (!recordType)
        KV_FATAL(eFormat("set access \"%1%\" failed: unknown").Arg(name).Text());
    if (*recordType == requested)
        return;
    KV_FATAL(eFormat("set access \"%1%\" failed: requested type %2%, set type %3%")
                 .Arg(name)
                 .Arg(DemangledTypeName(requested))
                 .Arg(DemangledTypeName(*recordType))
                 .Text());
}

eSetValue::eSetValue(Core::ConsoleVariable* record)
{
    if (!record)
        return;
    value = record->Value();
    switch (record->Type().kind)
    {
    case Core::eConsoleKind::Bool:
        kind = e_bool;
        cached.b = *static_cast<bool*>(value);
        break;
    case Core::eConsoleKind::Int32:
        kind = e_int;
        cached.i = *static_cast<int32_t*>(value);
        break;
    case Core::eConsoleKind::Float:
        kind = e_float;
        cached.f = *static_cast<float*>(value);
        break;
    case Core::eConsoleKind::String:
        kind = e_text;
        text = *static_cast<std::string*>(value);
        break;
    }
}

eSetValue::eSetValue(std::string* target)
{
    if (!target)
        return;
    value = target;
    kind = e_text;
    text = *target;
}

bool eSetValue::Equals(const eSetValue& other) const
{
    if (kind != other.kind)
        return false;
    switch (kind)
    {
    case e_none: return true;
    case e_bool: return cached.b == other.cached.b;
    case e_int: return cached.i == other.cached.i;
    case e_float: return std::fabs(cached.f - other.cached.f) <= 1e-5f;
    case e_text: return text == other.text;
    }
    return false;
}

bool eSetValue::SetBool(bool v)
{
    switch (kind)
    {
    case e_bool: cached.b = v; *static_cast<bool*>(value) = v; return true;
    case e_int: cached.i = v ? 1 : 0; *static_cast<int32_t*>(value) = cached.i; return true;
    default: return false;
    }
}

bool eSetValue::SetInt(int32_t v)
{
    switch (kind)
    {
    case e_bool: cached.b = v != 0; *static_cast<bool*>(value) = cached.b; return true;
    case e_int: cached.i = v; *static_cast<int32_t*>(value) = v; return true;
    case e_float: cached.f = float(v); *static_cast<float*>(value) = cached.f; return true;
    default: return false;
    }
}

bool eSetValue::SetFloat(float v)
{
    switch (kind)
    {
    case e_bool: cached.b = v != 0.f || std::isnan(v); *static_cast<bool*>(value) = cached.b; return true;
    case e_int:
        // Truncated toward zero; values outside the int range saturate instead of being undefined.
        cached.i = std::isnan(v) ? 0 : v >= 2147483647.f ? INT32_MAX : v <= -2147483648.f ? INT32_MIN : int32_t(v);
        *static_cast<int32_t*>(value) = cached.i;
        return true;
    case e_float:
        // A script's NaN or infinity would spread through every reader's arithmetic.
        if (!std::isfinite(v))
            return false;
        cached.f = v;
        *static_cast<float*>(value) = v;
        return true;
    default: return false;
    }
}

bool eSetValue::SetText(const std::string& v)
{
    if (kind != e_text || v.size() > kMaxText)
        return false;
    text = v;
    *static_cast<std::string*>(value) = v;
    return true;
}
