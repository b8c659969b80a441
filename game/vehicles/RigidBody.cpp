/*
 * Ties Newton bodies to scene nodes, so that simulated objects move on screen and sound when they
 * strike something. The body callbacks do not touch the node: they write into a pending result
 * under the physics manager's mutex and queue the controller, and ApplyResult later moves the node
 * and plays the sound. For a pair of touching bodies, BeginContact clears the tally,
 * ProcessContact keeps the greatest speeds and EndContact decides whether an impact is posted, so
 * they must run in that order. The physics object saves and edits its mass, material and sound
 * names. The joint controller holds a number of degrees of freedom, which it saves and edits in
 * the same way.
 */
#include "vehicles/RigidBody.h"

#include "application/GameApplication.h"
#include "newton/Newton.h"
#include "vehicles/PhysicsMgr.h"

#include "controllers/ControllerMessages.h"
#include "devices/MessageMgr.h"
#include "devices/SoundMgr.h"
#include "geometry/Geometry.h"
#include "interface/EditableText.h"
#include "world/Marker.h"
#include "world/Source.h"
#include "world/SourceObject.h"

#include <math.h>

using namespace Kz;

namespace
{
	// Chunk tags of the saved data. Pack writes them and UnpackChunk matches them, so a changed
	// tag would leave the data saved under the old one unread.
	enum : Type
	{
		kPhysicsChunkMass			= 'mass',
		kPhysicsChunkMaterial		= 'matt',
		kPhysicsChunkImpactSound	= 'impc',
		kPhysicsChunkScrapeSound	= 'scra',
		kPhysicsChunkFreedom		= 'mdof'
	};

	// Identifiers of the editable settings, apart from the chunk tags above. SettingTitle also
	// uses them to find the title in the string table.
	enum : Type
	{
		kPhysicsSettingMass			= 'MASS',
		kPhysicsSettingMaterial		= 'MATT',
		kPhysicsSettingImpactSound	= 'IMPC',
		kPhysicsSettingScrapeSound	= 'SCRA',
		kPhysicsSettingFreedom		= 'MDOF'
	};

	// The menu items of the material setting, in their order.
	const Type kMaterialItem[4] = {0, kPhysicsMaterialAsphalt, kPhysicsMaterialVehicle, kPhysicsMaterialMetal};

	// EndContact posts an impact when the greatest normal speed is above this; a contact at
	// exactly 1.0 stays silent.
	constexpr float kImpactSpeed = 1.0F;
	// Volume per unit of impact speed: 2.0 plays at 0.5, and 4.0 or more at the full 1.0.
	constexpr float kImpactVolumeScale = 0.25F;
	constexpr float kImpactSoundRange = 32.0F;

	const char kMissingText[] = "<missing>";

	// A setting title of the game's table; the table lives as long as the application.
	const char *SettingTitle(Type type, Type setting)
	{
		const char *text = (TheGameApplication) ? TheGameApplication->GetStringTable().GetString(StringID('CTRL', type, setting)) : nullptr;
		// The placeholder counts as no title. Callers get an empty string in place of null, so
		// they can pass the result on without a test.
		return (((text) && (!Text::CompareText(text, kMissingText))) ? text : "");
	}

	// A text of "game/Materials", held open by the physics manager.
	const char *MaterialTitle(const StringID& identifier)
	{
		const char *text = (ThePhysicsMgr) ? ThePhysicsMgr->GetMaterialString(identifier) : nullptr;
		return ((text) ? text : "");
	}

	// Finds the menu position of a material code. The search starts at 1 because item 0 is the
	// entry for no material, which is also the answer for a code that is not in the table.
	int32 MaterialSelection(Type code)
	{
		for (int32 a = 1; a < 4; a++)
		{
			if (kMaterialItem[a] == code)
			{
				return (a);
			}
		}

		return (0);
	}
}

RigidBodyController::RigidBodyController(Type type) : Controller(type)
{
	SetBaseControllerType(kControllerRigidBodyBase);
	lastHitPosition.Set(0.0F, 0.0F, 0.0F);
	contactPosition.Set(0.0F, 0.0F, 0.0F);
}

RigidBodyController::RigidBodyController(const RigidBodyController& controller) : Controller(controller)
{
	SetBaseControllerType(kControllerRigidBodyBase);
	newtonBody = controller.newtonBody;
	newtonWorld = controller.newtonWorld;
	bodyMass = controller.bodyMass;
	impactSoundName = controller.impactSoundName;
	scrapeSoundName = controller.scrapeSoundName;
	// The replica has had no contacts of its own, so these positions start at zero and are not
	// copied.
	lastHitPosition.Set(0.0F, 0.0F, 0.0F);
	contactPosition.Set(0.0F, 0.0F, 0.0F);
}

