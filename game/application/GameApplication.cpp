#include "application/GameApplication.h"
#include "application/GameActions.h"
#include "application/GameCommands.h"
#include "application/GameLinks.h"
#include "application/GameMethods.h"
#include "application/GamePieces.h"
#include "application/GameProperties.h"
#include "application/GameSave.h"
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
#include "devices/AudioCaptureMgr.h"
#include "devices/MessageMgr.h"
#include "devices/SoundMgr.h"
#include "graphics/GraphicsMgr.h"
#include "effects/ParticleSystem.h"
#include "world/Marker.h"
#include "world/Model.h"
#include "world/Property.h"
#include "interface/InterfaceMgr.h"
#include "story/CockpitDisplay.h"
#include "story/GameWindows.h"
#include "story/IntroWindow.h"
#include "story/MainMenu.h"
#include "story/SmokeParticles.h"
#include "story/SubtitleInterface.h"
#include "story/SprayParticles.h"
#include "vehicles/BusLift.h"
#include "vehicles/PhysicsMgr.h"
#include "vehicles/Passenger.h"
#include "vehicles/PlayerBus.h"
#include "vehicles/PlayerCharacter.h"
#include "vehicles/ServiceCar.h"
#include "vehicles/Wheelchair.h"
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

	struct SoundGroupEntry
	{
		Type		type;
		const char	*title;
		const char	*volumeVariable;
	};

	// The game's sound groups, in the order the sound manager gets them; 'envi' is every new sound's group.
	const SoundGroupEntry kSoundGroups[GameApplication::kSoundGroupCount] =
	{
		{'envi', "Environment", "volumeEnvironment"},
		{'efct', "Effects", "volumeEffects"},
		{'musi', "Music", "volumeMusic"},
		{'voic', "Voice", "volumeVoice"}
	};

	// What the links answer while no part of the game has installed its own.
	GamePlayerLink neutralPlayerLink;
	StoryChapterLink neutralChapterLink;
	GameDisplayLink neutralDisplayLink;

	// A display mode change makes a new graphics manager, which has to be told again.
	void ApplyWaterReflections(void)
	{
		const Variable *reflections = (TheEngine) ? TheEngine->GetVariable("waterReflections") : nullptr;
		if ((reflections) && (Text::StringToInteger(reflections->GetValue()) != 0) && (TheGraphicsMgr))
		{
			TheGraphicsMgr->SetRenderOptionFlags(TheGraphicsMgr->GetRenderOptionFlags() | kRenderOptionWaterReflections);
		}
	}

	// The string table outlives every registration that names a text in it, so a missing entry reads as
	// no display name rather than as a dangling pointer.
	const char *DisplayNameOrNull(const char *text)
	{
		return ((text) && (Text::CompareText(text, "<missing>") == false) ? text : nullptr);
	}
}

GameApplication::GameApplication() :
		stringTable("game/Game"),
		subtitleTable("game/Subtitles"),
		displayEventHandler(&HandleDisplayEvent, nullptr)
{
	TheGameApplication = this;
	ConstructRegistrations();
	ConstructControls();

	if (TheWorldMgr)
	{
		TheWorldMgr->SetWorldConstructor(&ConstructWorld);
	}

	ReadSettings();
	InitializeVariables();

	GameTimer::Create();
	PhysicsMgr::Create();

	// The vehicles switch the cockpit display's lamps while it exists.
	VehicleController::SetHudIconHandler(&DisplayInterface::SwitchIcon);

	// The game flow: the player constructor, the start settings and the hooks the flow fills in.
	InitializeFlow();

	// The bus, the HUD and the player's devices answer the flow, and the player answers them.
	InstallGamePieces();

	// The intro gives way to the menu background, and the menus reach the game.
	InstallMenuHooks();

	// The screens need the interface, which the engine makes before it loads the game.
	if (TheInterfaceMgr)
	{
		SubtitleInterface::Create();
		IntroWindow::Open(false);
	}
}

