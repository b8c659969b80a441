/*
 * Advances the sources and decides which of them the listener hears. UpdateSourceTimes runs time
 * forward in the playing and the always list; UpdateListener puts a source in alwaysSourceList
 * when a region of the listener's zone makes it audible, and returns it to the playing list when
 * none does. Both pick the current one of two playing lists by listParity[3].
 */
#include "devices/SoundMgr.h"
#include "world/Camera.h"
#include "world/Portal.h"
#include "world/Source.h"
#include "world/Space.h"
#include "world/World.h"

using namespace Kz;

void World::UpdateSourceTimes(void)
{
	// A source may complete and delete itself: each moves to the other list before its turn.
	List<ZoneLink<Source>> *current = &playingSourceList[listParity[3]];
	List<ZoneLink<Source>> *next = &playingSourceList[listParity[3] ^ 1];
	uint32 playingCount = 0;
	// Taking First again works because Append has already moved the previous link out; the loop
	// ends when the list is empty.
	for (ZoneLink<Source> *link = current->First(); link; link = current->First())
	{
		next->Append(link);
		playingCount++;
		link->GetNode()->UpdateTime();
	}

	uint32 heardCount = 0;
	for (ZoneLink<Source> *link = alwaysSourceList.First(); link;)
	{
		ZoneLink<Source> *following = link->Next();
		heardCount++;
		link->GetNode()->UpdateTime();
		link = following;
	}

	worldCounter[kWorldCounterSource] = playingCount + heardCount;
	worldCounter[kWorldCounterAlwaysSource] = heardCount;
	// The list just filled becomes the current one, which is also where UpdateListener puts
	// sources that are no longer heard.
	listParity[3] ^= 1;
}

void World::UpdateListener(Zone *zone)
{
	if (zone != listenerZone)
	{
		listenerZone = zone;
		const AcousticsSpace *space = static_cast<const AcousticsSpace *>(Space::GetSpace(zone->GetConnectedNode(kZoneConnectorAcoustics), kSpaceAcoustics));
		if (TheSoundMgr)
		{
			TheSoundMgr->SetListenerRoom((space) ? space->GetSoundRoom() : nullptr);
		}
	}

	const FrustumCamera *camera = GetCamera();
	if (!camera)
	{
		return;
	}

	const Point3D& listenerPosition = camera->GetWorldPosition();
	// Clears the result of the last call, so that the regions below build audibility and paths
	// afresh.
	for (ZoneLink<Source> *link = alwaysSourceList.First(); link; link = link->Next())
	{
		OmniSource *source = static_cast<OmniSource *>(link->GetNode());
		source->SetSourceState(source->GetSourceState() & ~kSourceStateAudible);
		source->pathCount = 0;
	}

	// A region without a portal lies in the source's own zone or a subzone of it: heard at any distance.
	for (ZoneLink<SourceRegion> *link = zone->GetSourceRegionList()->First(); link; link = link->Next())
	{
		const SourceRegion *region = link->GetNode();
		OmniSource *source = region->GetSource();
		const Portal *portal = region->GetPortal();
		const BoundingSphere *sphere = (portal) ? portal->GetBoundingSphere() : nullptr;
		// The path length is the distance to the portal's centre times the factor, plus the path
		// distance. A distance of 10, factor 2 and path distance 20 give 40, heard with a range of
		// 50; a distance of 15 gives 50 and is skipped, as the range must be greater.
		if ((portal) && ((!sphere) || (!(source->GetAudibleRange() > Magnitude(sphere->center - listenerPosition) * region->GetPathFactor() + region->GetPathDistance()))))
		{
			continue;
		}

		source->CollectPath(region);
		source->SetSourceState(source->GetSourceState() | kSourceStateAudible);
		if (!(source->GetSourceState() & kSourceStateStarted))
		{
			alwaysSourceList.Append(source->GetWorldLink());
		}
	}

	// Starting, updating or stopping a sound may finish its source, which then leaves the list.
	for (ZoneLink<Source> *link = alwaysSourceList.First(); link;)
	{
		ZoneLink<Source> *following = link->Next();
		OmniSource *source = static_cast<OmniSource *>(link->GetNode());
		uint32 state = source->GetSourceState();
		if (!(state & kSourceStateAudible))
		{
			source->StopSound();
			playingSourceList[listParity[3]].Append(link);
		}
		else if (state & kSourceStateStarted)
		{
			source->UpdateSound();
		}
		else
		{
			source->StartSound();
		}

		link = following;
	}
}
