/*
 * These script methods connect a level's scripts to the running game: they show a subtitle, report
 * a bus stop, and move story, signal, clock, weather, activator and mode values between the script
 * and the application's objects. Values travel by name through the SetScriptValue helpers, so a
 * script receives just the ones it declares. Each Execute does its work in one call and ends in
 * CallCompletionProc, even when a manager, node or value is absent, so the script goes on. The
 * script's values then keep what they held before.
 */
#include "application/GameMethods.h"
#include "application/GameApplication.h"
#include "application/GameLinks.h"
#include "application/GameTime.h"
#include "application/WeatherMgr.h"

#include "controllers/Controller.h"
#include "controllers/ScriptController.h"
#include "devices/MessageMgr.h"
#include "story/SubtitleInterface.h"
#include "world/Trigger.h"

using namespace Kz;

namespace
{
	// What the scripts read and write the signal values as; yellow and green are read under other names than
	// they are written.
	const char *const kSignalReadNames[GameApplication::kSignalValueCount] =
	{
		"SignalState", "rot1", "rot2", "gelb1", "gelb2", "gruen1", "gruen2", "walk1", "walk2"
	};

	// Both tables are indexed by the same signal number, so an entry must keep its place in both.
	// Index 3 reaches a script as gelb1 but is taken back from yellow1, so a script that reads and
	// then writes signals has to copy one to the other itself.
	const char *const kSignalWriteNames[GameApplication::kSignalValueCount] =
	{
		"SignalState", "rot1", "rot2", "yellow1", "yellow2", "green1", "green2", "walk1", "walk2"
	};

	// A value the script lacks is skipped.
	void SetScriptValue(ScriptState *state, const char *name, int32 number)
	{
		Value *value = state->GetValue(name);
		if ((value) && (value->SetValue(number)))
		{
			// The notice follows SetValue, so the new number is already in place, and it is left
			// out if SetValue returns false.
			state->ValueChanged(value);
		}
	}

	void SetScriptValue(ScriptState *state, const char *name, const char *text)
	{
		Value *value = state->GetValue(name);
		if ((value) && (value->SetValue(text)))
		{
			state->ValueChanged(value);
		}
	}

	// A null node or one without a controller gives 0, which equals none of the four-character
	// codes compared below, so callers need no null check of their own.
	Type GetControllerType(const Node *node)
	{
		const Controller *controller = (node) ? node->GetController() : nullptr;
		return ((controller) ? controller->GetControllerType() : 0);
	}

	bool StoryRuns(void)
	{
		// The tests run left to right: the manager must exist before its local player is asked
		// for.
		return ((TheMessageMgr) && (TheMessageMgr->GetLocalPlayer()) && (TheGameApplication->GetChapterLink()->ChapterRunning()));
	}
}

MessageMethod::MessageMethod() : Method(kMethodMessage)
{
}

MessageMethod::MessageMethod(const char *text) : Method(kMethodMessage), messageText(text)
{
}

Method *MessageMethod::Replicate(void) const
{
	return (new MessageMethod(*this));
}

void MessageMethod::Execute(ScriptState *)
{
	if (TheSubtitleInterface)
	{
		TheSubtitleInterface->AddText(messageText);
	}

	CallCompletionProc();
}

void MessageMethod::Pack(Packer& data, uint32 packFlags) const
{
	Method::Pack(data, packFlags);
	data.WriteString(messageText);
}

void MessageMethod::Unpack(Unpacker& data, uint32 unpackFlags)
{
	// Reads in the order Pack writes, base data first and then the text. A change to one needs the
	// same change in the other, or stored methods are misread.
	Method::Unpack(data, unpackFlags);
	ReadCutString(data, &messageText);
}

int32 MessageMethod::GetSettingCount(void) const
{
	return (1);
}

