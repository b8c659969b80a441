#include "vehicles/PlayerBus.h"

#include "application/DoorController.h"
#include "application/GameApplication.h"
#include "application/GameMessages.h"
#include "application/GameProperties.h"
#include "application/LightControllers.h"
#include "story/WindscreenRainTexture.h"
#include "vehicles/BusLift.h"

#include "core/Random.h"
#include "core/TimeMgr.h"
#include "geometry/Geometry.h"
#include "graphics/Material.h"
#include "shaders/ShaderAttribute.h"
#include "shaders/TextureProcesses.h"
#include "world/Marker.h"
#include "world/Model.h"
#include "world/Source.h"
#include "world/Trigger.h"
#include "world/World.h"
#include "world/Zone.h"

#include <math.h>

using namespace Kz;

BusGameLink *PlayerBusController::gameLink = nullptr;

namespace
{
	struct BusSound
	{
		const char		*name;
		float			range;
		int32			attachment;
		bool			looping;
	};

	enum : int32
	{
		kAttachChassis,
		kAttachDriveLever,
		kAttachBackwardSource,
		kAttachSteeringWheel,
		kAttachLiftControl
	};

	const char *const kAttachmentName[] = {"chassis", "driveLever", "backwardSource", "steeringWheel", "liftControl"};

	const BusSound kBusSound[] =
	{
		{"sound/bus/startMotor", 256.0F, kAttachChassis, false},
		{"sound/bus/stopMotor", 256.0F, kAttachChassis, false},
		{"sound/bus/motorStand", 256.0F, kAttachChassis, true},
		{"sound/bus/motor", 256.0F, kAttachChassis, true},
		{"sound/bus/driveLever", 2.5F, kAttachDriveLever, false},
		{"sound/bus/kneelingDown1", 64.0F, kAttachDriveLever, false},
		{"sound/bus/kneelingDown2", 64.0F, kAttachDriveLever, false},
		{"sound/bus/kneelingUp", 64.0F, kAttachDriveLever, false},
		{"sound/bus/backward", 64.0F, kAttachBackwardSource, true},
		{"sound/bus/brake1", 64.0F, kAttachDriveLever, false},
		{"sound/bus/brake2", 64.0F, kAttachDriveLever, false},
		{"sound/bus/brake3", 64.0F, kAttachDriveLever, false},
		{"sound/bus/brake4", 64.0F, kAttachDriveLever, false},
		{"sound/bus/beforeStand", 64.0F, kAttachDriveLever, false},
		{"sound/bus/pressure1", 64.0F, kAttachDriveLever, false},
		{"sound/bus/pressure2", 64.0F, kAttachDriveLever, false},
		{"sound/bus/accelerate", 64.0F, kAttachDriveLever, false},
		{"sound/bus/horn", 64.0F, kAttachSteeringWheel, false},
		{"sound/bus/liftControl", 16.0F, kAttachLiftControl, false}
	};

	constexpr int32 kDriveEffectCount = 21;
	constexpr int32 kBrakeSoundCount = 4;

	const char *const kDoorNodeName[PlayerBusController::kDoorCount] = {"frontLeftAxis", "frontRightAxis", "backLeftAxis", "backRightAxis"};
	const char *const kLightNodeName[PlayerBusController::kLightCount] = {"left_blink", "right_blink", "stand", "headlamps", "blendlamps", "backward_light", "brake_light", "cockpit", "buslights"};
	const char *const kPassengerMarkerName[PlayerBusController::kPassengerMarkerCount] = {"bus_entry", "bus_pay", "bus_sit", "bus_leaveStart", "bus_leaveEnd", "bus_wheelChair"};
	const Type kLeverCode[PlayerBusController::kLeverPositionCount] = {'RPOS', 'NPOS', 'DPOS', '2POS', '1POS'};

	enum : int32
	{
		kHudIconLowBeam		= 3,
		kHudIconHighBeam	= 4,
		kHudIconHandBrake	= 5,
		kHudIconKneeling	= 6,
		kHudIconLift		= 7,
		kHudIconFrontDoor	= 8,
		kHudIconRearDoor	= 9,
		kHudIconBrake		= 10
	};

	constexpr uint32 kStopFrontDoor = 2;
	constexpr uint32 kStopRearDoor = 4;

	constexpr float kSteeringWheelTurn = 4.0F * K::pi;
	constexpr float kBlinkerArm = 0.3F;
	constexpr float kBlinkerRelease = 0.1F;
	constexpr float kKneelLowest = -0.05F;
	constexpr float kLowPressure = 0.575F;
	constexpr float kHandBrakePressure = 0.6F;
	constexpr float kTriggerLift = 4.0F;
	constexpr float kTriggerRadius = 8.0F;

	// The motor's pitch in each gear: the rise over the gear's range, the pitch at its start, the highest.
	struct GearPitch
	{
		float	rise;
		float	base;
		float	highest;
	};

	const GearPitch kGearPitch[4] = {{1.5F, 1.0F, 2.5F}, {1.5F, 1.4F, 2.9F}, {1.2F, 1.6F, 2.8F}, {1.2F, 2.0F, 2.2F}};

	float PressureDelay(void)
	{
		return (30.0F + Math::RandomFloat(30.0F));
	}

	// The texture map of the named texture in the shader graphs of the materials below the node, and the
	// material that holds it.
	TextureMapProcess *FindTextureMap(Node *root, const char *textureName, MaterialObject **holder)
	{
		for (Node *node = root; node; node = (root) ? root->GetNextNode(node) : nullptr)
		{
			if (node->GetNodeType() != kNodeGeometry)
			{
				continue;
			}

			const Geometry *geometry = static_cast<const Geometry *>(node);
			for (int32 m = 0; m < geometry->GetMaterialCount(); m++)
			{
				MaterialObject *material = geometry->GetMaterialObject(m);
				for (Attribute *attribute = (material) ? material->GetAttributeList()->First() : nullptr; attribute; attribute = attribute->Next())
				{
					if (attribute->GetAttributeType() != kAttributeShader)
					{
						continue;
					}

					for (GraphNodeBase *base = static_cast<ShaderAttribute *>(attribute)->GetAmbientGraph()->GetFirstNode(); base; base = base->Next())
					{
						Process *process = GraphNode<Process, Route>::Cast(base);
						if ((process->GetProcessType() == kProcessBaseTextureMap) && (Text::CompareText(static_cast<TextureMapProcess *>(process)->GetTextureName(), textureName)))
						{
							*holder = material;
							return (static_cast<TextureMapProcess *>(process));
						}
					}
				}
			}
		}

		return (nullptr);
	}