GameApplication::GameApplication(KindsOnly) :
		stringTable("game/Game"),
		subtitleTable("game/Subtitles"),
		kindsOnly(true),
		displayEventHandler(&HandleDisplayEvent, nullptr)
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
		RemoveMenuHooks();

		// Nothing of the module is left for the flow to call once it is unloaded: the figure's entries too.
		TheGamePieceHooks = GamePieceHooks();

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

		if (TheInputMgr)
		{
			TheInputMgr->escapeProc = savedEscapeProc;
			TheInputMgr->escapeCookie = savedEscapeCookie;
		}
	}

	ReleaseVariables();
	DestroyControls();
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
	AddPropertyRegistration(new PropertyReg<GameStateProperty>(kPropertyGameState, nullptr));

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

	AddControllerRegistration(new ControllerReg<DriverController>(kControllerDriver, nullptr));
	AddControllerRegistration(new ControllerReg<PassengerController>(kControllerPassenger, nullptr));
	AddControllerRegistration(new ControllerReg<StoryCharacterController>(kControllerStoryCharacter, nullptr));
	AddControllerRegistration(new ControllerReg<WheelchairController>(kControllerWheelchair, nullptr));

	const uint32 kMethodFlags = MethodRegistration::kMethodNoTarget;
	AddMethodRegistration(new MethodReg<MessageMethod>(kMethodMessage, GetDisplayName('MTHD', kMethodMessage), kMethodFlags, 0));
	AddMethodRegistration(new MethodReg<BusStopMethod>(kMethodBusStop, GetDisplayName('MTHD', kMethodBusStop), kMethodFlags, 0));
	AddMethodRegistration(new MethodReg<GetStoryStateMethod>(kMethodGetStoryState, GetDisplayName('MTHD', kMethodGetStoryState), kMethodFlags, 0));
	AddMethodRegistration(new MethodReg<SetStoryStateMethod>(kMethodSetStoryState, GetDisplayName('MTHD', kMethodSetStoryState), kMethodFlags, 0));
	AddMethodRegistration(new MethodReg<GetSignalStateMethod>(kMethodGetSignalState, GetDisplayName('MTHD', kMethodGetSignalState), kMethodFlags, 0));
	AddMethodRegistration(new MethodReg<SetSignalStateMethod>(kMethodSetSignalState, GetDisplayName('MTHD', kMethodSetSignalState), kMethodFlags, 0));
	AddMethodRegistration(new MethodReg<GetTimeMethod>(kMethodGetTime, GetDisplayName('MTHD', kMethodGetTime), kMethodFlags, 0));
	AddMethodRegistration(new MethodReg<GetWeatherMethod>(kMethodGetWeather, GetDisplayName('MTHD', kMethodGetWeather), kMethodFlags, 0));
	AddMethodRegistration(new MethodReg<GetActivatorMethod>(kMethodGetActivator, GetDisplayName('MTHD', kMethodGetActivator), kMethodFlags, 0));
	AddMethodRegistration(new MethodReg<GetGameModeMethod>(kMethodGetGameMode, GetDisplayName('MTHD', kMethodGetGameMode), kMethodFlags, 0));

	// The player's walking figure and the wheelchair, made by the game whenever it needs one.
	AddModelRegistration(new ModelRegistration('driv', nullptr, "model/characters/player/model", 3, 0));
	AddModelRegistration(new ModelRegistration('whel', nullptr, "model/characters/wheelchair/model", 3, 0));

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

	// The service car; its model is registered by the player, who spawns it.
	AddControllerRegistration(new ControllerReg<ServiceCarController>(kControllerServiceCar, nullptr));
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

// The commands, sound groups and actions, then their places in the engine's managers.
void GameApplication::ConstructControls(void)
{
	commandSet = new GameCommandSet;
	for (int32 a = 0; a < kSoundGroupCount; a++)
	{
		soundGroup[a] = new SoundGroup(kSoundGroups[a].type, kSoundGroups[a].title);
	}

	actionSet = new GameActionSet;
	lookAction[0] = new LookAction('lokh', LookAction::kLookHorizontal);
	lookAction[1] = new LookAction('lokv', LookAction::kLookVertical);

	if (TheDisplayMgr)
	{
		TheDisplayMgr->InstallDisplayEventHandler(&displayEventHandler);
	}

	// A name or code taken already is refused by its map; the game goes on without it.
	if (commandSet)
	{
		commandSet->AddCommands();
	}

	if (TheSoundMgr)
	{
		for (SoundGroup *group : soundGroup)
		{
			if (group)
			{
				TheSoundMgr->GetSoundGroupMap()->Insert(group);
			}
		}

		TheSoundMgr->SetDefaultSoundGroup(soundGroup[0]);
	}

	if (TheInputMgr)
	{
		if (actionSet)
		{
			actionSet->RegisterActions();
		}

		for (LookAction *action : lookAction)
		{
			if (action)
			{
				TheInputMgr->AddAction(action);
			}
		}

		savedEscapeProc = TheInputMgr->escapeProc;
		savedEscapeCookie = TheInputMgr->escapeCookie;
		TheInputMgr->escapeProc = &HandleEscapeAction;
		TheInputMgr->escapeCookie = this;
	}
}

