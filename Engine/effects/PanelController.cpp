/*
 * Runs the panel shown by a PanelEffect node: it owns the items and the cursor, animates them for
 * a limited time, turns interaction events into item events, and stores and edits the panel's
 * settings. Preprocess scales the effect and hands each item the effect's root element. Move then
 * works on the items only while the effect's animation counter is below animationHold, and
 * ExtendAnimationTime pushes that counter down to buy more time. An item that is activated
 * receives the later track and deactivate events until it is released. Without a panel effect as
 * target node, animation and interaction do nothing.
 */
#include "effects/PanelController.h"
#include "core/StringTable.h"
#include "effects/PanelEffect.h"
#include "controllers/ScriptObject.h"
#include "core/ResourceTypes.h"
#include "core/Engine.h"
#include "core/TimeMgr.h"
#include "graphics/Texture.h"
#include "interface/InterfaceMgr.h"
#include "world/Node.h"

using namespace Kz;

PanelController::PanelController() :
		ScriptController(kControllerPanel),
		itemWidth(256.0F),
		itemHeight(256.0F),
		animationHold(1),
		panelFlags(0),
		panelCursor(nullptr),
		engagedItem(nullptr),
		keyboardInterceptor(nullptr)
{
	cursorName[0] = 0;
}

// Items are replicated, so each controller owns its own. The engagement state starts empty,
// because the source's engagedItem points into the source's list.
PanelController::PanelController(const PanelController& controller) :
		ScriptController(controller),
		itemWidth(controller.itemWidth),
		itemHeight(controller.itemHeight),
		animationHold(controller.animationHold),
		panelFlags(0),
		panelCursor(nullptr),
		engagedItem(nullptr),
		keyboardInterceptor(nullptr)
{
	// Must come first: SetCursorTexture returns early when the source has no cursor name and would
	// leave this array uninitialized.
	cursorName[0] = 0;
	SetCursorTexture(controller.cursorName);

	for (const PanelItem *item = controller.itemList.First(); item; item = item->Next())
	{
		AddPanelItem(item->Replicate());
	}
}

PanelController::~PanelController()
{
	// The effect may still hold this controller's cursor, so it has to let go before the delete at
	// the end.
	PanelEffect *effect = GetPanelEffect();
	if ((effect) && (effect->GetPanelCursor() == panelCursor))
	{
		effect->SetPanelCursor(nullptr);
	}

	SetKeyboardEventInterceptor(nullptr);

	// The items' elements hang in the effect's tree; they leave it before they die.
	while (PanelItem *item = itemList.First())
	{
		item->Detach();
		delete item;
	}

	delete panelCursor;
}

PanelEffect *PanelController::GetPanelEffect(void) const
{
	Node *node = GetTargetNode();
	return ((ValidNode(node)) ? static_cast<PanelEffect *>(node) : nullptr);
}

// A null or empty name changes nothing, so the current cursor stays. Otherwise the name is copied
// and the cursor rebuilt from it.
void PanelController::SetCursorTexture(const char *name)
{
	if ((!name) || (name[0] == 0))
	{
		return;
	}

	Text::CopyText(name, cursorName, kMaxPanelItemNameLength);
	delete panelCursor;
	panelCursor = new Cursor(cursorName);
	panelCursor->SetRenderableFlags(0x3C);
}

// Takes ownership: the destructor deletes whatever is in the list. Null is ignored, so the result
// of a failed construction or lookup can be passed in.
void PanelController::AddPanelItem(PanelItem *item)
{
	if (item)
	{
		itemList.Append(item);
		item->panelController = this;
	}
}

// Keys are not checked for uniqueness; with duplicates, the item added first wins.
PanelItem *PanelController::FindPanelItem(uint32 key) const
{
	for (PanelItem *item = itemList.First(); item; item = item->Next())
	{
		if (item->GetItemKey() == key)
		{
			return (item);
		}
	}

	return (nullptr);
}

