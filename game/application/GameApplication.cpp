#include "application/GameApplication.h"
#include "application/GamePieces.h"
#include "application/GameProperties.h"
#include "application/GameTime.h"
#include "application/GameWorld.h"

#include "application/DoorController.h"

#include "application/AtmosphereControllers.h"
#include "application/MotionControllers.h"

#include "application/LightControllers.h"
#include "application/SkyControllers.h"

#include "application/DaylightMgr.h"
#include "application/WeatherMgr.h"

#include "controllers/Controller.h"
#include "controllers/Method.h"
#include "core/Engine.h"
#include "core/Text.h"
#include "core/Variables.h"
#include "effects/ParticleSystem.h"
#include "world/Marker.h"
#include "world/Model.h"
#include "world/Property.h"
#include "interface/InterfaceMgr.h"
#include "story/CockpitDisplay.h"
#include "story/IntroWindow.h"
#include "story/SmokeParticles.h"
#include "story/SubtitleInterface.h"
#include "story/SprayParticles.h"
#include "vehicles/BusLift.h"
#include "vehicles/PhysicsMgr.h"
#include "vehicles/PlayerBus.h"
#include "vehicles/RigidBody.h"
#include "vehicles/VehicleController.h"

#include <math.h>

using namespace Kz;

namespace Kz
{
	GameApplication *TheGameApplication = nullptr;
}

namespace
{
	// The game's locator types, in the order the world editor lists them.
	const Type kLocatorTypes[GameApplication::kLocatorRegistrationCount] =
	{
		'spwn', 'spec', 'bnch', 'cent', 'axis', 'mass', 'fire', 'play', 'vehi',
		'lamp', 'stop', 'pass', 'lnpc', 'wayp', 'game', 'stor', 'info'
	};

	// The string table outlives every registration that names a text in it, so a missing entry reads as
	// no display name rather than as a dangling pointer.
	const char *DisplayNameOrNull(const char *text)
	{
		return ((text) && (Text::CompareText(text, "<missing>") == false) ? text : nullptr);
	}
}

GameApplication::GameApplication() : stringTable("game/Game"), subtitleTable("game/Subtitles")
{
	TheGameApplication = this;
	ConstructRegistrations();

	if (TheWorldMgr)
	{
		TheWorldMgr->SetWorldConstructor(&ConstructWorld);
	}

	if (TheEngine)
	{
		fovVariable = TheEngine->InitVariable("fov", "60", kVariablePermanent);
		if (fovVariable)
		{
			fovVariable->SetVariableProc(&HandleFovChange, nullptr);
		}
	}

	GameTimer::Create();
	PhysicsMgr::Create();

	// The vehicles switch the cockpit display's lamps while it exists.
	VehicleController::SetHudIconHandler(&DisplayInterface::SwitchIcon);

	// The game flow: the player constructor, the start settings and the hooks the flow fills in.
	InitializeFlow();

	// The bus, the HUD and the player's devices answer the flow, and the player answers them.
	InstallGamePieces();

	// The screens need the interface, which the engine makes before it loads the game.
	if (TheInterfaceMgr)
	{
		SubtitleInterface::Create();
		IntroWindow::Open(false);
	}
}

GameApplication::GameApplication(KindsOnly) : stringTable("game/Game"), subtitleTable("game/Subtitles"), kindsOnly(true)
{
	TheGameApplication = this;
	ConstructRegistrations();
}

GameApplication::~GameApplication()
{
	// With only the registrations made, the rest was never set up.
	if (!kindsOnly)
	{
		// The running game ends and the flow's hooks go before anything the game uses.
		TerminateFlow();
		RemoveGamePieces();

		DeleteScreens();
		VehicleController::SetHudIconHandler(nullptr);
		PhysicsMgr::Release();

		// What ending the game lets go of, in case a game still runs.
		WeatherMgr::Release();
		DaylightMgr::Release();

		GameTimer::Release();

		// A game world runs this module's code, so it goes before the module does; later worlds are the
		// engine's.
		if (TheWorldMgr)
		{
			TheWorldMgr->UnloadWorld();
			TheWorldMgr->SetWorldConstructor(nullptr);
		}
	}

	if (fovVariable)
	{
		fovVariable->SetVariableProc(nullptr, nullptr);
	}

	DestroyRegistrations();
	TheGameApplication = nullptr;
}

GameApplication *GameApplication::New(void)
{
	// The main heap answers null when it runs out, and a noexcept new then skips the constructor.
	return (new GameApplication);
}