	// The node's controller when it is of the type: a message meant for one kind means something else to another.
	Controller *ControllerOfType(const Node *node, Type type)
	{
		Controller *controller = (node) ? node->GetController() : nullptr;
		return (((controller) && (controller->GetControllerType() == type)) ? controller : nullptr);
	}

	// Puts a new controller on a new instance of a registered model and hangs it below the node.
	Model *AttachModel(Node *node, Type modelType, Controller *controller)
	{
		Model *model = (node) ? Model::Get(modelType) : nullptr;
		if (!model)
		{
			delete controller;
			return (nullptr);
		}

		model->SetNodeFlags(model->GetNodeFlags() | Node::kNodeNonpersistent);
		model->SetController(controller);
		node->AppendSubnode(model);
		model->Preprocess();
		return (model);
	}
}

PlayerBusController::PlayerBusController(const char *table) : VehicleController(kControllerPlayerBus, table)
{
	impactSoundName = "sound/contact/crash1";
	steeringWheelTransform.SetIdentity();
	pressureTimer = PressureDelay();
	framePosition.Set(0.0F, 0.0F, 0.0F);
}

PlayerBusController::PlayerBusController() : VehicleController(kControllerPlayerBus)
{
	impactSoundName = "sound/contact/crash1";
	steeringWheelTransform.SetIdentity();
	pressureTimer = PressureDelay();
	framePosition.Set(0.0F, 0.0F, 0.0F);
}

PlayerBusController::PlayerBusController(const PlayerBusController& playerBusController) : VehicleController(playerBusController)
{
	steeringWheelTransform = playerBusController.steeringWheelTransform;
	for (int32 a = 0; a < kLeverPositionCount; a++)
	{
		leverAngle[a] = playerBusController.leverAngle[a];
	}

	leverPosition = playerBusController.leverPosition;
	blinkerCancel = playerBusController.blinkerCancel;
	currentGear = playerBusController.currentGear;
	gearRange = playerBusController.gearRange;
	gearStartSpeed = playerBusController.gearStartSpeed;
	liftModeValue = playerBusController.liftModeValue;
	lastCommand = playerBusController.lastCommand;
	pressureTimer = playerBusController.pressureTimer;
	framePosition = playerBusController.framePosition;
}

PlayerBusController::~PlayerBusController()
{
	DeleteSounds();
	delete windscreenRain;
	for (MaterialObject *material : rainMaterial)
	{
		if (material)
		{
			material->Release();
		}
	}
}

Controller *PlayerBusController::Replicate(void) const
{
	return (new PlayerBusController(*this));
}

bool PlayerBusController::ValidNode(const Node *node)
{
	return (node->GetNodeType() == kNodeModel);
}

BusDisplayState *PlayerBusController::GetDisplayState(void) const
{
	Player *player = GetOwningPlayer();
	return (((gameLink) && (player)) ? gameLink->GetDisplayState(player) : nullptr);
}

BusDisplayState *PlayerBusController::GetLocalDisplayState(void) const
{
	Player *player = (TheMessageMgr) ? TheMessageMgr->GetLocalPlayer() : nullptr;
	return (((gameLink) && (player)) ? gameLink->GetDisplayState(player) : nullptr);
}

bool PlayerBusController::MotorRunning(void) const
{
	return ((GetVehicleFlags() & kVehicleMotorRunning) != 0);
}

void PlayerBusController::SendInitialStateMessages(Player *) const
{
}

void PlayerBusController::Preprocess(void)
{
	VehicleController::Preprocess();

	Node *node = GetTargetNode();
	if ((!node) || (node->GetManipulator()))
	{
		return;
	}

	steeringWheel = FindVehicleNode("steeringWheel");
	if (steeringWheel)
	{
		steeringWheelTransform = steeringWheel->GetNodeTransform();
	}

	driveLever = FindVehicleNode("driveLever");
	const StringTable *table = GetParameterTable();
	for (int32 a = 0; a < kLeverPositionCount; a++)
	{
		const char *text = (table) ? table->GetString(StringID('NODE', 'DLEV', kLeverCode[a])) : nullptr;
		leverAngle[a] = (text) ? Text::StringToFloat(text) : 0.0F;
		leverAngle[a] = (isfinite(leverAngle[a])) ? leverAngle[a] : 0.0F;
	}

	leverPosition = kLeverNeutral;
	UpdateDriveLever();

	for (int32 a = 0; a < kDoorCount; a++)
	{
		doorController[a] = ControllerOfType(FindVehicleNode(kDoorNodeName[a]), kControllerDoor);
	}

	for (int32 a = 0; a < kLightCount; a++)
	{
		lightNode[a] = FindVehicleNode(kLightNodeName[a]);
	}

	Node *interaction = FindVehicleNode("liftInteraction");
	liftCaption = (interaction) ? static_cast<CaptionProperty *>(interaction->GetProperty('capt')) : nullptr;
	if ((liftCaption) && (TheGameApplication))
	{
		const char *text = TheGameApplication->GetStringTable().GetString(StringID('GAME', 'LIFT', 'CTRL'));
		if (text)
		{
			liftCaption->SetCaptionText(text);
		}
	}

	CreateSounds();
	FindPassengerMarkers();
	CreateWipersAndLift();
	CreateWindscreenRain();

	SetVehicleFlags(GetVehicleFlags() | kVehicleAirSimulation | kVehicleKneelSimulation);
	BusDisplayState *local = GetLocalDisplayState();
	if (local)
	{
		local->destinationIndex = 0;
	}

	UpdateDestinationDisplay();
}

