#pragma once
// A short notice for the player on the battle screen: the text and how long it stays, in ms.
// Sent synchronously on the thread that decided it; the interface shows it.

#include <cstdint>

#include "base/event.h"
#include "text/unicode_string.h"

namespace Events::Scene
{
    using cmNotificationText = eGenericEvent<4075, eUnicodeString, int32_t>;
}