RigidBodyController::~RigidBodyController()
{
	// A result still waiting for this controller must not reach it once it is destroyed. The
	// manager may already be gone at this point, hence the test.
	if (ThePhysicsMgr)
	{
		ThePhysicsMgr->CancelResults(this);
	}

	// A body that outlives its node must no longer lead the callbacks here.
	if ((newtonBody) && (ThePhysicsMgr) && (ThePhysicsMgr->GetNewtonWorld() == newtonWorld))
	{
		// The world comparison above keeps this call away from a body whose world is no longer the
		// manager's current one.
		NewtonBodySetUserData(newtonBody, nullptr);
	}
}

ControllerMessage *RigidBodyController::ConstructMessage(uint32 type) const
{
	// Types below the shader parameter message become plain messages with a type and an index. A
	// derived class whose messages carry more data has to construct them itself.
	if (type >= kControllerMessageShaderParameter)
	{
		return (Controller::ConstructMessage(type));
	}

	return (new ControllerMessage(type, GetControllerIndex()));
}

void RigidBodyController::Preprocess(void)
{
	Controller::Preprocess();

	Node *node = GetTargetNode();
	// The source is made once: a second preprocess finds impactSource set and adds no other. An
	// empty sound name or a node with a manipulator gets none.
	if ((node) && (!node->GetManipulator()) && (impactSoundName[0] != 0) && (!impactSource))
	{
		impactSource = new OmniSource(impactSoundName, kImpactSoundRange, true);
		SourceObject *object = impactSource->GetObject();
		if (object)
		{
			object->SetSourceFlags(object->GetSourceFlags() & ~(kSourceDoppler | kSourceDistance));
			object->SetSoundGroup('efct');
		}

		// The source is rebuilt from impactSoundName at preprocessing, so a copy saved with the
		// node would be a second one.
		impactSource->SetNodeFlags(impactSource->GetNodeFlags() | Node::kNodeNonpersistent);
		// It stays silent until ApplyResult plays it for an impact.
		impactSource->Stop();
		node->AppendSubnode(impactSource);
		impactSource->Preprocess();
	}

	contactKind = kContactNone;
}

void RigidBodyController::PostTransform(const float *matrix)
{
	// The lock guards pendingResult and the queue together. QueueResult is called while it is
	// held, so it must not lock the same mutex again. The manager must exist here, as it is used
	// without a test.
	std::lock_guard<std::mutex> lock(ThePhysicsMgr->GetResultMutex());
	float *target = &pendingResult.bodyTransform(0,0);
	for (int32 a = 0; a < 16; a++)
	{
		target[a] = matrix[a];
	}

	// The flag is added, not assigned, so an impact already posted survives. A second transform
	// before the result is taken replaces the first.
	pendingResult.resultFlags |= RigidBodyResult::kTransform;
	ThePhysicsMgr->QueueResult(this);
}

void RigidBodyController::PostImpact(float speed)
{
	std::lock_guard<std::mutex> lock(ThePhysicsMgr->GetResultMutex());
	// The latest speed replaces an earlier one that has not been taken yet: 2.0 posted after 6.0
	// leaves 2.0.
	pendingResult.impactSpeed = speed;
	pendingResult.resultFlags |= RigidBodyResult::kImpact;
	ThePhysicsMgr->QueueResult(this);
}

void RigidBodyController::ApplyResult(const RigidBodyResult&)
{
}

// The body is gone with its world; nothing of it may be used after this.
void RigidBodyController::DestroyBody(const NewtonBody *body)
{
	// Other bodies are ignored. With both pointers cleared, the destructor makes no more Newton
	// calls for this body.
	if (body == newtonBody)
	{
		newtonBody = nullptr;
		newtonWorld = nullptr;
	}
}

void RigidBodyController::SetTransform(const NewtonBody *, const float *)
{
}

void RigidBodyController::ApplyForceAndTorque(const NewtonBody *)
{
}

int32 RigidBodyController::BeginContact(const NewtonMaterial *, const NewtonBody *body0, const NewtonBody *body1)
{
	contactBody[0] = body0;
	contactBody[1] = body1;
	contactCollisionID[0] = 0;
	contactCollisionID[1] = 0;
	// Without this the speeds of the previous pair would carry over and could make a light touch
	// count as a hard one.
	maxNormalSpeed = 0.0F;
	maxTangentSpeed = 0.0F;
	return (1);
}