void PlayerBusController::CreateSounds(void)
{
	for (const Link& link : soundSource)
	{
		if (link.GetTarget())
		{
			return;
		}
	}

	Node *attachment[5];
	for (int32 a = 0; a < 5; a++)
	{
		attachment[a] = FindVehicleNode(kAttachmentName[a]);
	}

	auto create = [&](int32 slot, const char *name, float range, Node *super, bool looping)
	{
		if (!super)
		{
			return;
		}

		OmniSource *source = new OmniSource(name, range, true);
		SourceObject *object = source->GetObject();
		if (object)
		{
			uint32 flags = object->GetSourceFlags() & ~(kSourceDoppler | kSourceDistance);
			object->SetSourceFlags((looping) ? flags | kSourceLoop : flags);
			object->SetSoundGroup('efct');
		}

		source->SetNodeFlags(source->GetNodeFlags() | Node::kNodeNonpersistent);
		source->Stop();
		super->AppendSubnode(source);
		source->Preprocess();
		soundSource[slot].SetTarget(source);
	};

	int32 slot = 0;
	for (const BusSound& sound : kBusSound)
	{
		create(slot++, sound.name, sound.range, attachment[sound.attachment], sound.looping);
	}

	for (int32 a = 0; a < kDriveEffectCount; a++)
	{
		char number[8];
		Text::IntegerToString(a + 1, number, 7);
		String<31> name("sound/bus/driveEffect");
		name += number;
		create(kSoundDriveEffect1 + a, name, 256.0F, attachment[kAttachChassis], false);
	}
}

OmniSource *PlayerBusController::GetSoundSource(int32 slot) const
{
	return (static_cast<OmniSource *>(static_cast<Node *>(soundSource[slot].GetTarget())));
}

void PlayerBusController::DeleteSounds(void)
{
	// A source that went with its node reads null.
	for (int32 a = 0; a < kSoundCount; a++)
	{
		delete GetSoundSource(a);
	}
}

void PlayerBusController::FindPassengerMarkers(void)
{
	Node *root = GetTargetNode();
	for (Node *node = root; node; node = root->GetNextNode(node))
	{
		if ((node->GetNodeType() != kNodeMarker) || (static_cast<Marker *>(node)->GetMarkerType() != kMarkerLocator))
		{
			continue;
		}

		LocatorMarker *marker = static_cast<LocatorMarker *>(node);
		const char *name = marker->GetNodeName();
		if ((marker->GetLocatorType() != 'wayp') || (!name))
		{
			continue;
		}

		for (int32 a = 0; a < kPassengerMarkerCount; a++)
		{
			if (Text::CompareText(name, kPassengerMarkerName[a]))
			{
				passengerMarker[a] = marker;
			}
		}
	}
}

void PlayerBusController::CreateWipersAndLift(void)
{
	if ((wiperController[0]) || (wiperController[1]) || (liftController))
	{
		return;
	}

	WiperController *left = new WiperController("model/bus/wiperLeft");
	wiperController[0] = (AttachModel(FindVehicleNode("wiperLeft"), 'lwip', left)) ? left : nullptr;
	WiperController *right = new WiperController("model/bus/wiperRight");
	wiperController[1] = (AttachModel(FindVehicleNode("wiperRight"), 'rwip', right)) ? right : nullptr;
	LiftController *lift = new LiftController;
	liftController = (AttachModel(FindVehicleNode("lift"), 'lift', lift)) ? lift : nullptr;
}

void PlayerBusController::CreateWindscreenRain(void)
{
	if (windscreenRain)
	{
		return;
	}

	MaterialObject *frontMaterial = nullptr;
	MaterialObject *sideMaterial = nullptr;
	TextureMapProcess *front = FindTextureMap(FindVehicleNode("frontGlass"), "texture/bus/rainFront", &frontMaterial);
	TextureMapProcess *side = FindTextureMap(FindVehicleNode("GLASS_PIVOT"), "texture/bus/rainSide", &sideMaterial);
	if ((front) && (side))
	{
		// The glass goes with the model before the bus does: its materials stay until the rain gives their
		// textures back.
		rainMaterial[0] = frontMaterial;
		rainMaterial[1] = sideMaterial;
		frontMaterial->AddReference();
		sideMaterial->AddReference();
		windscreenRain = new WindscreenRainTexture(front, side);
		windscreenRain->CreateTextures();
	}
}

void PlayerBusController::PlaySound(int32 slot) const
{
	OmniSource *source = GetSoundSource(slot);
	if (source)
	{
		source->Play();
	}
}

void PlayerBusController::StopSound(int32 slot) const
{
	OmniSource *source = GetSoundSource(slot);
	if (source)
	{
		source->Stop();
	}
}

bool PlayerBusController::SoundPlaying(int32 slot) const
{
	const OmniSource *source = GetSoundSource(slot);
	return ((source) && ((source->GetSourceState() & kSourceStatePlaying) != 0));
}

void PlayerBusController::FadeSound(int32 slot, float time, float volume) const
{
	OmniSource *source = GetSoundSource(slot);
	if (!source)
	{
		return;
	}

	// A fade in starts a silent source and leaves a playing one; a fade out lets a silent one be.
	if (volume > 0.0F)
	{
		source->FadeIn(time, volume);
	}
	else
	{
		source->FadeOut(time, volume);
	}
}

void PlayerBusController::StopSounds(void)
{
	for (int32 a = 0; a < kSoundCount; a++)
	{
		StopSound(a);
	}
}

void PlayerBusController::ShowLight(int32 light, bool show) const
{
	Node *node = lightNode[light];
	if (node)
	{
		if (show)
		{
			node->Enable();
		}
		else
		{
			node->Disable();
		}
	}
}

void PlayerBusController::SendToController(const Controller *controller, const ControllerMessage& message) const
{
	if (!controller)
	{
		return;
	}

	// Without a world's table the controller cannot be reached by index; it gets the message at once.
	if ((TheMessageMgr) && (controller->GetControllerIndex() >= 0))
	{
		TheMessageMgr->SendMessageAll(message);
	}
	else
	{
		const_cast<Controller *>(controller)->ReceiveMessage(&message);
	}
}

void PlayerBusController::SendPlainMessage(const Controller *controller, uint32 type) const
{
	if (controller)
	{
		SendToController(controller, ControllerMessage(type, controller->GetControllerIndex()));
	}
}

Controller *PlayerBusController::GetBlinker(int32 light) const
{
	return (ControllerOfType(lightNode[light], kControllerBlink));
}

