/*
 * Turns a packed effect type into a new effect node or effect object. Both Construct functions
 * peek at the type and switch on it; the node version falls back on registered types, while the
 * object version returns null for a type it has no case for.
 */
#include "effects/Effect.h"
#include "effects/FireEffect.h"
#include "effects/MarkingEffect.h"
#include "effects/PanelEffect.h"
#include "effects/ParticleSystem.h"
#include "effects/QuadEffects.h"
#include "effects/ShellEffect.h"
#include "effects/TubeEffects.h"

using namespace Kz;

// Wraps the type in a four-byte stream so that Construct serves both uses. For a particle system,
// Construct skips those four bytes and no particle system type is left to read.
Effect *Effect::New(uint32 type)
{
	uint32 buffer = type;
	Unpacker data(&buffer, 4, kPackNativeOrder, 0);
	return (Construct(data, 0));
}

Effect *Effect::Construct(Unpacker& data, uint32 unpackFlags)
{
	uint32 type = data.PeekType();
	// The peeked type means nothing if the read failed, so the result is tested before the switch.
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	switch (type)
	{
		case kEffectBeam:

			return (new BeamEffect);

		case kEffectBolt:

			return (new BoltEffect);

		case kEffectFire:

			return (new FireEffect);

		case kEffectFlare:

			return (new FlareEffect);

		case kEffectQuad:

			return (new QuadEffect);

		case kEffectTube:

			return (new TubeEffect(kEffectTube));

		case kEffectShell:

			return (new ShellEffect);

		case kEffectMarking:

			return (new MarkingEffect);

		case kEffectPanel:

			return (new PanelEffect);

		case kEffectParticleSystem:

			data.Skip(4);
			return (Registrable<ParticleSystem, ParticleSystemRegistration>::Construct(data, unpackFlags));
	}

	// Registrations are consulted last, so one that reuses a type from the switch is never reached
	// from here.
	return (Registrable<Effect, EffectRegistration>::Construct(data, unpackFlags));
}

EffectObject *EffectObject::Construct(Unpacker& data, uint32)
{
	uint32 type = data.PeekType();
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	switch (type)
	{
		case kEffectBeam:

			return (new BeamEffectObject);

		case kEffectBolt:

			return (new BoltEffectObject);

		case kEffectFire:

			return (new FireEffectObject);

		case kEffectFlare:

			return (new FlareEffectObject);

		case kEffectQuad:

			return (new QuadEffectObject);

		case kEffectTube:

			return (new TubeEffectObject(kEffectTube));

		case kEffectPanel:

			return (new PanelEffectObject);
	}

	return (nullptr);
}