GameApplication *GameApplication::NewKindsOnly(void)
{
	return (new GameApplication(KindsOnly()));
}

const char *GameApplication::GetDisplayName(Type kind, Type type) const
{
	return (DisplayNameOrNull(stringTable.GetString(StringID(kind, type))));
}

void GameApplication::AddInterface(GameInterface *screen)
{
	interfaceList.Append(&screen->screenLink);
	TheInterfaceMgr->AddElement(screen);
}

void GameApplication::AddWindow(GameWindow *screen)
{
	windowList.Append(&screen->screenLink);
	TheInterfaceMgr->AddElement(screen);
}

// Each screen leaves its list as it is deleted.
void GameApplication::DeleteScreens(void)
{
	while (GameScreenLink *link = windowList.First())
	{
		delete link->GetScreen();
	}

	while (GameScreenLink *link = interfaceList.First())
	{
		delete link->GetScreen();
	}
}

void GameApplication::AddControllerRegistration(ControllerRegistration *registration)
{
	controllerRegistration[controllerRegistrationCount++] = registration;
}

void GameApplication::AddPropertyRegistration(PropertyRegistration *registration)
{
	propertyRegistration[propertyRegistrationCount++] = registration;
}

void GameApplication::AddMethodRegistration(MethodRegistration *registration)
{
	methodRegistration[methodRegistrationCount++] = registration;
}

void GameApplication::AddParticleSystemRegistration(ParticleSystemRegistration *registration)
{
	particleSystemRegistration[particleSystemRegistrationCount++] = registration;
}

void GameApplication::AddModelRegistration(ModelRegistration *registration)
{
	modelRegistration[modelRegistrationCount++] = registration;
}

// Each registration enters its engine map in its constructor. Types whose classes the game does not have
// yet are simply not registered, so a world naming them fails to load as it would without the module.
void GameApplication::ConstructRegistrations(void)
{
	AddControllerRegistration(new ControllerReg<DoorController>(kControllerDoor, GetDisplayName('CTRL', kControllerDoor)));
	AddControllerRegistration(new ControllerReg<RevolvingDoorController>(kControllerRevolvingDoor, GetDisplayName('CTRL', kControllerRevolvingDoor)));

	AddControllerRegistration(new ControllerReg<PendulumController>(kControllerPendulum, GetDisplayName('CTRL', kControllerPendulum)));
	AddControllerRegistration(new ControllerReg<PortalController>(kControllerPortal, GetDisplayName('CTRL', kControllerPortal)));
	AddControllerRegistration(new ControllerReg<WindController>(kControllerWind, GetDisplayName('CTRL', kControllerWind)));
	AddControllerRegistration(new ControllerReg<LightningController>(kControllerLightning, GetDisplayName('CTRL', kControllerLightning)));
	AddControllerRegistration(new ControllerReg<DistanceFogController>(kControllerDistanceFog, GetDisplayName('CTRL', kControllerDistanceFog)));

	AddControllerRegistration(new ControllerReg<PhysicsObjectController>(kControllerPhysicsObject, GetDisplayName('CTRL', kControllerPhysicsObject)));
	AddControllerRegistration(new ControllerReg<PhysicsJointController>(kControllerPhysicsJoint, GetDisplayName('CTRL', kControllerPhysicsJoint)));

	AddPropertyRegistration(new PropertyReg<JumpProperty>('jump', GetDisplayName('PROP', 'jump')));
	AddPropertyRegistration(new PropertyReg<PlayerStateProperty>('play', nullptr));
	AddPropertyRegistration(new PropertyReg<WetProperty>('wet ', GetDisplayName('PROP', 'wet ')));
	AddPropertyRegistration(new PropertyReg<WalkSoundProperty>('wlks', GetDisplayName('PROP', 'wlks')));
	AddPropertyRegistration(new PropertyReg<HumanProperty>('humn', GetDisplayName('PROP', 'humn')));
	AddPropertyRegistration(new PropertyReg<InfoProperty>('info', GetDisplayName('PROP', 'info')));
	AddPropertyRegistration(new PropertyReg<CarProperty>('carp', GetDisplayName('PROP', 'carp')));
	AddPropertyRegistration(new PropertyReg<TireProperty>('tire', GetDisplayName('PROP', 'tire')));
	AddPropertyRegistration(new PropertyReg<TrafficProperty>('traf', GetDisplayName('PROP', 'traf')));
	AddPropertyRegistration(new PropertyReg<CaptionProperty>('capt', GetDisplayName('PROP', 'capt')));

	AddParticleSystemRegistration(new GameParticleSystemReg<RainParticleSystem>('rain', GetDisplayName('PART', 'rain')));
	AddParticleSystemRegistration(new GameParticleSystemReg<TrailParticleSystem>('mist', GetDisplayName('PART', 'mist')));
	AddParticleSystemRegistration(new GameParticleSystemReg<SplashParticleSystem>('spla', GetDisplayName('PART', 'spla')));
	AddParticleSystemRegistration(new GameParticleSystemReg<WhiteSmokeParticleSystem>('smkw', GetDisplayName('PART', 'smkw')));
	AddParticleSystemRegistration(new GameParticleSystemReg<SmokeParticleSystem>('smok', GetDisplayName('PART', 'smok')));

	AddControllerRegistration(new ControllerReg<FlickerController>(kControllerFlicker, GetDisplayName('CTRL', kControllerFlicker)));
	AddControllerRegistration(new ControllerReg<TorchController>(kControllerTorch, GetDisplayName('CTRL', kControllerTorch)));
	AddControllerRegistration(new ControllerReg<SkyDomeController>(kControllerSkyDome, GetDisplayName('CTRL', kControllerSkyDome)));
	AddControllerRegistration(new ControllerReg<MaterialColorController>(kControllerMaterialColor, GetDisplayName('CTRL', kControllerMaterialColor)));
	AddControllerRegistration(new ControllerReg<BlinkController>(kControllerBlink, GetDisplayName('CTRL', kControllerBlink)));

	for (int32 a = 0; a < kLocatorRegistrationCount; a++)
	{
		locatorRegistration[a] = new LocatorRegistration(kLocatorTypes[a], GetDisplayName('LOCA', kLocatorTypes[a]));
	}

	// The player's bus, and the models its wipers and lift are made of: a bus model placed in a world is built
	// from its registration.
	AddControllerRegistration(new ControllerReg<PlayerBusController>(kControllerPlayerBus, nullptr));
	AddControllerRegistration(new ControllerReg<WiperController>(kControllerWiper, nullptr));
	AddModelRegistration(new ModelRegistration(kControllerPlayerBus, nullptr, "model/bus/playerBus", 3));
	AddModelRegistration(new ModelRegistration('lwip', nullptr, "model/bus/wiperLeft", 3));
	AddModelRegistration(new ModelRegistration('rwip', nullptr, "model/bus/wiperRight", 3));
	AddModelRegistration(new ModelRegistration('lift', nullptr, "model/bus/lift", 3));
}