// Reverse order of construction; each leaves its engine list or map as it is deleted.
void GameApplication::DestroyControls(void)
{
	for (int32 a = 1; a >= 0; a--)
	{
		delete lookAction[a];
		lookAction[a] = nullptr;
	}

	delete actionSet;
	actionSet = nullptr;

	for (int32 a = kSoundGroupCount - 1; a >= 0; a--)
	{
		delete soundGroup[a];
		soundGroup[a] = nullptr;
	}

	delete commandSet;
	commandSet = nullptr;

	// The handler list is the display manager's; the handler only leaves it.
	displayEventHandler.Detach();
}

void GameApplication::ReadSettings(void)
{
	if (!TheEngine)
	{
		return;
	}

	const Variable *settings = TheEngine->GetVariable("gameSettings");
	settingsFlags = (settings) ? (uint32) Text::StringToInteger(settings->GetValue()) : 0;
	invertFlags = 0;

	// A density out of range is put right in the player's saved variables too. Without saved variables there is
	// nothing to put right, and writing the few an engine holds would replace a player's file with them.
	Variable *density = TheEngine->GetVariable("trafficDensity");
	int32 value = (density) ? Text::StringToInteger(density->GetValue()) : 0;
	trafficDensity = (value < 1) ? 1 : ((value > 4) ? 4 : value);
	if (!density)
	{
		TheEngine->InitVariable("trafficDensity", "1");
	}
	else if (trafficDensity != value)
	{
		density->SetIntegerValue(trafficDensity);
		TheEngine->WriteVariables(kVariablesScriptName);
	}

	ApplyWaterReflections();
}

// The settings of the game's own that live in engine variables, in the order the options list them.
void GameApplication::InitializeVariables(void)
{
	if (!TheEngine)
	{
		return;
	}

	lookVariable[0] = TheEngine->InitVariable("looksens", "25", kVariablePermanent, &HandleLookSensitivityChange, this);
	lookVariable[1] = TheEngine->InitVariable("invertX", "0", kVariablePermanent, &HandleInvertXChange, this);
	lookVariable[2] = TheEngine->InitVariable("invertY", "0", kVariablePermanent, &HandleInvertYChange, this);

	fovVariable = TheEngine->InitVariable("fov", "60", kVariablePermanent);
	fovVariable->SetVariableProc(&HandleFovChange, nullptr);

	TheEngine->InitVariable("chatOpen", "1", kVariablePermanent);

	for (int32 a = 0; a < kSoundGroupCount; a++)
	{
		volumeVariable[a] = TheEngine->InitVariable(kSoundGroups[a].volumeVariable, "100", kVariablePermanent, &HandleVolumeChange, soundGroup[a]);
	}

	voiceReceiveVariable = TheEngine->InitVariable("voiceReceive", "0", kVariablePermanent);
	voiceReceiveVariable->SetVariableProc(&HandleVoiceReceiveChange, this);
	voiceSendVariable = TheEngine->InitVariable("voiceSend", "0", kVariablePermanent);
	voiceSendVariable->SetVariableProc(&HandleVoiceSendChange, this);
}

// The variables stay with the engine; only the procedures that point into the module go.
void GameApplication::ReleaseVariables(void)
{
	Variable **variables[] = {&lookVariable[0], &lookVariable[1], &lookVariable[2], &fovVariable, &volumeVariable[0], &volumeVariable[1], &volumeVariable[2], &volumeVariable[3], &voiceReceiveVariable, &voiceSendVariable};
	for (Variable **variable : variables)
	{
		if (*variable)
		{
			(*variable)->SetVariableProc(nullptr, nullptr);
			*variable = nullptr;
		}
	}
}