// At most one interceptor is registered at a time. The old one is detached, not deleted, so it
// stays with its owner; null just removes it.
void PanelController::SetKeyboardEventInterceptor(KeyboardEventInterceptor *interceptor)
{
	if (keyboardInterceptor)
	{
		keyboardInterceptor->Detach();
	}

	keyboardInterceptor = interceptor;
	if ((interceptor) && (TheEngine))
	{
		TheEngine->keyboardEventInterceptorList.Append(interceptor);
	}
}

// Counts up from a negative value, and the minimum means a request can lengthen the running time
// but not shorten it. A time of 250 gives -251; a counter already at -400 stays. From -251 with a
// hold of 1, steps of 16 move the items 16 times, ending at 5.
void PanelController::ExtendAnimationTime(float time)
{
	PanelEffect *effect = GetPanelEffect();
	if (effect)
	{
		int32 counter = -((int32) time + 1);
		effect->SetAnimationCounter(std::min(effect->GetAnimationCounter(), counter));
	}
}

Controller *PanelController::Replicate(void) const
{
	return (new PanelController(*this));
}

void PanelController::SendInitialStateMessages(Player *player) const
{
	ScriptController::SendInitialStateMessages(player);
}

void PanelController::Preprocess(void)
{
	ScriptController::Preprocess();

	PanelEffect *effect = GetPanelEffect();
	if (effect)
	{
		effect->SetUpdateMask(effect->GetUpdateMask() | Node::kUpdatePostTransform1);
		effect->Invalidate();

		const PanelEffectObject *object = effect->GetPanelObject();
		// Maps item units to panel units; the size test keeps the divisions from meeting zero. A
		// panel 2 wide over 256 units gets a scale of 0.0078125.
		if ((object) && (itemWidth > 0.0F) && (itemHeight > 0.0F))
		{
			effect->SetPanelScale(object->GetPanelSize().x / itemWidth, object->GetPanelSize().y / itemHeight);
		}

		// Zero means that no time has been requested, so the counter is parked at the limit and
		// Move stays idle until something lowers it.
		if (effect->GetAnimationCounter() == 0)
		{
			effect->SetAnimationCounter(animationHold);
		}

		for (PanelItem *item = itemList.First(); item; item = item->Next())
		{
			item->Preprocess(effect->GetRootElement());
		}
	}

	SetScriptFlags(kScriptReentrant);
}

void PanelController::Move(void)
{
	PanelEffect *effect = GetPanelEffect();
	if ((effect) && (effect->GetAnimationCounter() < animationHold))
	{
		effect->SetAnimationCounter(effect->GetAnimationCounter() + TheTimeMgr->GetGameDeltaTime());

		PanelItem *item = itemList.First();
		while (item)
		{
			// Fetched before the call, so the loop can go on even if the item leaves the list
			// during its own Move.
			PanelItem *next = item->Next();
			item->Move();
			item = next;
		}

		if (panelFlags & kPanelPointerOn)
		{
			if ((panelCursor) && (panelCursor->GetTexture()))
			{
				effect->SetPanelCursor(panelCursor);
			}
		}
		else
		{
			effect->SetPanelCursor(nullptr);
		}
	}

	ScriptController::Move();
}

// Searches from the end, so the item added last wins where items overlap. The bounds are strict:
// on an item 100 wide, x = 0 and x = 100 both miss. itemPoint is written only on a hit.
PanelItem *PanelController::HitTest(const Point3D& panelPoint, Point3D *itemPoint) const
{
	for (PanelItem *item = itemList.Last(); item; item = item->Previous())
	{
		if (item->GetItemFlags() & (kPanelItemDisabled | kPanelItemHidden))
		{
			continue;
		}

		Point3D p = Inverse(item->GetItemTransform()) * panelPoint;
		if ((p.x > 0.0F) && (p.x < item->GetItemWidth()) && (p.y > 0.0F) && (p.y < item->GetItemHeight()))
		{
			*itemPoint = p;
			return (item);
		}
	}

	return (nullptr);
}