Setting *MessageMethod::GetSetting(int32 index) const
{
	if (index != 0)
	{
		return (nullptr);
	}

	const char *title = TheGameApplication->GetStringTable().GetString(StringID('MTHD', kMethodMessage, 'TEXT'));
	// SetSetting looks the text up under this same 'TEXT' code, so the two must stay equal.
	return (new TextSetting('TEXT', messageText, title, kMaxMessageLength));
}

void MessageMethod::SetSetting(const Setting *setting)
{
	const char *text = ScriptSetting::GetText(setting, 'TEXT');
	if (text)
	{
		messageText = text;
	}
}

BusStopMethod::BusStopMethod() : Method(kMethodBusStop)
{
}

Method *BusStopMethod::Replicate(void) const
{
	return (new BusStopMethod(*this));
}

void BusStopMethod::Execute(ScriptState *state)
{
	// Only the player's bus serves stops; the service car and the walking player pass them by.
	Node *trigger = state->GetTriggerNode();
	Player *player = (TheMessageMgr) ? TheMessageMgr->GetLocalPlayer() : nullptr;
	GamePlayerLink *link = TheGameApplication->GetPlayerLink();
	// Bit 2 of the stop flags blocks the stop: flags 3 skip it, flags 1 let it through. Without a
	// local player the flags aren't consulted and the stop is still handled.
	if ((trigger) && (GetControllerType(state->GetInitiatorNode()) == 'pbus') && ((!player) || ((link->GetStopFlags(player) & 2) == 0)))
	{
		Node *infoNode = nullptr;
		int32 index = link->FindBusStop(trigger, &infoNode);
		// Index 0 is a valid stop; a negative index means there is nothing to send.
		if (index >= 0)
		{
			// 29 is kGameMessageBusArrived.
			link->SendBusStop(29, index);
			if (infoNode)
			{
				infoNode->Disable();
			}
		}
	}

	CallCompletionProc();
}

GetStoryStateMethod::GetStoryStateMethod() : Method(kMethodGetStoryState)
{
}

Method *GetStoryStateMethod::Replicate(void) const
{
	return (new GetStoryStateMethod(*this));
}

void GetStoryStateMethod::Execute(ScriptState *state)
{
	if ((StoryRuns()) && (GetControllerType(state->GetInitiatorNode()) != 0))
	{
		const StoryChapterLink *chapter = TheGameApplication->GetChapterLink();
		SetScriptValue(state, "SceneIndex", chapter->GetSceneIndex());
		SetScriptValue(state, "StoryState", chapter->GetStoryState());
	}

	CallCompletionProc();
}

SetStoryStateMethod::SetStoryStateMethod() : Method(kMethodSetStoryState)
{
}

Method *SetStoryStateMethod::Replicate(void) const
{
	return (new SetStoryStateMethod(*this));
}

void SetStoryStateMethod::Execute(ScriptState *state)
{
	// Only a story trigger carries a story number.
	const Node *node = state->GetTriggerNode();
	// The checks go from general to specific, because each static_cast below is valid only after
	// the type test before it.
	if ((StoryRuns()) && (node) && (node->GetNodeType() == kNodeTrigger))
	{
		const Trigger *trigger = static_cast<const Trigger *>(node);
		if (trigger->GetTriggerType() == kTriggerStory)
		{
			const StoryTriggerObject *object = static_cast<const StoryTriggerObject *>(trigger->GetObject());
			if (object)
			{
				TheGameApplication->GetChapterLink()->SetStoryState(object->GetStoryNumber());
			}
		}
	}

	CallCompletionProc();
}

GetSignalStateMethod::GetSignalStateMethod() : Method(kMethodGetSignalState)
{
}

Method *GetSignalStateMethod::Replicate(void) const
{
	return (new GetSignalStateMethod(*this));
}

void GetSignalStateMethod::Execute(ScriptState *state)
{
	for (int32 a = 0; a < GameApplication::kSignalValueCount; a++)
	{
		SetScriptValue(state, kSignalReadNames[a], TheGameApplication->GetSignalValue(a));
	}

	CallCompletionProc();
}