void PlayerBusController::SendBlinkers(uint32 type) const
{
	SendPlainMessage(GetBlinker(kLightLeftBlink), type);
	SendPlainMessage(GetBlinker(kLightRightBlink), type);
}

void PlayerBusController::UpdateDriveLever(void)
{
	PlaySound(kSoundDriveLever);
	if (driveLever)
	{
		Transform4D transform = driveLever->GetNodeTransform();
		Matrix3D rotation;
		rotation.SetRotationAboutY(leverAngle[leverPosition]);
		transform.SetMatrix3D(rotation);
		driveLever->SetNodeTransform(transform);
		driveLever->Invalidate();
	}

	static const DriveRange range[kLeverPositionCount] = {kDriveReverse, kDriveNeutral, kDriveForward, kDriveSecond, kDriveFirst};
	SelectDriveRange(range[leverPosition]);

	if (leverPosition != kLeverReverse)
	{
		ShowLight(kLightBackward, false);
		StopSound(kSoundBackward);
	}
	else if (lightNode[kLightBackward])
	{
		ShowLight(kLightBackward, true);
		if (MotorRunning())
		{
			PlaySound(kSoundBackward);
		}
	}

	if (gameLink)
	{
		gameLink->ShowDriveLever(leverPosition);
	}
}

void PlayerBusController::UpdateDestinationDisplay(void)
{
	Node *display = FindVehicleNode("targetDisplay");
	BusDisplayState *local = GetLocalDisplayState();
	if (!display)
	{
		return;
	}

	int32 index = 0;
	int32 shown = (local) ? local->destinationIndex : 0;
	for (Node *sub = display->GetFirstSubnode(); sub; sub = sub->Next(), index++)
	{
		if (index == shown)
		{
			sub->Enable();
		}
		else
		{
			sub->Disable();
		}
	}
}

void PlayerBusController::SetHandBrake(float value)
{
	VehicleController::SetHandBrake(value);

	// The coasting record holds the speed and the motor's pitch from when braking began.
	if ((value == 0.0F) || (coastSpeed != 0.0F))
	{
		coastSpeed = 0.0F;
		coastPitch = 0.0F;
		return;
	}

	float speed = GetSpeed();
	if (speed > 0.0F)
	{
		coastSpeed = speed;
		coastPitch = (GetSoundSource(kSoundMotor)) ? GetSoundSource(kSoundMotor)->GetSourceFrequency() : 0.0F;
	}
}

void PlayerBusController::SetDoor(int32 first, bool open, bool atOnce, bool BusDisplayState::*doorOpen, int32 icon, uint32 stopFlag)
{
	BusDisplayState *state = GetDisplayState();
	if ((state) && (state->*doorOpen == open))
	{
		return;
	}

	for (int32 a = first; a < first + 2; a++)
	{
		Controller *door = doorController[a];
		if (!door)
		{
			continue;
		}

		if (atOnce)
		{
			SendToController(door, DoorStateMessage(door->GetControllerIndex(), (open) ? kDoorOpen : kDoorClosed, (open) ? 1.0F : 0.0F));
		}
		else
		{
			SendPlainMessage(door, (open) ? kDoorMessageOpen : kDoorMessageClose);
		}
	}

	if ((!atOnce) && (MotorRunning()))
	{
		ConsumeAir(1, 0.15F);
	}

	SetHudIcon(icon, open);
	Player *player = GetOwningPlayer();
	if ((gameLink) && (player))
	{
		gameLink->SetStopFlag(player, stopFlag, open);
	}

	if (state)
	{
		state->*doorOpen = open;
	}
}

void PlayerBusController::SetFrontDoor(bool open, bool atOnce)
{
	SetDoor(kDoorFrontLeft, open, atOnce, &BusDisplayState::frontDoorOpen, kHudIconFrontDoor, kStopFrontDoor);
}

void PlayerBusController::SetRearDoor(bool open, bool atOnce)
{
	SetDoor(kDoorBackLeft, open, atOnce, &BusDisplayState::rearDoorOpen, kHudIconRearDoor, kStopRearDoor);
}

void PlayerBusController::AttachCharacter(Controller *character, Node *node)
{
	Node *figure = (character) ? character->GetTargetNode() : nullptr;
	if ((!figure) || (!node))
	{
		return;
	}

	Point3D place = node->GetWorldPosition();
	place.z = figure->GetWorldPosition().z + 0.01F;
	CarryCharacter(character, node, place);
}

void PlayerBusController::CarryCharacter(Controller *character, Node *carrier, const Point3D& place)
{
	Node *figure = character->GetTargetNode();
	if (gameLink)
	{
		gameLink->PlaceCharacter(character, place);
	}

	// The figure keeps its turn in the world while it changes its super node.
	Transform4D world = figure->GetWorldTransform();
	world.SetTranslation(place);
	carrier->AppendSubnode(figure);
	figure->SetNodeTransform(carrier->GetInverseWorldTransform() * world);
	figure->Invalidate();
}

void PlayerBusController::ReleaseCharacter(Controller *character)
{
	Node *figure = (character) ? character->GetTargetNode() : nullptr;
	Node *super = (figure) ? figure->GetSuperNode() : nullptr;
	World *world = (figure) ? figure->GetWorld() : nullptr;
	if ((!super) || (!world))
	{
		return;
	}

	Point3D place = super->GetWorldPosition();
	Zone *zone = world->FindZone(place);
	if (zone)
	{
		CarryCharacter(character, zone, place);
	}
}

float PlayerBusController::GetVehicleSpeed(void) const
{
	return (fabsf(GetSpeed()));
}

bool PlayerBusController::FrontDoorOpen(void) const
{
	const BusDisplayState *state = GetDisplayState();
	return ((state) && (state->frontDoorOpen));
}

Node *PlayerBusController::GetReferenceNode(void) const
{
	return (GetTargetNode());
}

Node *PlayerBusController::GetMarker(int32 index) const
{
	return (((index >= 0) && (index < kPassengerMarkerCount)) ? passengerMarker[index] : nullptr);
}

Node *PlayerBusController::FindSeatNode(const char *name) const
{
	Node *model = GetTargetNode();
	return (((model) && (name) && (name[0] != 0)) ? Node::FindSubnodeByName(model, name) : nullptr);
}