void PanelController::HandleInteractionEvent(InteractionEventType type, const Point3D *point, Node *initiator)
{
	PanelEffect *effect = GetPanelEffect();
	if (!effect)
	{
		return;
	}

	// Disengaging is recognized only when it comes without a point; other events lacking one are
	// dropped.
	if (!point)
	{
		if (type == kInteractionEventDisengage)
		{
			panelFlags &= ~(kPanelPointerOn | kPanelItemEngaged);
			engagedItem = nullptr;
			if (keyboardInterceptor)
			{
				SetKeyboardEventInterceptor(nullptr);
			}
		}

		return;
	}

	const PanelEffectObject *object = effect->GetPanelObject();
	if ((!object) || (object->GetPanelSize().x <= 0.0F) || (object->GetPanelSize().y <= 0.0F))
	{
		return;
	}

	const Vector2D& size = object->GetPanelSize();
	// Rescales to item units and flips y, which then runs down from the top. On a 2 by 2 panel of
	// 256 by 256 units, (1, 0.5) becomes (128, 192).
	Point3D panelPoint(point->x / size.x * itemWidth, (1.0F - point->y / size.y) * itemHeight, 0.0F);

	// An engaged item captures the input: it keeps getting track events even when the point has
	// left its bounds, and no other item is hit-tested until it is released.
	if ((panelFlags & kPanelItemEngaged) && (engagedItem))
	{
		Point3D itemPoint = Inverse(engagedItem->GetItemTransform()) * panelPoint;
		if (type == kInteractionEventTrack)
		{
			effect->SetCursorPosition(panelPoint);
			engagedItem->HandleInteractionEvent(kInteractionEventTrack, itemPoint, nullptr);
		}
		else if (type == kInteractionEventDeactivate)
		{
			// The state is cleared before the item is told, so a handler that calls back into the
			// controller finds it already released.
			PanelItem *item = engagedItem;
			panelFlags &= ~kPanelItemEngaged;
			engagedItem = nullptr;
			item->HandleInteractionEvent(kInteractionEventDeactivate, itemPoint, nullptr);
		}

		return;
	}

	switch (type)
	{
		case kInteractionEventEngage:
			panelFlags |= kPanelPointerOn;
			effect->SetCursorPosition(panelPoint);
			break;

		case kInteractionEventTrack:
			effect->SetCursorPosition(panelPoint);
			break;

		case kInteractionEventActivate:
		{
			Point3D itemPoint;
			PanelItem *item = HitTest(panelPoint, &itemPoint);
			if (item)
			{
				panelFlags |= kPanelItemEngaged;
				engagedItem = item;
				item->HandleInteractionEvent(kInteractionEventActivate, itemPoint, initiator);
			}

			break;
		}

		default:
			break;
	}
}

void PanelController::Pack(Packer& data, uint32 packFlags) const
{
	ScriptController::Pack(data, packFlags);

	data << ChunkHeader{'ISIZ', 8} << itemWidth << itemHeight;
	data << ChunkHeader{'KILL', 4} << animationHold;
	data << ChunkHeader{'CURS', Packer::GetStringSize(cursorName)};
	data.WriteString(cursorName);

	for (const PanelItem *item = itemList.First(); item; item = item->Next())
	{
		// The size covers the type as well as the body, matching the two writes below; a mismatch
		// would misplace the chunks that follow.
		data << ChunkHeader{'ITEM', item->GetPackTypeSize() + item->GetPackSize(packFlags)};
		item->PackType(data);
		item->Pack(data, packFlags);
	}

	data << TerminatorChunk;
}

void PanelController::Unpack(Unpacker& data, uint32 unpackFlags)
{
	ScriptController::Unpack(data, unpackFlags);
	UnpackChunkList(this, &PanelController::UnpackChunk, data, unpackFlags);
}