void GameApplication::HandleLookSensitivityChange(Variable *variable, void *cookie)
{
	GameApplication *application = static_cast<GameApplication *>(cookie);
	int32 value = Text::StringToInteger(variable->GetValue());
	value = (value < 1) ? 1 : ((value > 100) ? 100 : value);
	application->lookSensitivity = value;

	float factor = (float) value * -0.0002F;
	application->lookFactor[0] = ((application->invertFlags & kInvertHorizontal) != 0) ? -factor : factor;
	application->lookFactor[1] = ((application->invertFlags & kInvertVertical) != 0) ? -factor : factor;
}

void GameApplication::HandleInvertXChange(Variable *variable, void *cookie)
{
	GameApplication *application = static_cast<GameApplication *>(cookie);
	float magnitude = fabsf(application->lookFactor[0]);
	if (Text::StringToInteger(variable->GetValue()) != 0)
	{
		application->invertFlags |= kInvertHorizontal;
		application->lookFactor[0] = magnitude;
	}
	else
	{
		application->invertFlags &= ~kInvertHorizontal;
		application->lookFactor[0] = -magnitude;
	}
}

void GameApplication::HandleInvertYChange(Variable *variable, void *cookie)
{
	GameApplication *application = static_cast<GameApplication *>(cookie);
	float magnitude = fabsf(application->lookFactor[1]);
	if (Text::StringToInteger(variable->GetValue()) != 0)
	{
		application->invertFlags |= kInvertVertical;
		application->lookFactor[1] = magnitude;
	}
	else
	{
		application->invertFlags &= ~kInvertVertical;
		application->lookFactor[1] = -magnitude;
	}
}

void GameApplication::HandleVolumeChange(Variable *variable, void *cookie)
{
	SoundGroup *group = static_cast<SoundGroup *>(cookie);
	if (group)
	{
		group->SetVolume((float) Text::StringToInteger(variable->GetValue()) * 0.01F);
	}
}

void GameApplication::HandleVoiceReceiveChange(Variable *variable, void *cookie)
{
	// Voice chat is between the machines of a network game only.
	GameApplication *application = static_cast<GameApplication *>(cookie);
	if ((TheMessageMgr) && (TheMessageMgr->Multiplayer()))
	{
		application->GetPlayerLink()->SendRequest((Text::StringToInteger(variable->GetValue()) != 0) ? 36 : 37);
	}
}

void GameApplication::HandleVoiceSendChange(Variable *variable, void *)
{
	if ((!TheMessageMgr) || (!TheMessageMgr->Multiplayer()) || (!TheAudioCaptureMgr))
	{
		return;
	}

	if (Text::StringToInteger(variable->GetValue()) != 0)
	{
		TheAudioCaptureMgr->StartAudioCapture(false);
	}
	else
	{
		TheAudioCaptureMgr->StopAudioCapture();
	}
}

void GameApplication::HandleDisplayEvent(uint32 eventType, int32, void *)
{
	if ((eventType == kEventDisplayChange) && (TheGameApplication))
	{
		ApplyWaterReflections();
		TheGameApplication->GetDisplayLink()->UpdateMenuLayout();
		if (TheDisplayInterface)
		{
			TheDisplayInterface->ResetPosition();
		}
	}
}

void GameApplication::HandleEscapeAction(void *cookie)
{
	const GameApplication *application = static_cast<const GameApplication *>(cookie);
	if ((!application->GetDisplayLink()->MainMenuOpen()) && (TheGameScreenHooks.createMenuBackground))
	{
		(*TheGameScreenHooks.createMenuBackground)(true);
	}
}

SoundGroup *GameApplication::GetSoundGroup(Type type) const
{
	for (int32 a = 0; a < kSoundGroupCount; a++)
	{
		if (kSoundGroups[a].type == type)
		{
			return (soundGroup[a]);
		}
	}

	return (nullptr);
}

void GameApplication::ResetLookInput(void)
{
	if (TheInterfaceMgr)
	{
		TheInterfaceMgr->HideMenuBar();
	}

	lookRate[0] = 0.0F;
	lookRate[1] = 0.0F;
}

void GameApplication::ClearSignalState(void)
{
	for (int32& value : signalState)
	{
		value = 0;
	}
}

GamePlayerLink *GameApplication::GetPlayerLink(void) const
{
	return ((playerLink) ? playerLink : &neutralPlayerLink);
}

StoryChapterLink *GameApplication::GetChapterLink(void) const
{
	return ((chapterLink) ? chapterLink : &neutralChapterLink);
}

GameDisplayLink *GameApplication::GetDisplayLink(void) const
{
	return ((displayLink) ? displayLink : &neutralDisplayLink);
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