// Reverse order of construction; every registration leaves its map as it is deleted.
void GameApplication::DestroyRegistrations(void)
{
	for (int32 a = kLocatorRegistrationCount - 1; a >= 0; a--)
	{
		delete locatorRegistration[a];
	}

	while (modelRegistrationCount > 0)
	{
		delete modelRegistration[--modelRegistrationCount];
	}

	while (particleSystemRegistrationCount > 0)
	{
		delete particleSystemRegistration[--particleSystemRegistrationCount];
	}

	while (methodRegistrationCount > 0)
	{
		delete methodRegistration[--methodRegistrationCount];
	}

	while (propertyRegistrationCount > 0)
	{
		delete propertyRegistration[--propertyRegistrationCount];
	}

	while (controllerRegistrationCount > 0)
	{
		delete controllerRegistration[--controllerRegistrationCount];
	}
}

World *GameApplication::ConstructWorld(const char *name, void *)
{
	// The main heap answers null when it runs out, and the world manager then reports the load as failed.
	return (new GameWorld(name));
}

void GameApplication::HandleFovChange(Variable *, void *)
{
	// A world loaded later takes the field of view when it makes its cameras.
	World *world = (TheWorldMgr) ? TheWorldMgr->GetWorld() : nullptr;
	if (world)
	{
		static_cast<GameWorld *>(world)->SetFocalLength(CalculateFocalLength());
	}
}

bool GameApplication::AcceptClientRequest(const ControllerMessage *message, const Player *) const
{
	// Any player may open and close the level's doors.
	return (DoorRequestAccepted(message));
}

float GameApplication::CalculateFocalLength(void)
{
	float fov = 60.0F;
	const Variable *variable = (TheEngine) ? TheEngine->GetVariable("fov") : nullptr;
	if (variable)
	{
		fov = Text::StringToFloat(variable->GetValue());
	}

	fov = (fov < 45.0F) ? 45.0F : ((fov > 90.0F) ? 90.0F : fov);
	return (1.0F / tanf(fov * 0.5F * (3.14159265F / 180.0F)));
}
