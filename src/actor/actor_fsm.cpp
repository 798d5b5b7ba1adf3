// The joints between the actor and its state machine.

#include "actor/actor.h"
#include "base/syncer.h"
#include "data/sdl_reader.h"
#include "data/sdl_parser.h"

bool eActor::HasRealFsm() const { return fsm->HasStates(); }

void eActor::SetFsm(Actor::eFsm* machine)
{
    if (machine == fsm)
        return;
    ReleaseFsm();
    if (machine)
        fsm = machine;
}

void eActor::ReleaseFsm()
{
    if (fsm != &Actor::eFsm::Empty())
        fsm->Release();
    fsm = &Actor::eFsm::Empty();
}

void eActor::BindFsm()
{
    if (HasRealFsm())
        fsm->SetActor(this);
}

void eActor::CopyFsmFrom(const eActor& source)
{
    if (source.HasRealFsm())
        SetFsm(static_cast<Actor::eFsm*>(source.fsm->Instantiate(2)));
}

bool eActor::FsmBusy() const { return fsm->IsBusy(); }

void eActor::StepFsm()
{
    if (HasRealFsm())
        fsm->Update();
}

void eActor::SyncFsm(eSyncer& syncer) const { fsm->Sync(syncer); }

void eActor::ReadFsmBlock(eSDLReader& reader)
{
    if (fsm == &Actor::eFsm::Empty())
        fsm = eReferenced::New<Actor::eFsm>();
    fsm->Read(reader);
}

void eActor::OnFsmNotify(int32_t notifyId) { Notify({6, uint64_t(uint32_t(notifyId)), 0}); }

std::string eActor::FsmTraceName() const { return std::to_string(actorId); }