void PlayerBusController::AttachCharacter(Node *seat, GameCharacterController *character)
{
	AttachCharacter(character, (seat) ? seat : GetMarker(kMarkerSit));
}

bool PlayerBusController::HasLift(void) const
{
	return (liftController != nullptr);
}

void PlayerBusController::AttachToLift(GameCharacterController *character)
{
	if (liftController)
	{
		liftController->AttachCharacter(character);
	}
}

void PlayerBusController::DetachFromLift(GameCharacterController *character)
{
	ReleaseCharacter(character);
}

void PlayerBusController::ReceiveMessage(const ControllerMessage *message)
{
	uint32 type = message->GetControllerMessageType();
	if (type <= kVehicleMessageCommandValue)
	{
		const VehicleCommandMessage *command = static_cast<const VehicleCommandMessage *>(message);
		int32 number = command->GetCommandNumber();
		brakeRequest = GetCurrentHandBrake();
		if (type == kVehicleMessageBeginCommand)
		{
			BeginBusCommand(number);
		}
		else if (type == kVehicleMessageEndCommand)
		{
			EndBusCommand(number);
		}
		else
		{
			ChangeBusCommand(number, command->GetCommandValue());
		}

		// The tires get the (possibly changed) brake once per command.
		SetHandBrake(fmaxf(brakeRequest, 0.0F));
		lastCommand = number;
		return;
	}

	if ((type >= kVehicleMessageLeftBlinker) && (type <= kVehicleMessageReset) && (type != kVehicleMessageBeacon))
	{
		if (type == kVehicleMessageReset)
		{
			if (static_cast<const VehicleResetMessage *>(message)->GetResetValue() == 0)
			{
				ResetBus();
			}
		}
		else
		{
			ReceiveStateMessage(type);
		}

		return;
	}

	VehicleController::ReceiveMessage(message);
}

void PlayerBusController::BeginBusCommand(int32 command)
{
	BusDisplayState *state = GetDisplayState();
	switch (command)
	{
		case kVehicleCommandMotor:

			if (MotorRunning())
			{
				SetVehicleFlags(GetVehicleFlags() & ~kVehicleMotorRunning);
				FadeSound(kSoundMotorStand, 1.0F, 0.0F);
				StopSound(kSoundMotor);
				PlaySound(kSoundStopMotor);
				SetAcceleratorAmount(0.0F);
			}
			else
			{
				SetVehicleFlags(GetVehicleFlags() | kVehicleMotorRunning);
				PlaySound(kSoundStartMotor);
				FadeSound(kSoundMotorStand, 1.0F, 1.0F);
				if (leverPosition == kLeverReverse)
				{
					PlaySound(kSoundBackward);
				}
			}

			break;

		case kVehicleCommandHandBrake:

			if (GetAirReservoir(0)->airLevel > kHandBrakePressure)
			{
				bool engaged = GetHandBrakeEngaged();
				SetHandBrakeEngaged(!engaged);
				brakeRequest += (engaged) ? -GetHandBrakeValue() : GetHandBrakeValue();
				SetHudIcon(kHudIconHandBrake, !engaged);
			}

			break;

		case kVehicleCommandLeverForward:

			if (leverPosition > kLeverReverse)
			{
				leverPosition--;
				if ((leverPosition == kLeverReverse) && (GetSpeed() > 0.5F))
				{
					leverPosition = kLeverNeutral;
				}
				else
				{
					UpdateDriveLever();
				}
			}

			break;

		case kVehicleCommandLeverBack:

			if (leverPosition < kLeverFirst)
			{
				leverPosition++;
				if ((leverPosition == kLeverDrive) && (GetSpeed() < -0.5F))
				{
					leverPosition = kLeverNeutral;
				}
				else
				{
					UpdateDriveLever();
				}
			}

			break;

		case kVehicleCommandAccelerate:

			if ((MotorRunning()) && (liftModeValue == 0.0F))
			{
				SetAcceleratorAmount(1.0F);
			}

			break;

		case kVehicleCommandBrake:

			brakeRequest += GetNormalBrakeValue();
			ShowLight(kLightBrake, true);
			SetHudIcon(kHudIconBrake, true);
			break;

		case kVehicleCommandSteerLeft:

			SetSteeringInput(1.0F);
			break;

		case kVehicleCommandSteerRight:

			SetSteeringInput(-1.0F);
			break;

		case kVehicleCommandWipers:

			if ((MotorRunning()) && (wiperController[0]))
			{
				bool running = !wiperController[0]->GetWiperRunning();
				uint32 type = (running) ? WiperController::kWiperMessageStart : WiperController::kWiperMessageStop;
				SendPlainMessage(wiperController[0], type);
				SendPlainMessage(wiperController[1], type);
				if (windscreenRain)
				{
					windscreenRain->SetWiperRunning(running);
				}
			}

			break;

		case kVehicleCommandKneel:

			if ((MotorRunning()) && (GetKneelDirection() == 0))
			{
				if (GetKneelAngle() <= kKneelLowest)
				{
					SetKneelDirection(1);
					SetVehicleFlags(GetVehicleFlags() | kVehicleKneeling);
					ConsumeAir(1, 0.1F);
					PlaySound(kSoundKneelingUp);
				}
				else if (GetKneelAngle() == 0.0F)
				{
					SetKneelDirection(-1);
					SetVehicleFlags(GetVehicleFlags() | kVehicleKneeling);
					SetHudIcon(kHudIconKneeling, true);
					PlaySound((Math::Random(2) == 0) ? kSoundKneelingDown1 : kSoundKneelingDown2);
					ConsumeAir(1, 0.2F);
				}
			}

			break;

		case kVehicleCommandLift:

			if ((liftController) && (MotorRunning()) && (GetSpeed() == 0.0F))
			{
				if (((state) && (!state->liftMode)) || ((!state) && (liftModeValue == 0.0F)))
				{
					liftModeValue = 1.0F;
					if (state)
					{
						state->liftMode = true;
					}

					SetHudIcon(kHudIconLift, true);
				}
				else
				{
					liftModeValue = 0.0F;
					SetHudIcon(kHudIconLift, false);
				}
			}

			break;

		case kVehicleCommandNextDestination:
		case kVehicleCommandPreviousDestination:
		{
			Node *display = FindVehicleNode("targetDisplay");
			BusDisplayState *local = GetLocalDisplayState();
			int32 count = 0;
			for (Node *sub = (display) ? display->GetFirstSubnode() : nullptr; sub; sub = sub->Next())
			{
				count++;
			}

			if ((local) && (count > 0))
			{
				int32 step = (command == kVehicleCommandNextDestination) ? 1 : count - 1;
				local->destinationIndex = (local->destinationIndex % count + count + step) % count;
				UpdateDestinationDisplay();
				Node *chosen = display->GetFirstSubnode();
				for (int32 a = 0; a < local->destinationIndex; a++)
				{
					chosen = chosen->Next();
				}

				if ((gameLink) && (chosen->GetNodeName()))
				{
					gameLink->ShowInfoText(chosen->GetNodeName());
				}
			}

			break;
		}

		case kVehicleCommandHorn:

			PlaySound(kSoundHorn);
			break;

		default:

			// The lift's controls work from its panel, with the lift mode on and the rear door open.
			if ((command >= kVehicleCommandFirstLiftControl) && (command <= kVehicleCommandLastLiftControl) && (liftController) && (liftCaption) && (liftCaption->GetActivatorNode()) && (MotorRunning()) && (state) && (state->liftMode) && (state->rearDoorOpen))
			{
				SendToController(liftController, LiftMessage(liftController->GetControllerIndex(), command - kVehicleCommandFirstLiftControl + 1));
				PlaySound(kSoundLiftControl);
			}

			break;
	}
}

