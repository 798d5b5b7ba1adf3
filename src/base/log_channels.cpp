// The engine's log channels with their level variables "log_<name>" (default 0).
#include "base/log_channel.h"

#include "core/console_variable.h"

namespace Log
{
    namespace
    {
        namespace LogLevels
        {
#define KV_LOG_LEVEL(name) Core::eConsoleInt name("log_" #name, 0);
            KV_LOG_LEVEL(ai) KV_LOG_LEVEL(aiming) KV_LOG_LEVEL(ani) KV_LOG_LEVEL(chassis) KV_LOG_LEVEL(contacts)
            KV_LOG_LEVEL(damage) KV_LOG_LEVEL(dialog) KV_LOG_LEVEL(entity) KV_LOG_LEVEL(fileusage) KV_LOG_LEVEL(fsm)
            KV_LOG_LEVEL(ic) KV_LOG_LEVEL(input) KV_LOG_LEVEL(interaction) KV_LOG_LEVEL(mp) KV_LOG_LEVEL(mp_creport)
            KV_LOG_LEVEL(mp_gs_gui) KV_LOG_LEVEL(mp_irc) KV_LOG_LEVEL(mp_mm) KV_LOG_LEVEL(mp_performance)
            KV_LOG_LEVEL(mp_qreport) KV_LOG_LEVEL(mp_quant) KV_LOG_LEVEL(mp_replay) KV_LOG_LEVEL(mp_tcp)
            KV_LOG_LEVEL(order) KV_LOG_LEVEL(particle) KV_LOG_LEVEL(placement) KV_LOG_LEVEL(preload)
            KV_LOG_LEVEL(probe1) KV_LOG_LEVEL(quant) KV_LOG_LEVEL(repository) KV_LOG_LEVEL(rnd) KV_LOG_LEVEL(rndcount)
            KV_LOG_LEVEL(select) KV_LOG_LEVEL(signal) KV_LOG_LEVEL(sim) KV_LOG_LEVEL(sync) KV_LOG_LEVEL(textureload)
            KV_LOG_LEVEL(thread) KV_LOG_LEVEL(triggers) KV_LOG_LEVEL(view) KV_LOG_LEVEL(visibility)
            KV_LOG_LEVEL(vismap) KV_LOG_LEVEL(vmem) KV_LOG_LEVEL(wf)
#undef KV_LOG_LEVEL
        }
    }

#define KV_LOG_CHANNEL(name, flags) eFileLog name(#name, &LogLevels::name.value, flags);
    KV_LOG_CHANNEL(ai, 72)
    KV_LOG_CHANNEL(aiming, 72)
    KV_LOG_CHANNEL(ani, 72)
    KV_LOG_CHANNEL(chassis, 72)
    KV_LOG_CHANNEL(contacts, 72)
    KV_LOG_CHANNEL(damage, 72)
    KV_LOG_CHANNEL(dialog, 0)
    KV_LOG_CHANNEL(entity, 72)
    KV_LOG_CHANNEL(fileusage, 16)
    KV_LOG_CHANNEL(fsm, 64)
    KV_LOG_CHANNEL(ic, 72)
    KV_LOG_CHANNEL(input, 72)
    KV_LOG_CHANNEL(interaction, 72)
    KV_LOG_CHANNEL(mp, 72)
    KV_LOG_CHANNEL(mp_creport, 72)
    KV_LOG_CHANNEL(mp_gs_gui, 64)
    KV_LOG_CHANNEL(mp_irc, 16)
    KV_LOG_CHANNEL(mp_mm, 0)
    KV_LOG_CHANNEL(mp_performance, 72)
    KV_LOG_CHANNEL(mp_qreport, 64)
    KV_LOG_CHANNEL(mp_quant, 72)
    KV_LOG_CHANNEL(mp_replay, 64)
    KV_LOG_CHANNEL(mp_tcp, 64)
    KV_LOG_CHANNEL(order, 72)
    KV_LOG_CHANNEL(particle, 72)
    KV_LOG_CHANNEL(placement, 104)
    KV_LOG_CHANNEL(preload, 0)
    KV_LOG_CHANNEL(probe1, 72)
    KV_LOG_CHANNEL(quant, 72)
    KV_LOG_CHANNEL(repository, 0)
    KV_LOG_CHANNEL(rnd, 104)
    KV_LOG_CHANNEL(rndcount, 72)
    KV_LOG_CHANNEL(select, 72)
    KV_LOG_CHANNEL(signal, 72)
    KV_LOG_CHANNEL(sim, 104)
    KV_LOG_CHANNEL(sync, 104)
    KV_LOG_CHANNEL(textureload, 72)
    KV_LOG_CHANNEL(thread, 8)
    KV_LOG_CHANNEL(triggers, 72)
    KV_LOG_CHANNEL(view, 72)
    KV_LOG_CHANNEL(visibility, 72)
    KV_LOG_CHANNEL(vismap, 72)
    KV_LOG_CHANNEL(vmem, 0)
    KV_LOG_CHANNEL(wf, 72)
#undef KV_LOG_CHANNEL
}