int32 RigidBodyController::ProcessContact(const NewtonMaterial *material, const NewtonContact *contact)
{
	float position[3];
	float normal[3];

	// Speeds are compared with a maximum that starts at zero, so a negative normal speed is never
	// recorded.
	float normalSpeed = NewtonMaterialGetContactNormalSpeed(material, contact);
	if (normalSpeed > maxNormalSpeed)
	{
		maxNormalSpeed = normalSpeed;
		NewtonMaterialGetContactPositionAndNormal(material, position, normal);
		contactPosition.Set(position[0], position[1], position[2]);
	}

	// Takes the larger of the two tangent directions, not their combined length: 3 and -4 give 4,
	// not 5.
	float tangentSpeed = fmaxf(fabsf(NewtonMaterialGetContactTangentSpeed(material, contact, 0)), fabsf(NewtonMaterialGetContactTangentSpeed(material, contact, 1)));
	if (tangentSpeed > maxTangentSpeed)
	{
		// The position is shared with the normal test above, and the last maximum to grow sets it.
		// With normal 3.0 and tangent 0.5 at one point, then 2.0 and 0.8 at the next, the maxima
		// are 3.0 and 0.8 and the position is the second point's.
		maxTangentSpeed = tangentSpeed;
		NewtonMaterialGetContactPositionAndNormal(material, position, normal);
		contactPosition.Set(position[0], position[1], position[2]);
	}

	return (1);
}

void RigidBodyController::EndContact(const NewtonMaterial *)
{
}

void RigidBodyController::ResetCollisionCount(void)
{
	lastHitBody = nullptr;
	collisionCount = 0;
}

PhysicsObjectController::PhysicsObjectController() : RigidBodyController(kControllerPhysicsObject)
{
	initialTransform.SetIdentity();
}

PhysicsObjectController::PhysicsObjectController(const PhysicsObjectController& controller) : RigidBodyController(controller)
{
	materialCode = controller.materialCode;
	initialTransform = controller.initialTransform;
}

Controller *PhysicsObjectController::Replicate(void) const
{
	return (new PhysicsObjectController(*this));
}

bool PhysicsObjectController::ValidNode(const Node *node)
{
	return (node->GetNodeType() == kNodeGeometry);
}

void PhysicsObjectController::Preprocess(void)
{
	RigidBodyController::Preprocess();
	if (GetTargetNode())
	{
		// Kept in world space, since Reset hands it straight to the Newton body, whose matrix is
		// in world space too.
		initialTransform = GetTargetNode()->GetWorldTransform();
	}
}

void PhysicsObjectController::SetTransform(const NewtonBody *, const float *matrix)
{
	// Called from the simulation, so the matrix is only posted; the node stays where it is until
	// ApplyResult.
	PostTransform(matrix);
}

// The node takes the body's place in its super node's space, rotation included, so that an object under a
// turned parent is drawn where the body is.
void PhysicsObjectController::ApplyResult(const RigidBodyResult& result)
{
	Node *node = GetTargetNode();
	// The two flags are tested separately because one result can carry both a transform and an
	// impact.
	if ((result.resultFlags & RigidBodyResult::kTransform) && (node))
	{
		const Node *super = node->GetSuperNode();
		// With an unrotated super node at x = 10 and the body at x = 12, the node gets x = 2. A
		// node without a super node takes the world transform as it is.
		node->SetNodeTransform((super) ? super->GetInverseWorldTransform() * result.bodyTransform : result.bodyTransform);
		node->Invalidate();
	}

	// An impact that arrives while the sound is still playing is dropped, volume included, so
	// quick knocks do not restart it.
	if ((result.resultFlags & RigidBodyResult::kImpact) && (impactSource) && ((impactSource->GetSourceState() & kSourceStatePlaying) == 0))
	{
		impactSource->Play();
		// Harder knocks are louder up to the sound's own level; beyond it the mix would clip.
		impactSource->SetSourceVolume(fminf(result.impactSpeed * kImpactVolumeScale, 1.0F));
	}
}

void PhysicsObjectController::ApplyForceAndTorque(const NewtonBody *body)
{
	float mass, ixx, iyy, izz;
	NewtonBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
	// The weight, along negative z: a mass of 2 gives -19.62. The inertia values come with the
	// same call and are not needed.
	float force[3] = {0.0F, 0.0F, -9.81F * mass};
	NewtonBodySetForce(body, force);
}