void PlayerBusController::EndBusCommand(int32 command)
{
	switch (command)
	{
		case kVehicleCommandAccelerate:

			if (liftModeValue == 0.0F)
			{
				SetAcceleratorAmount(0.0F);
			}

			break;

		case kVehicleCommandBrake:

			if (brakeRequest > 0.0F)
			{
				brakeRequest -= GetNormalBrakeValue();
				ShowLight(kLightBrake, false);
				SetHudIcon(kHudIconBrake, false);
			}

			break;

		case kVehicleCommandSteerLeft:
		case kVehicleCommandSteerRight:

			SetSteeringInput(0.0F);
			break;

		default:

			break;
	}
}

void PlayerBusController::ChangeBusCommand(int32 command, float value)
{
	switch (command)
	{
		case kVehicleCommandAccelerate:

			SetAcceleratorAmount((1.0F - value) * 0.5F);
			break;

		case kVehicleCommandBrake:
		{
			// The pedal's full travel brakes as the brake key does, on top of the hand brake.
			float pedal = (1.0F - value) * 0.5F * GetNormalBrakeValue();
			brakeRequest = ((GetHandBrakeEngaged()) ? GetHandBrakeValue() : 0.0F) + pedal;
			ShowLight(kLightBrake, pedal != 0.0F);
			SetHudIcon(kHudIconBrake, pedal != 0.0F);
			break;
		}

		case kVehicleCommandSteerLeft:
		case kVehicleCommandSteerRight:

			SetSteeringInput(-value);
			break;

		default:

			break;
	}
}

void PlayerBusController::ReceiveStateMessage(uint32 type)
{
	BusDisplayState *state = GetDisplayState();
	if (!state)
	{
		return;
	}

	Controller *leftBlinker = GetBlinker(kLightLeftBlink);
	Controller *rightBlinker = GetBlinker(kLightRightBlink);
	switch (type)
	{
		case kVehicleMessageLeftBlinker:
		case kVehicleMessageRightBlinker:
		{
			bool left = (type == kVehicleMessageLeftBlinker);
			int32 same = (left) ? BusDisplayState::kBlinkerLeft : BusDisplayState::kBlinkerRight;
			int32 other = (left) ? BusDisplayState::kBlinkerRight : BusDisplayState::kBlinkerLeft;
			if ((state->blinkerState == same) || (state->blinkerState == BusDisplayState::kBlinkerHazard))
			{
				break;
			}

			if (state->blinkerState == other)
			{
				SendBlinkers(BlinkController::kBlinkMessageStop);
				state->blinkerState = BusDisplayState::kBlinkerOff;
				blinkerCancel = 0;
			}
			else
			{
				SendPlainMessage((left) ? leftBlinker : rightBlinker, BlinkController::kBlinkMessageStart);
				state->blinkerState = same;
			}

			break;
		}

		case kVehicleMessageHazard:

			SendBlinkers(BlinkController::kBlinkMessageStop);
			if (state->blinkerState == BusDisplayState::kBlinkerHazard)
			{
				state->blinkerState = BusDisplayState::kBlinkerOff;
			}
			else
			{
				SendBlinkers(BlinkController::kBlinkMessageStart);
				state->blinkerState = BusDisplayState::kBlinkerHazard;
			}

			break;

		case kVehicleMessageLights:

			if (state->lowBeam)
			{
				state->lowBeam = false;
				SetHudIcon(kHudIconLowBeam, false);
				ShowLight(kLightHeadlamps, false);
				if (state->highBeam)
				{
					state->highBeam = false;
					SetHudIcon(kHudIconHighBeam, false);
					ShowLight(kLightBlendlamps, false);
				}
			}
			else
			{
				state->lowBeam = true;
				SetHudIcon(kHudIconLowBeam, true);
				ShowLight(kLightHeadlamps, true);
			}

			break;

		case kVehicleMessageHighBeam:

			if (state->lowBeam)
			{
				state->highBeam = !state->highBeam;
				ShowLight(kLightBlendlamps, state->highBeam);
				SetHudIcon(kHudIconHighBeam, state->highBeam);
				ShowLight(kLightHeadlamps, !state->highBeam);
				SetHudIcon(kHudIconLowBeam, !state->highBeam);
			}

			break;

		case kVehicleMessageCockpitLight:

			state->cockpitLight = !state->cockpitLight;
			ShowLight(kLightCockpit, state->cockpitLight);
			break;

		case kVehicleMessageBusLights:

			state->busLights = !state->busLights;
			ShowLight(kLightBusLights, state->busLights);
			break;

		default:

			break;
	}
}

