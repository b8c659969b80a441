/*
 * Runs the bus the player drives, on top of DrivenVehicleController. Preprocess looks up the
 * cockpit parts by node name and makes the sounds, wipers, lift and windscreen rain; the pointers
 * it stores stay null where the model lacks a part, so later methods test them. Player commands
 * come in through BeginVehicleCommand, which checks conditions such as a running motor and may
 * answer with a refusal. Move does the work of each frame: driving, sounds, bus stops and the
 * brake that closes on low air. Doors, lift mode and bus lights live in a shared BusDisplayState,
 * and passengers ride along by becoming subnodes of the bus.
 */
#include "vehicles/PlayerBus.h"

#include "application/DoorController.h"
#include "application/GameApplication.h"
#include "application/GameMessages.h"
#include "application/GameProperties.h"
#include "application/LightControllers.h"
#include "story/WindscreenRainTexture.h"
#include "vehicles/BusLift.h"
#include "vehicles/ServiceCar.h"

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

namespace
{
	// One row of the sound table. The attachment is an index into kAttachmentName and picks the
	// node the sound comes from.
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

	// Indexed by the kAttach values above, so both lists must keep the same order and length.
	// CreateSounds also sizes its node array to these five.
	const char *const kAttachmentName[] = {"chassis", "driveLever", "backwardSource", "steeringWheel", "liftControl"};

	// The row number is the sound slot: row 8, "backward", must stay at kSoundBackward = 8. A row
	// put in or moved here shifts the slots after it, and the kSound values in the header have to
	// follow. The 19 rows fill slots 0 to 18, just below kSoundDriveEffect1.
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

	// Slots 19 to 39, which ends right at kSoundCount = 40.
	constexpr int32 kDriveEffectCount = 21;
	constexpr int32 kBrakeSoundCount = 4;

	// In the order of the kDoor values: SetDoor counts on the left and right leaves of one door
	// being neighbours.
	const char *const kDoorNodeName[PlayerBusController::kDoorCount] = {"frontLeftAxis", "frontRightAxis", "backLeftAxis", "backRightAxis"};
	const char *const kPassengerMarkerName[PlayerBusController::kPassengerMarkerCount] = {"bus_entry", "bus_pay", "bus_sit", "bus_leaveStart", "bus_leaveEnd", "bus_wheelChair"};
	// Indexed by lever position; the codes are the last part of the parameter table keys that hold
	// the lever's angles.
	const Type kLeverCode[PlayerBusController::kLeverPositionCount] = {'RPOS', 'NPOS', 'DPOS', '2POS', '1POS'};

	enum : int32
	{
		kHudIconKneeling	= 6,
		kHudIconLift		= 7,
		kHudIconFrontDoor	= 8,
		kHudIconRearDoor	= 9
	};

	constexpr float kKneelLowest = -0.05F;
	// The brakes close at or below this level but can be moved again only above
	// kHandBrakePressure. The gap stops them from flipping around one value: closed at 0.57, they
	// stay closed at 0.59 and can be released at 0.61.
	constexpr float kLowPressure = 0.575F;
	constexpr float kHandBrakePressure = 0.6F;

	// Seconds until the next pressure sound, between 30 and 60.
	float PressureDelay(void)
	{
		return (30.0F + Math::RandomFloat(30.0F));
	}