void PhysicsObjectController::EndContact(const NewtonMaterial *)
{
	// Nothing is queued without a source, as the impact would have nothing to play.
	if ((impactSource) && (maxNormalSpeed > kImpactSpeed))
	{
		PostImpact(maxNormalSpeed);
	}
}

void PhysicsObjectController::Reset(void)
{
	if (ThePhysicsMgr)
	{
		// A transform the last step found would undo the reset.
		ThePhysicsMgr->CancelResults(this);
	}

	if (newtonBody)
	{
		const float zero[3] = {0.0F, 0.0F, 0.0F};
		NewtonBodySetMatrix(newtonBody, &initialTransform(0,0));
		NewtonBodySetForce(newtonBody, zero);
		NewtonBodySetVelocity(newtonBody, zero);

		// An object still turning would leave its start turning: the spin goes too.
		NewtonBodySetOmega(newtonBody, zero);
		// The matrix is stored column by column, so the three floats from (0,3) are the position.
		const float *origin = &initialTransform(0,3);
		NewtonAddBodyImpulse(newtonBody, zero, origin);
	}

	Node *node = GetTargetNode();
	if (node)
	{
		const Node *super = node->GetSuperNode();
		// The node is put back here too, by the same conversion as in ApplyResult, without waiting
		// for a simulation step.
		node->SetNodeTransform((super) ? super->GetInverseWorldTransform() * initialTransform : initialTransform);
		node->Invalidate();
	}
}

void PhysicsObjectController::AddImpulse(const Vector3D& direction, const Point3D& point, float scale)
{
	if (newtonBody)
	{
		// Newton takes a wanted change of velocity at the point, not a momentum. A unit direction
		// with scale 3 therefore asks for a change of 3 whatever the mass.
		Vector3D velocity = direction * scale;
		NewtonAddBodyImpulse(newtonBody, &velocity.x, &point.x);
	}
}

void PhysicsObjectController::Pack(Packer& data, uint32 packFlags) const
{
	// The base data comes first and Unpack reads it first; the two must keep the same order. The
	// initial transform is not saved, since Preprocess takes it from the node.
	Controller::Pack(data, packFlags);
	data << ChunkHeader{kPhysicsChunkMass, 4} << bodyMass;
	// The cast fixes the value at the 4 bytes that the header announces.
	data << ChunkHeader{kPhysicsChunkMaterial, 4} << uint32(materialCode);
	data << ChunkHeader{kPhysicsChunkImpactSound, Packer::GetStringSize(impactSoundName)};
	data.WriteString(impactSoundName);
	data << ChunkHeader{kPhysicsChunkScrapeSound, Packer::GetStringSize(scrapeSoundName)};
	data.WriteString(scrapeSoundName);
	// Ends the chunk list; without it the reader would run on into the data that follows.
	data << TerminatorChunk;
}

void PhysicsObjectController::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Controller::Unpack(data, unpackFlags);
	UnpackChunkList(this, &PhysicsObjectController::UnpackChunk, data, unpackFlags);
}

bool PhysicsObjectController::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kPhysicsChunkMass:
			data >> bodyMass;
			return (true);

		case kPhysicsChunkMaterial:
		{
			uint32 code = 0;
			data >> code;
			materialCode = code;
			return (true);
		}

		case kPhysicsChunkImpactSound:
		case kPhysicsChunkScrapeSound:
		{
			// One more than the longest name, for the terminating zero.
			char name[kMaxSoundNameLength + 1];
			data.ReadString(name, kMaxSoundNameLength);
			// A failed read leaves the earlier name in place. The chunk still counts as
			// recognised, and the error stays in the unpacker's result.
			if (data.GetResult() == kEngineOkay)
			{
				((chunk->chunkType == kPhysicsChunkImpactSound) ? impactSoundName : scrapeSoundName) = name;
			}

			return (true);
		}
	}

	return (false);
}

int32 PhysicsObjectController::GetSettingCount(void) const
{
	// Must match the cases of GetSetting, which run from 0 to 3.
	return (4);
}