void PlayerBusController::ResetBus(void)
{
	SetVehicleFlags(GetVehicleFlags() & ~kVehicleMotorRunning);
	SetAcceleratorAmount(0.0F);
	leverPosition = kLeverNeutral;
	UpdateDriveLever();
	SetHandBrakeEngaged(true);
	SetHandBrake(GetHandBrakeValue());
	SetSteeringInput(0.0F);
	SetKneelDirection(0);
	SetKneelAngle(0.0F);
	SendBlinkers(BlinkController::kBlinkMessageStop);

	BusDisplayState *state = GetDisplayState();
	if (state)
	{
		state->lowBeam = false;
		state->highBeam = false;
	}

	ShowLight(kLightHeadlamps, false);
	ShowLight(kLightBlendlamps, false);
	SetHudIcon(kHudIconLowBeam, false);
	SetHudIcon(kHudIconHighBeam, false);
	SetHudIcon(kHudIconHandBrake, true);
	SetHudIcon(kHudIconBrake, false);
	StopSounds();
}

void PlayerBusController::Move(void)
{
	Node *node = GetTargetNode();
	Point3D start = (node) ? node->GetWorldPosition() : framePosition;
	framePosition = start;

	VehicleController::Move();
	if (!node)
	{
		return;
	}

	if (windscreenRain)
	{
		windscreenRain->Update();
	}

	float dt = GetFrameSeconds();
	UpdateSteeringWheel();
	UpdateMotorSound(dt);

	Point3D end = node->GetWorldPosition();
	UpdateStop(start, end);

	// Low on air, the brakes close by themselves.
	if ((!GetHandBrakeEngaged()) && (GetAirReservoir(0)->airLevel <= kLowPressure))
	{
		// The brakes take hold at once: a parking brake that waited for the next command would let the bus roll.
		SetHandBrakeEngaged(true);
		SetHandBrake(GetCurrentHandBrake() + GetHandBrakeValue());
		SetHudIcon(kHudIconHandBrake, true);
	}
}

void PlayerBusController::UpdateStop(const Point3D& start, const Point3D& end)
{
	Node *node = GetTargetNode();
	World *world = node->GetWorld();
	Vector3D lift(0.0F, 0.0F, kTriggerLift);
	if (world)
	{
		world->ActivateTriggers(start + lift, end + lift, kTriggerRadius, node);
	}

	Player *player = GetOwningPlayer();
	Node *stop = ((gameLink) && (player)) ? gameLink->GetStandingStopTrigger(player) : nullptr;
	if ((!stop) || (stop->GetNodeType() != kNodeTrigger))
	{
		return;
	}

	const TriggerObject *object = static_cast<Trigger *>(stop)->GetObject();
	const Transform4D& inverse = stop->GetInverseWorldTransform();
	if ((object) && (!object->IntersectSegment(inverse * (start + lift), inverse * (end + lift), kTriggerRadius)))
	{
		gameLink->LeaveStop(player);
	}
}

void PlayerBusController::UpdateSteeringWheel(void)
{
	float angle = GetSteerAngle();
	BusDisplayState *state = GetDisplayState();
	if (state)
	{
		if (blinkerCancel == 0)
		{
			if ((angle > kBlinkerArm) && (state->blinkerState == BusDisplayState::kBlinkerLeft))
			{
				blinkerCancel = 1;
			}
			else if ((angle < -kBlinkerArm) && (state->blinkerState == BusDisplayState::kBlinkerRight))
			{
				blinkerCancel = -1;
			}
		}
		else if (((blinkerCancel > 0) && (angle < kBlinkerRelease)) || ((blinkerCancel < 0) && (angle > kBlinkerRelease)))
		{
			SendPlainMessage(GetBlinker((blinkerCancel > 0) ? kLightLeftBlink : kLightRightBlink), BlinkController::kBlinkMessageStop);
			state->blinkerState = BusDisplayState::kBlinkerOff;
			blinkerCancel = 0;
		}
	}

	float maxAngle = GetMaxSteeringAngle();
	if ((steeringWheel) && (maxAngle > 0.0F))
	{
		float turn = fminf(fmaxf(kSteeringWheelTurn / maxAngle * angle, -K::two_pi), K::two_pi);
		Transform4D rotation;
		rotation.SetRotationAboutZ(turn);
		steeringWheel->SetNodeTransform(steeringWheelTransform * rotation);
		steeringWheel->Invalidate();
	}
}

void PlayerBusController::UpdateGearbox(float speed, float dt)
{
	int32 target = currentGear;
	float start = speed;
	float range = speed;
	float top = GetSpeedLimit(kDriveForward);
	if (speed < 5.5555F)
	{
		target = 0;
		start = 0.0F;
		range = 5.5555F;
	}
	else if (speed < 11.1111F)
	{
		target = 1;
		start = 5.5555F;
		range = 5.5555F;
	}
	else if ((speed < 16.6666F) && (leverPosition != kLeverFirst))
	{
		target = 2;
		start = 11.1111F;
		range = 5.5555F;
	}
	else if (leverPosition <= kLeverDrive)
	{
		target = 3;
		start = 16.6666F;
		range = top - 16.6666F;
	}

	if ((target != currentGear) && (!gearShifting))
	{
		gearShifting = true;
		shiftOffset = ((target > currentGear) && (target != 0)) ? 0.5F : -1.0F;
	}

	if (!gearShifting)
	{
		return;
	}

	if (shiftOffset > 0.0F)
	{
		shiftOffset -= dt;
	}

	if (shiftOffset <= 0.0F)
	{
		bool down = (target < currentGear);
		currentGear = target;
		gearRange = range;
		gearStartSpeed = (down) ? speed : start;
		shiftOffset = 0.0F;
		gearShifting = false;
	}
}