// Returns false for an unknown chunk type or an item that cannot be constructed. Item chunks
// append, so unpacking restores the saved order that HitTest depends on.
bool PanelController::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags)
{
	switch (chunk->chunkType)
	{
		case 'ISIZ':
			data >> itemWidth >> itemHeight;
			return (true);

		case 'KILL':
			data >> animationHold;
			return (true);

		case 'CURS':
		{
			String<0> name;
			data.ReadString(name);
			if (data.GetResult() == kEngineOkay)
			{
				char text[kMaxPanelItemNameLength + 1];
				Text::CopyText(name, text, kMaxPanelItemNameLength);
				SetCursorTexture(text);
			}

			return (true);
		}

		case 'ITEM':
		{
			PanelItem *item = Registrable<PanelItem, PanelItemRegistration>::Construct(data, unpackFlags);
			if (!item)
			{
				return (false);
			}

			data.Skip(4);
			item->Unpack(data, unpackFlags);
			AddPanelItem(item);
			return (true);
		}
	}

	return (false);
}

void PanelController::GetLinkObjects(List<Object> *linkList) const
{
	ScriptController::GetLinkObjects(linkList);
	for (const PanelItem *item = itemList.First(); item; item = item->Next())
	{
		ScriptObject *object = item->GetScriptObject();
		if (object)
		{
			linkList->Append(object);
		}
	}
}

int32 PanelController::GetSettingCount(void) const
{
	// Must match the number of cases in GetSetting, whose indices run from 0 to 3.
	return (4);
}

Setting *PanelController::GetSetting(int32 index) const
{
	switch (index)
	{
		case 0:
			return (new TextSetting('KILL', (float) (animationHold - 1) * 0.001F, InterfaceMgr::GetEngineString(StringID('CTRL', 'PANL', 'KILL'))));
		case 1:
			return (new IntegerSetting('WIDE', (int32) itemWidth, InterfaceMgr::GetEngineString(StringID('CTRL', 'PANL', 'WIDE')), 16, 2048, 16));
		case 2:
			return (new IntegerSetting('HIGH', (int32) itemHeight, InterfaceMgr::GetEngineString(StringID('CTRL', 'PANL', 'HIGH')), 16, 2048, 16));
		case 3:
			return (new ResourceSetting('CURS', cursorName, InterfaceMgr::GetEngineString(StringID('CTRL', 'PANL', 'CURS')), InterfaceMgr::GetEngineString(StringID('CTRL', 'PANL', 'CPIK')), &TextureResource::descriptor));
	}

	return (nullptr);
}

void PanelController::SetSetting(const Setting *setting)
{
	switch (setting->GetSettingIdentifier())
	{
		case 'KILL':
			if (setting->GetSettingType() == 'TEXT')
			{
				// Inverse of the conversion in GetSetting: "1.5" becomes 1500 and is stored as
				// 1501, which is shown again as 1.5. Negative input is clamped to 0, so the hold
				// is at least 1 and a counter of 0 still lets Move run.
				int32 ms = (int32) (Text::StringToFloat(static_cast<const TextSetting *>(setting)->GetText()) * 1000.0F);
				animationHold = std::max(ms, 0) + 1;
			}

			break;

		case 'WIDE':
			itemWidth = (float) static_cast<const IntegerSetting *>(setting)->GetIntegerValue();
			break;

		case 'HIGH':
			itemHeight = (float) static_cast<const IntegerSetting *>(setting)->GetIntegerValue();
			break;

		case 'CURS':
			if (setting->GetSettingType() == 'RSRC')
			{
				SetCursorTexture(static_cast<const ResourceSetting *>(setting)->GetResourceName());
			}

			break;
	}
}

// The order matters: the node type has to be confirmed before the cast to Effect. GetPanelEffect
// relies on this test for its own cast.
bool PanelController::ValidNode(const Node *node)
{
	return ((node) && (node->GetNodeType() == kNodeEffect) && (static_cast<const Effect *>(node)->GetEffectType() == kEffectPanel));
}