Setting *PhysicsObjectController::GetSetting(int32 index) const
{
	switch (index)
	{
		case 0:
		{
			String<TextSetting::kMaxFloatTextLength> text(bodyMass);
			return (new TextSetting(kPhysicsSettingMass, text, SettingTitle(kControllerPhysicsObject, kPhysicsSettingMass), 7, &EditableTextElement::FloatNumberKeyFilter));
		}

		case 1:
		{
			// The item count must match kMaterialItem, since the selection is an index into that
			// table both here and in SetSetting.
			MenuSetting *menu = new MenuSetting(kPhysicsSettingMaterial, MaterialSelection(materialCode), MaterialTitle(StringID('TYPE')), 4);
			menu->SetItemTitle(0, "None");
			for (int32 a = 1; a < 4; a++)
			{
				menu->SetItemTitle(a, MaterialTitle(StringID('TYPE', kMaterialItem[a])));
			}

			return (menu);
		}

		case 2:
		{
			const char *title = SettingTitle(kControllerPhysicsObject, kPhysicsSettingImpactSound);
			return (new ResourceSetting(kPhysicsSettingImpactSound, impactSoundName, title, title, &SoundResource::descriptor));
		}

		case 3:
		{
			const char *title = SettingTitle(kControllerPhysicsObject, kPhysicsSettingScrapeSound);
			return (new ResourceSetting(kPhysicsSettingScrapeSound, scrapeSoundName, title, title, &SoundResource::descriptor));
		}
	}

	return (nullptr);
}

void PhysicsObjectController::SetSetting(const Setting *setting)
{
	// Identifier and setting type are both checked before a cast, because a static_cast to the
	// wrong setting class would read memory that is not there.
	Type identifier = setting->GetSettingIdentifier();
	if ((identifier == kPhysicsSettingMass) && (setting->GetSettingType() == 'TEXT'))
	{
		bodyMass = Text::StringToFloat(static_cast<const TextSetting *>(setting)->GetText());
	}
	else if ((identifier == kPhysicsSettingMaterial) && (setting->GetSettingType() == 'MENU'))
	{
		int32 selection = static_cast<const MenuSetting *>(setting)->GetMenuSelection();
		// A selection outside the table, such as a negative one, becomes 0, the code for no
		// material.
		materialCode = ((selection >= 0) && (selection < 4)) ? kMaterialItem[selection] : 0;
	}
	else if ((identifier == kPhysicsSettingImpactSound) && (setting->GetSettingType() == 'RSRC'))
	{
		// Only the name changes. A source that already exists keeps its sound, since Preprocess
		// reads the name when it makes one.
		impactSoundName = static_cast<const ResourceSetting *>(setting)->GetResourceName();
	}
	else if ((identifier == kPhysicsSettingScrapeSound) && (setting->GetSettingType() == 'RSRC'))
	{
		scrapeSoundName = static_cast<const ResourceSetting *>(setting)->GetResourceName();
	}
}

PhysicsJointController::PhysicsJointController() : Controller(kControllerPhysicsJoint)
{
}

PhysicsJointController::PhysicsJointController(const PhysicsJointController& controller) : Controller(controller)
{
	degreesOfFreedom = controller.degreesOfFreedom;
}

Controller *PhysicsJointController::Replicate(void) const
{
	return (new PhysicsJointController(*this));
}

bool PhysicsJointController::ValidNode(const Node *node)
{
	return (node->GetNodeType() == kNodeMarker);
}

// The joint's two bodies would be the first two connected nodes; no joint is built from them.
void PhysicsJointController::Preprocess(void)
{
	Controller::Preprocess();
}

void PhysicsJointController::Pack(Packer& data, uint32 packFlags) const
{
	Controller::Pack(data, packFlags);
	// The header's 4 has to stay the size of degreesOfFreedom, which is written and read back
	// without a cast.
	data << ChunkHeader{kPhysicsChunkFreedom, 4} << degreesOfFreedom;
	data << TerminatorChunk;
}

void PhysicsJointController::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Controller::Unpack(data, unpackFlags);
	UnpackChunkList(this, &PhysicsJointController::UnpackChunk, data, unpackFlags);
}

bool PhysicsJointController::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kPhysicsChunkFreedom)
	{
		// False reports a chunk that was not taken here, so nothing has been read from the data.
		return (false);
	}

	data >> degreesOfFreedom;
	return (true);
}

int32 PhysicsJointController::GetSettingCount(void) const
{
	return (1);
}

Setting *PhysicsJointController::GetSetting(int32 index) const
{
	if (index != 0)
	{
		return (nullptr);
	}

	String<TextSetting::kMaxFloatTextLength> text(degreesOfFreedom);
	return (new TextSetting(kPhysicsSettingFreedom, text, SettingTitle(kControllerPhysicsJoint, kPhysicsSettingFreedom), 1, &NumberKeyFilter));
}

void PhysicsJointController::SetSetting(const Setting *setting)
{
	if ((setting->GetSettingIdentifier() == kPhysicsSettingFreedom) && (setting->GetSettingType() == 'TEXT'))
	{
		degreesOfFreedom = Text::StringToInteger(static_cast<const TextSetting *>(setting)->GetText());
	}
}