void PlayerBusController::UpdateMotorSound(float dt)
{
	if (MotorRunning())
	{
		float v = GetSpeed();
		float s = fabsf(v);
		bool accelerating = (GetAcceleratorAmount() != 0.0F);
		BusDisplayState *state = GetDisplayState();
		OmniSource *motor = GetSoundSource(kSoundMotor);

		if (v != 0.0F)
		{
			if (s > 1.0F)
			{
				FadeSound(kSoundMotorStand, 1.0F, 0.0F);
			}
			else if (s < 1.0F)
			{
				FadeSound(kSoundMotorStand, 1.0F, 1.0F);
			}
		}

		if (accelerating)
		{
			UpdateGearbox(s, dt);
		}

		if ((v != 0.0F) && (liftModeValue == 0.0F))
		{
			if (s <= 0.5F)
			{
				FadeSound(kSoundMotor, 1.0F, 0.0F);
			}
			else if (motor)
			{
				if (!SoundPlaying(kSoundMotor))
				{
					FadeSound(kSoundMotor, 1.0F, 1.0F);
					motor->SetSourceFrequency(1.0F);
				}

				if (accelerating)
				{
					const GearPitch& gear = kGearPitch[currentGear];
					float shift = (shiftOffset == 0.0F) ? 0.0F : 0.5F - shiftOffset;
					float range = (gearRange > 0.0F) ? gearRange : 1.0F;
					float pitch = gear.rise / range * (s - gearStartSpeed) + gear.base - shift;
					motor->SetSourceFrequency(fminf(fmaxf(pitch, gear.base), gear.highest));
				}
				else if ((coastPitch != 0.0F) && (coastSpeed != 0.0F))
				{
					motor->SetSourceFrequency(coastPitch / coastSpeed * v);
				}
			}
		}
		else if (((leverPosition == kLeverNeutral) || (liftModeValue != 0.0F)) && (motor))
		{
			float input = (liftModeValue != 0.0F) ? liftModeValue : GetAcceleratorAmount();
			if (input != 0.0F)
			{
				if (!SoundPlaying(kSoundMotor))
				{
					motor->SetSourceFrequency(0.5F);
					FadeSound(kSoundMotor, 1.0F, 1.0F);
				}
				else if (motor->GetSourceFrequency() < 2.0F)
				{
					motor->SetSourceFrequency(motor->GetSourceFrequency() + 0.5F * dt);
				}
			}
			else if (SoundPlaying(kSoundMotor))
			{
				if (motor->GetSourceFrequency() > 0.5F)
				{
					motor->SetSourceFrequency(motor->GetSourceFrequency() - 0.5F * dt);
				}
				else
				{
					FadeSound(kSoundMotor, 1.0F, 0.0F);
					if (liftModeValue != 0.0F)
					{
						liftModeValue = 0.0F;
						if (state)
						{
							state->liftMode = false;
						}
					}
				}
			}
		}
	}

	UpdateDriveSounds(dt);
}

void PlayerBusController::UpdateDriveSounds(float dt)
{
	float s = fabsf(GetSpeed());
	Player *player = GetOwningPlayer();
	bool cockpit = ((gameLink) && (player) && (gameLink->GetCameraMode(player) == 1));

	if ((s > 0.5F) && (driveSoundState == 0) && (GetAcceleratorAmount() != 0.0F))
	{
		if (Math::Random(5) == 0)
		{
			PlaySound(kSoundAccelerate);
		}

		driveSoundState = 1;
	}

	if (s > 4.0F)
	{
		driveEffectTimer -= dt;
		if ((cockpit) && (driveEffectTimer <= 0.0F))
		{
			driveEffectTimer = 1.0F;
			int32 slot = kSoundDriveEffect1 + (int32) Math::Random(kDriveEffectCount);
			OmniSource *source = GetSoundSource(slot);
			float top = GetSpeedLimit(kDriveForward);
			if (source)
			{
				source->SetSourceVolume((top > 0.0F) ? s / top : 1.0F);
				source->Play();
			}
		}

		driveSoundState = 2;
	}
	else if (GetCurrentHandBrake() != 0.0F)
	{
		if (driveSoundState == 2)
		{
			PlaySound(kSoundBrake1 + (int32) Math::Random(kBrakeSoundCount));
			driveSoundState = 3;
		}

		if (s < 1.0F)
		{
			if ((driveSoundState == 3) && (Math::Random(4) == 0))
			{
				PlaySound(kSoundBeforeStand);
			}

			driveSoundState = 0;
		}
	}

	if (MotorRunning())
	{
		pressureTimer -= dt;
		if (pressureTimer <= 0.0F)
		{
			PlaySound((Math::Random(2) == 0) ? kSoundPressure1 : kSoundPressure2);
			pressureTimer = PressureDelay();
		}
	}
	else
	{
		pressureTimer = PressureDelay();
	}

	if (!cockpit)
	{
		for (int32 a = 0; a < kDriveEffectCount; a++)
		{
			StopSound(kSoundDriveEffect1 + a);
		}
	}
}

namespace
{
	VehicleController *NewPlayerVehicle(int32 kind, const char *table)
	{
		// Kind 2, the service car, has no controller of its own in this game.
		return ((kind == kSpawnBus) ? new PlayerBusController(table) : nullptr);
	}

	bool IsPlayerBus(const VehicleController *vehicle)
	{
		return ((vehicle) && (vehicle->GetControllerType() == kControllerPlayerBus));
	}

	int32 GetBusLiftState(const VehicleController *vehicle)
	{
		const LiftController *lift = (IsPlayerBus(vehicle)) ? static_cast<const PlayerBusController *>(vehicle)->GetLiftController() : nullptr;
		return ((lift) ? lift->GetLiftState() : -1);
	}

	void SetPlayerBusDoor(VehicleController *vehicle, int32 door, bool open, bool atOnce)
	{
		if (IsPlayerBus(vehicle))
		{
			PlayerBusController *bus = static_cast<PlayerBusController *>(vehicle);
			if (door == 0)
			{
				bus->SetFrontDoor(open, atOnce);
			}
			else if (door == 1)
			{
				bus->SetRearDoor(open, atOnce);
			}
		}
	}
}

void PlayerBusController::RegisterGameHooks(void)
{
	TheGamePieceHooks.newVehicleController = &NewPlayerVehicle;
	TheGamePieceHooks.isBus = &IsPlayerBus;
	TheGamePieceHooks.getLiftState = &GetBusLiftState;
	TheGamePieceHooks.setBusDoor = &SetPlayerBusDoor;
}

void PlayerBusController::UnregisterGameHooks(void)
{
	ClearPieceHook(TheGamePieceHooks.newVehicleController, &NewPlayerVehicle);
	ClearPieceHook(TheGamePieceHooks.isBus, &IsPlayerBus);
	ClearPieceHook(TheGamePieceHooks.getLiftState, &GetBusLiftState);
	ClearPieceHook(TheGamePieceHooks.setBusDoor, &SetPlayerBusDoor);
}
