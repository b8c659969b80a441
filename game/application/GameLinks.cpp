/*
 * Supplies the neutral answers of the three link classes, so that callers can ask about the
 * player, the story chapter and the menu without testing whether such a part is running. Queries
 * return null, zero, false or a fixed mode, and the operations have empty bodies. A subclass
 * overrides what it can really answer, and whatever it leaves out falls back to the bodies here.
 */
#include "application/GameLinks.h"
#include "application/GameWorld.h"
#include "world/WorldMgr.h"

using namespace Kz;

Node *GamePlayerLink::GetCharacterNode(const Player *) const
{
	return (nullptr);
}

// Neither output is written, so a caller has to set both angles beforehand or it reads
// uninitialized values.
void GamePlayerLink::GetCharacterAngles(const Player *, float *, float *) const
{
}

void GamePlayerLink::SetCharacterRunning(const Player *, bool)
{
}

// The point stays unwritten, so it means something only when the returned node is not null.
Node *GamePlayerLink::GetInteractionNode(const Player *, Point3D *) const
{
	return (nullptr);
}

VehicleController *GamePlayerLink::GetVehicle(const Player *) const
{
	return (nullptr);
}

int32 GamePlayerLink::GetCameraMode(const Player *) const
{
	return (kCameraModeWalking);
}

void GamePlayerLink::SetCameraMode(Player *, int32)
{
}

void GamePlayerLink::ToggleMirrorCamera(Player *, bool)
{
}

uint32 GamePlayerLink::GetStopFlags(const Player *) const
{
	return (0);
}

bool GamePlayerLink::RadioCalling(const Player *) const
{
	return (false);
}

void GamePlayerLink::SendMovement(uint32, uint32, float, float)
{
}

void GamePlayerLink::SendInteraction(uint32, const Point3D&)
{
}

void GamePlayerLink::SendVehicleControl(uint32, int32, float)
{
}

void GamePlayerLink::SendDoorRequest(int32, int32, bool)
{
}

void GamePlayerLink::SendBusStop(uint32, int32)
{
}

void GamePlayerLink::SendRequest(uint32)
{
}

int32 GamePlayerLink::GetGameMode(void) const
{
	return (0);
}

// The info node is cleared without a null test, so the caller must pass a valid address.
int32 GamePlayerLink::FindBusStop(const Node *, Node **infoNode) const
{
	*infoNode = nullptr;
	return (-1);
}

// Reports failure rather than success, so a caller does not take the game as saved.
EngineResult GamePlayerLink::SaveGame(const char *)
{
	return (kWorldLoadFailed);
}

EngineResult GamePlayerLink::RestoreGame(const char *)
{
	return (kWorldLoadFailed);
}

void GamePlayerLink::ShowStoryTip(void)
{
}

bool StoryChapterLink::ChapterRunning(void) const
{
	return (false);
}

// Zero is also a possible index, so ask ChapterRunning first.
int32 StoryChapterLink::GetSceneIndex(void) const
{
	return (0);
}

int32 StoryChapterLink::GetStoryState(void) const
{
	return (0);
}

void StoryChapterLink::SetStoryState(int32)
{
}

void StoryChapterLink::HandleInteraction(void)
{
}

bool StoryChapterLink::WaitsForAnswer(void) const
{
	return (false);
}

void StoryChapterLink::SetAnswer(int32)
{
}

void StoryChapterLink::SetRearDoorFlag(int32)
{
}

bool StoryChapterLink::DialogueActive(void) const
{
	return (false);
}

void StoryChapterLink::FinishSpokenLine(const Controller *)
{
}

bool GameDisplayLink::MainMenuOpen(void) const
{
	return (false);
}

void GameDisplayLink::UpdateMenuLayout(void)
{
}