	// The texture map of the named texture in the shader graphs of the materials below the node, and the
	// material that holds it.
	TextureMapProcess *FindTextureMap(Node *root, const char *textureName, MaterialObject **holder)
	{
		// Walks the whole subtree and stops at the first match, so a texture used by several
		// materials yields only the first one. The holder is written only on a match; the caller
		// sets it to null beforehand.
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

	// Puts a new controller on a new instance of a registered model and hangs it below the node.
	Model *AttachModel(Node *node, Type modelType, Controller *controller)
	{
		// Takes over the controller in either case: it goes to the model, or is deleted when the
		// node or the model is missing. After a null result the caller must drop its own pointer,
		// as CreateWipersAndLift does.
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

PlayerBusController::PlayerBusController(const char *table) : DrivenVehicleController(kControllerPlayerBus, table, kLeverFirst)
{
	pressureTimer = PressureDelay();
}

PlayerBusController::PlayerBusController() : DrivenVehicleController(kControllerPlayerBus, kLeverFirst)
{
	pressureTimer = PressureDelay();
}

// Copies only plain values. Nodes, door and wiper controllers, rain and material references belong
// to the source bus and stay null here until Preprocess finds or makes the copy's own; sharing the
// rain would have both destructors delete it.
PlayerBusController::PlayerBusController(const PlayerBusController& playerBusController) : DrivenVehicleController(playerBusController)
{
	for (int32 a = 0; a < kLeverPositionCount; a++)
	{
		leverAngle[a] = playerBusController.leverAngle[a];
	}

	pressureTimer = playerBusController.pressureTimer;
}

PlayerBusController::~PlayerBusController()
{
	// The rain has to go before the references are released, since it still works on the texture
	// maps inside these materials.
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

// The order counts: the lever node and its angles must be there before UpdateDriveLever poses the
// lever, and the destination index is set before the display is refreshed. When PreprocessCockpit
// fails, nothing below is set up.
void PlayerBusController::Preprocess(void)
{
	if (!PreprocessCockpit("buslights"))
	{
		return;
	}

	driveLever = FindVehicleNode("driveLever");
	const StringTable *table = GetParameterTable();
	for (int32 a = 0; a < kLeverPositionCount; a++)
	{
		const char *text = (table) ? table->GetString(StringID('NODE', 'DLEV', kLeverCode[a])) : nullptr;
		// A missing entry or a text that yields infinity or NaN becomes 0, so a bad table cannot
		// spoil the lever's transform.
		leverAngle[a] = (text) ? Text::StringToFloat(text) : 0.0F;
		leverAngle[a] = (isfinite(leverAngle[a])) ? leverAngle[a] : 0.0F;
	}

	leverPosition = kLeverNeutral;
	UpdateDriveLever();

	for (int32 a = 0; a < kDoorCount; a++)
	{
		doorController[a] = ControllerOfType(FindVehicleNode(kDoorNodeName[a]), kControllerDoor);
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

// Makes the sounds once; a repeated Preprocess leaves the existing ones alone. Slots are handed
// out by counting through kBusSound, then the numbered drive effects follow.
void PlayerBusController::CreateSounds(void)
{
	if (SoundsMade())
	{
		return;
	}

	Node *attachment[5];
	for (int32 a = 0; a < 5; a++)
	{
		attachment[a] = FindVehicleNode(kAttachmentName[a]);
	}

	int32 slot = 0;
	for (const BusSound& sound : kBusSound)
	{
		CreateSound(slot++, sound.name, sound.range, attachment[sound.attachment], sound.looping);
	}

	for (int32 a = 0; a < kDriveEffectCount; a++)
	{
		char number[8];
		// File names count from 1 while slots count from 0: a = 0 gives "driveEffect1" in slot 19,
		// a = 20 gives "driveEffect21" in slot 39. The longest name has 23 characters and fits the
		// string.
		Text::IntegerToString(a + 1, number, 7);
		String<31> name("sound/bus/driveEffect");
		name += number;
		CreateSound(kSoundDriveEffect1 + a, name, 256.0F, attachment[kAttachChassis], false);
	}
}

// Sorts the model's waypoint locators into passengerMarker by name. Names not found leave their
// entry null, and with two markers of one name the later in the tree wins.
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

// If even one of the three exists, nothing is made, so a second call cannot hang duplicates on the
// bus. A part that failed the first time is not tried again while another one exists.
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

// Needs both the front and the side glass texture; with either missing there is no rain at all and
// windscreenRain stays null, which Move and the wiper command check for.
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

void PlayerBusController::UpdateDriveLever(void)
{
	PlaySound(kSoundDriveLever);
	if (driveLever)
	{
		// Only the rotation is replaced; the lever keeps its position on the dashboard. The angle
		// is absolute, so repeated calls do not add up.
		Transform4D transform = driveLever->GetNodeTransform();
		Matrix3D rotation;
		rotation.SetRotationAboutY(leverAngle[leverPosition]);
		transform.SetMatrix3D(rotation);
		driveLever->SetNodeTransform(transform);
		driveLever->Invalidate();
	}

	DrivenVehicleController::UpdateDriveLever();
	// The reversing sound loops, so each lever position other than reverse has to stop it. With
	// the motor off it is not started here; MotorStarted makes up for that.
	if (leverPosition != kLeverReverse)
	{
		StopSound(kSoundBackward);
	}
	else if ((GetLightNode(kLightBackward)) && (MotorRunning()))
	{
		PlaySound(kSoundBackward);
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
	// Without a local display state the first sign is shown. An index past the last subnode would
	// disable them all, which is why the destination commands keep it below the count.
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

// Shared work of both doors. The member pointer names the flag of this door in BusDisplayState; if
// it already has the wanted value, nothing is sent and no air is used. Without a state there is
// nothing to compare, so the request is carried out each time.
void PlayerBusController::SetDoor(int32 first, bool open, bool atOnce, bool BusDisplayState::*doorOpen, int32 icon, uint32 stopFlag)
{
	BusDisplayState *state = GetDisplayState();
	if ((state) && (state->*doorOpen == open))
	{
		return;
	}

	// Both leaves of the door: from kDoorBackLeft = 2 this covers 2 and 3.
	for (int32 a = first; a < first + 2; a++)
	{
		Controller *door = doorController[a];
		if (!door)
		{
			continue;
		}

		if (atOnce)
		{
			// At once, the door is put straight into its end state, with position 1 for open and 0
			// for closed. Otherwise it only gets the order to open or close.
			SendToController(door, DoorStateMessage(door->GetControllerIndex(), (open) ? kDoorOpen : kDoorClosed, (open) ? 1.0F : 0.0F));
		}
		else
		{
			SendPlainMessage(door, (open) ? kDoorMessageOpen : kDoorMessageClose);
		}
	}

	// Setting a door at once costs no air, and neither does moving it with the motor off.
	if ((!atOnce) && (MotorRunning()))
	{
		ConsumeAir(1, 0.15F);
	}

	SetHudIcon(icon, open);
	Player *player = GetOwningPlayer();
	if ((GetGameLink()) && (player))
	{
		GetGameLink()->SetStopFlag(player, stopFlag, open);
	}

	if (state)
	{
		state->*doorOpen = open;
	}
}

void PlayerBusController::SetFrontDoor(bool open, bool atOnce)
{
	SetDoor(kDoorFrontLeft, open, atOnce, &BusDisplayState::frontDoorOpen, kHudIconFrontDoor, BusStop::kStopFrontDoorOpen);
}

void PlayerBusController::SetRearDoor(bool open, bool atOnce)
{
	SetDoor(kDoorBackLeft, open, atOnce, &BusDisplayState::rearDoorOpen, kHudIconRearDoor, BusStop::kStopRearDoorOpen);
}

void PlayerBusController::AttachCharacter(Controller *character, Node *node)
{
	Node *figure = (character) ? character->GetTargetNode() : nullptr;
	if ((!figure) || (!node))
	{
		return;
	}

	// The node gives only x and y. The height stays the figure's own plus a small margin: a node
	// at z = 1.2 and a figure at z = 0.8 give 0.81.
	Point3D place = node->GetWorldPosition();
	place.z = figure->GetWorldPosition().z + 0.01F;
	CarryCharacter(character, node, place);
}

// Expects a character that has a target node and does not check it; AttachCharacter and
// ReleaseCharacter do so before they call.
void PlayerBusController::CarryCharacter(Controller *character, Node *carrier, const Point3D& place)
{
	Node *figure = character->GetTargetNode();
	if (GetGameLink())
	{
		GetGameLink()->PlaceCharacter(character, place);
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

	// The place is that of the carrying node, not of the figure. If no zone is found there, the
	// figure stays where it hangs.
	Point3D place = super->GetWorldPosition();
	Zone *zone = world->FindZone(place);
	if (zone)
	{
		CarryCharacter(character, zone, place);
	}
}

float PlayerBusController::GetVehicleSpeed(void) const
{
	// Speed can be negative, so passengers get its size without the direction.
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

// Checks the range, unlike GetPassengerMarker, so any index may be passed. Null also means that
// the model has no such marker.
Node *PlayerBusController::GetMarker(int32 index) const
{
	return (((index >= 0) && (index < kPassengerMarkerCount)) ? passengerMarker[index] : nullptr);
}

bool PlayerBusController::GetBodyBox(Transform4D *transform, Vector3D *size) const
{
	return (GetBoundingBox(transform, size));
}

// A null or empty name gives null without a search, and AttachCharacter takes a null seat as the
// sit marker.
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
	if (message->GetControllerMessageType() != kVehicleMessageBusLights)
	{
		DrivenVehicleController::ReceiveMessage(message);
		return;
	}

	BusDisplayState *state = GetDisplayState();
	if (state)
	{
		// The message flips the lights rather than naming a state, so handling it twice would undo
		// it.
		state->busLights = !state->busLights;
		ShowLight(kLightBusLights, state->busLights);
	}
}

void PlayerBusController::MotorStarted(void)
{
	// Covers a lever put into reverse while the motor was off, when UpdateDriveLever kept the
	// sound silent.
	if (leverPosition == kLeverReverse)
	{
		PlaySound(kSoundBackward);
	}
}

bool PlayerBusController::HandBrakeMovable(void) const
{
	// The hand brake is worked by air.
	return (GetAirReservoir(0)->airLevel > kHandBrakePressure);
}

// Handles the bus's own commands and passes the rest to the base class. An unmet condition is
// answered with Refuse, but a part the model does not have is passed over silently.
void PlayerBusController::BeginVehicleCommand(int32 command)
{
	BusDisplayState *state = GetDisplayState();
	switch (command)
	{
		case kVehicleCommandWipers:

			if ((MotorRunning()) && (wiperController[0]))
			{
				// The left wiper decides for both, so they start and stop together, and the rain
				// on the glass is told the same.
				bool running = !wiperController[0]->GetWiperRunning();
				uint32 type = (running) ? WiperController::kWiperMessageStart : WiperController::kWiperMessageStop;
				SendPlainMessage(wiperController[0], type);
				SendPlainMessage(wiperController[1], type);
				if (windscreenRain)
				{
					windscreenRain->SetWiperRunning(running);
				}
			}
			else if (!MotorRunning())
			{
				Refuse(kRefusalMotorOff);
			}

			break;

		case kVehicleCommandKneel:

			// Ignored while the bus is still sinking or rising. At rest it rises from -0.05 or
			// lower and sinks from exactly 0; at an angle between the two the command does
			// nothing.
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
			else if (!MotorRunning())
			{
				Refuse(kRefusalMotorOff);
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
			else if (liftController)
			{
				// With a lift present, a running motor here means that the speed was not 0, so the
				// choice between the two reasons is complete.
				Refuse((MotorRunning()) ? kRefusalLiftMoving : kRefusalMotorOff);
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
				// Stepping back is done as count - 1 steps forward, which keeps the sum from going
				// negative. With 5 signs, back from 0 gives (0 + 5 + 4) % 5 = 4, and forward from
				// 4 gives (4 + 5 + 1) % 5 = 0.
				int32 step = (command == kVehicleCommandNextDestination) ? 1 : count - 1;
				local->destinationIndex = (local->destinationIndex % count + count + step) % count;
				UpdateDestinationDisplay();
				Node *chosen = display->GetFirstSubnode();
				// The index is now below the count, so this walk cannot run off the end of the
				// list.
				for (int32 a = 0; a < local->destinationIndex; a++)
				{
					chosen = chosen->Next();
				}

				if ((GetGameLink()) && (chosen->GetNodeName()))
				{
					GetGameLink()->ShowInfoText(chosen->GetNodeName());
				}
			}

			break;
		}

		case kVehicleCommandHorn:

			PlaySound(kSoundHorn);
			break;

		default:

			// The lift's controls work from its panel, with the lift mode on and the rear door open.
			if ((command < kVehicleCommandFirstLiftControl) || (command > kVehicleCommandLastLiftControl))
			{
				DrivenVehicleController::BeginVehicleCommand(command);
			}
			else if ((liftController) && (liftCaption))
			{
				// Lift commands count from 1, so the first key of the range becomes 1; as a lift
				// state, 0 means folded in.
				Type refusal = LiftControlRefusal(command - kVehicleCommandFirstLiftControl + 1);
				if (refusal == 0)
				{
					SendToController(liftController, LiftMessage(liftController->GetControllerIndex(), command - kVehicleCommandFirstLiftControl + 1));
					PlaySound(kSoundLiftControl);
				}
				else
				{
					Refuse(refusal);
				}
			}

			break;
	}
}

// Uses liftCaption and liftController without a check, so the caller must have tested both, as
// BeginVehicleCommand does.
Type PlayerBusController::LiftControlRefusal(int32 liftCommand) const
{
	// The first thing missing, in the order the driver works the lift; the keys come from its panel outside.
	const BusDisplayState *state = GetDisplayState();
	if (!MotorRunning())
	{
		return (kRefusalLiftMotor);
	}

	if ((!state) || (!state->liftMode))
	{
		return (kRefusalLiftOff);
	}

	// A lift that moves while the bus rolls would catch the kerb or the people beside it.
	if (GetSpeed() != 0.0F)
	{
		return (kRefusalLiftRolling);
	}

	// The state cannot be null any more: the lift mode check above has already returned in that
	// case.
	if (!state->rearDoorOpen)
	{
		return (kRefusalRearDoor);
	}

	if (!liftCaption->GetActivatorNode())
	{
		return (kRefusalLiftPanel);
	}

	switch (liftController->CheckCommand(liftCommand))
	{
		case LiftController::kCommandTaken:

			return (0);

		case LiftController::kCommandWhileMoving:

			return (kRefusalLiftBusy);

		case LiftController::kCommandOccupied:

			return (kRefusalLiftOccupied);
	}

	// Not from where the lift stands: the player is told where it is and which keys move it on from there.
	switch (liftController->GetLiftState())
	{
		case 0:

			return (kRefusalLiftFoldedIn);

		case kLiftCommandExtend:

			return (kRefusalLiftOut);

		case kLiftCommandDown:

			return (kRefusalLiftDown);
	}

	return (kRefusalLiftUp);
}

// Kneeling needs a direction of 0 and an angle of exactly 0 before it can start again, so both are
// reset here. The lever goes to neutral first, through UpdateDriveLever, which also ends the
// reversing sound.
void PlayerBusController::ResetVehicle(void)
{
	leverPosition = kLeverNeutral;
	UpdateDriveLever();
	SetKneelDirection(0);
	SetKneelAngle(0.0F);
	DrivenVehicleController::ResetVehicle();
}

// MoveVehicle fills in the start point, and the end is read after the move, so triggers and the
// stop are tested along the whole way of the frame. If it returns false, the rest of the frame's
// work is skipped.
void PlayerBusController::Move(void)
{
	Point3D start;
	if (!MoveVehicle(&start))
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
	UpdateDriveSounds(dt);

	Point3D end = GetTargetNode()->GetWorldPosition();
	ActivateTriggers(start, end);
	UpdateStop(start, end);

	// Low on air, the brakes close by themselves.
	if ((!GetHandBrakeEngaged()) && (GetAirReservoir(0)->airLevel <= kLowPressure))
	{
		// The brakes take hold at once: a parking brake that waited for the next command would let the bus roll.
		SetHandBrakeEngaged(true);
		// Added to the braking already applied. The engaged flag set just before keeps this from
		// being added again on the next frame.
		SetHandBrake(GetCurrentHandBrake() + GetHandBrakeValue());
		SetHudIcon(kHudIconHandBrake, true);
	}
}

// Tells the game link that the bus has left the stop it was standing at, once the way covered in
// this frame no longer touches that stop's trigger.
void PlayerBusController::UpdateStop(const Point3D& start, const Point3D& end)
{
	Vector3D lift(0.0F, 0.0F, kTriggerLift);
	Player *player = GetOwningPlayer();
	BusGameLink *gameLink = GetGameLink();
	Node *stop = ((gameLink) && (player)) ? gameLink->GetStandingStopTrigger(player) : nullptr;
	if ((!stop) || (stop->GetNodeType() != kNodeTrigger))
	{
		return;
	}

	const TriggerObject *object = static_cast<Trigger *>(stop)->GetObject();
	const Transform4D& inverse = stop->GetInverseWorldTransform();
	// Both ends are raised and brought into the trigger's own space, where the intersection test
	// works.
	if ((object) && (!object->IntersectSegment(inverse * (start + lift), inverse * (end + lift), kTriggerRadius)))
	{
		gameLink->LeaveStop(player);
	}
}

// Picks a gear with its lower speed and the width of its range. At speed 12 in drive this is gear
// 2 from 11.1111. With the lever in first, no branch matches and the choice is left as it was, so
// the caller must fill it in beforehand.
void PlayerBusController::ChooseGear(float speed, GearChoice *choice) const
{
	// In 2 and 1 the top gears are held back.
	if (speed < 5.5555F)
	{
		*choice = {0, 0.0F, 5.5555F};
	}
	else if (speed < 11.1111F)
	{
		*choice = {1, 5.5555F, 5.5555F};
	}
	else if ((speed < 16.6666F) && (leverPosition != kLeverFirst))
	{
		*choice = {2, 11.1111F, 5.5555F};
	}
	else if (leverPosition <= kLeverDrive)
	{
		*choice = {3, 16.6666F, GetSpeedLimit(kDriveForward) - 16.6666F};
	}
}

// The state steps from 0 (standing) to 1 (moved off), 2 (faster than 4) and 3 (brake sound
// played), then back to 0 below speed 1 with the brake on. It keeps sounds tied to an event from
// repeating on each frame.
void PlayerBusController::UpdateDriveSounds(float dt)
{
	float s = fabsf(GetSpeed());
	Player *player = GetOwningPlayer();
	bool cockpit = ((GetGameLink()) && (player) && (GetGameLink()->GetCameraMode(player) == 1));

	if ((s > 0.5F) && (driveSoundState == 0) && (GetAcceleratorAmount() != 0.0F))
	{
		if (Math::Random(5) == 0)
		{
			PlaySound(kSoundAccelerate);
		}

		// Moves on whether or not the sound played, so the one in five chance is taken once per
		// start and not on every frame.
		driveSoundState = 1;
	}

	if (s > 4.0F)
	{
		// Counts down outside the cockpit view too, so after a change to that view an effect may
		// play at once. From then on they are at least a second apart.
		driveEffectTimer -= dt;
		if ((cockpit) && (driveEffectTimer <= 0.0F))
		{
			driveEffectTimer = 1.0F;
			int32 slot = kSoundDriveEffect1 + (int32) Math::Random(kDriveEffectCount);
			OmniSource *source = GetSoundSource(slot);
			float top = GetSpeedLimit(kDriveForward);
			if (source)
			{
				// Louder with speed: half the forward limit gives half the volume. Without a limit
				// above 0 the division is avoided and the volume is full.
				source->SetSourceVolume((top > 0.0F) ? s / top : 1.0F);
				source->Play();
			}
		}

		driveSoundState = 2;
	}
	else if (GetCurrentHandBrake() != 0.0F)
	{
		// Only a bus that was faster than 4 gets a brake sound, one of four, and only one for each
		// time it brakes.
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
		// Drawn anew while the motor is off, so a full delay passes after each start before the
		// first pressure sound.
		pressureTimer = PressureDelay();
	}

	// Drive effects belong to the cockpit view, so any still playing are cut off when the camera
	// leaves it.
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
		if (kind == kSpawnBus)
		{
			return (new PlayerBusController(table));
		}

		return ((kind == kSpawnServiceCar) ? new ServiceCarController(table) : nullptr);
	}

	// Guards the casts to PlayerBusController in the hooks below; a null vehicle counts as no bus.
	bool IsPlayerBus(const VehicleController *vehicle)
	{
		return ((vehicle) && (vehicle->GetControllerType() == kControllerPlayerBus));
	}

	int32 GetBusLiftState(const VehicleController *vehicle)
	{
		const LiftController *lift = (IsPlayerBus(vehicle)) ? static_cast<const PlayerBusController *>(vehicle)->GetLiftController() : nullptr;
		// -1 stands for no bus or no lift, apart from 0, which is a lift folded in.
		return ((lift) ? lift->GetLiftState() : -1);
	}

	// Door 0 is the front and 1 the rear; other numbers and other vehicles are ignored.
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

// Has to name the same four functions as RegisterGameHooks, since each entry is compared with the
// one given here.
void PlayerBusController::UnregisterGameHooks(void)
{
	ClearPieceHook(TheGamePieceHooks.newVehicleController, &NewPlayerVehicle);
	ClearPieceHook(TheGamePieceHooks.isBus, &IsPlayerBus);
	ClearPieceHook(TheGamePieceHooks.getLiftState, &GetBusLiftState);
	ClearPieceHook(TheGamePieceHooks.setBusDoor, &SetPlayerBusDoor);
}