SetSignalStateMethod::SetSignalStateMethod() : Method(kMethodSetSignalState)
{
}

Method *SetSignalStateMethod::Replicate(void) const
{
	return (new SetSignalStateMethod(*this));
}

void SetSignalStateMethod::Execute(ScriptState *state)
{
	for (int32 a = 0; a < GameApplication::kSignalValueCount; a++)
	{
		// Any kind of value counts as its integer: text is read as a number, a float is cut toward zero.
		const Value *value = state->GetValue(kSignalWriteNames[a]);
		IntegerValue number;
		// A missing or unconvertible value leaves its signal unchanged, so a script declaring only
		// SignalState sets signal 0 and none of the other eight.
		if ((value) && (Value::AssignValue(&number, value)))
		{
			TheGameApplication->SetSignalValue(a, number.GetValue());
		}
	}

	CallCompletionProc();
}

GetTimeMethod::GetTimeMethod() : Method(kMethodGetTime)
{
}

Method *GetTimeMethod::Replicate(void) const
{
	return (new GetTimeMethod(*this));
}

void GetTimeMethod::Execute(ScriptState *state)
{
	bool systemClock = ((TheGameApplication->GetSettingsFlags() & GameApplication::kSettingSystemClock) != 0);
	// The timer is needed only when the system clock setting is off; with it on, a null timer does
	// no harm.
	if ((systemClock) || (TheGameTimer))
	{
		// The time is taken once so that the three values belong to the same moment. Separate
		// readings around 9:59:59 could yield hour 9 with minute 0.
		GameTime time = (systemClock) ? GameTimer::GetSystemTime() : TheGameTimer->GetCurrentTime();
		SetScriptValue(state, "Hours", time.GetHour());
		SetScriptValue(state, "Minutes", time.GetMinute());
		SetScriptValue(state, "Seconds", time.GetSecond());
	}

	CallCompletionProc();
}

GetWeatherMethod::GetWeatherMethod() : Method(kMethodGetWeather)
{
}

Method *GetWeatherMethod::Replicate(void) const
{
	return (new GetWeatherMethod(*this));
}

void GetWeatherMethod::Execute(ScriptState *state)
{
	static const char *const kWeatherNames[3] = {"Normal", "Rain", "Fog"};

	// A missing manager becomes -1, which fails the range test below just as a mode of 3 would.
	// Mode 1 gives "Rain".
	int32 mode = (TheWeatherMgr) ? TheWeatherMgr->GetWeatherMode() : -1;
	if ((mode >= 0) && (mode < 3))
	{
		SetScriptValue(state, "Weather", kWeatherNames[mode]);
	}

	CallCompletionProc();
}

GetActivatorMethod::GetActivatorMethod() : Method(kMethodGetActivator)
{
}

Method *GetActivatorMethod::Replicate(void) const
{
	return (new GetActivatorMethod(*this));
}

void GetActivatorMethod::Execute(ScriptState *state)
{
	// There is no default case: for another controller, or none, Activator keeps its earlier text,
	// which may come from a previous run.
	switch (GetControllerType(state->GetInitiatorNode()))
	{
		case 'driv':

			SetScriptValue(state, "Activator", "Player");
			break;

		case 'pbus':

			SetScriptValue(state, "Activator", "Bus");
			break;

		case 'psca':

			SetScriptValue(state, "Activator", "ServiceCar");
			break;
	}

	CallCompletionProc();
}

GetGameModeMethod::GetGameModeMethod() : Method(kMethodGetGameMode)
{
}

Method *GetGameModeMethod::Replicate(void) const
{
	return (new GetGameModeMethod(*this));
}

void GetGameModeMethod::Execute(ScriptState *state)
{
	int32 mode = TheGameApplication->GetPlayerLink()->GetGameMode();
	// Any mode other than 1 or 2 is reported as FreeTour.
	SetScriptValue(state, "GameMode", (mode == 1) ? "Mission" : ((mode == 2) ? "Story" : "FreeTour"));
	CallCompletionProc();
}
