// The engine's log channels with their level variables "log_<name>" (default 0).
#include "base/log_channel.h"

namespace Log
{
    namespace
    {
        namespace LogLevels
        {
            int ai, aiming, ani, chassis, contacts, damage, dialog, entity, fileusage, fsm, ic, input, interaction,
                mp, mp_creport, mp_gs_gui, mp_irc, mp_mm, mp_performance, mp_qreport, mp_quant, mp_replay, mp_tcp,
                order, particle, placement, preload, probe1, quant, repository, rnd, rndcount, select, signal, sim,
                sync, textureload, thread, triggers, view, visibility, vismap, vmem, wf;
        }
    }

#define KV_LOG_CHANNEL(name, flags) eFileLog name(#name, &LogLevels::name, flags);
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
