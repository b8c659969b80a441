#pragma once

#include "controllers/Method.h"

namespace Kz
{
	// The game's script methods.
	enum : Type
	{
		kMethodMessage				= 'mess',
		kMethodBusStop				= 'bstp',
		kMethodGetStoryState		= 'gets',
		kMethodSetStoryState		= 'sets',
		kMethodGetSignalState		= 'gsgs',
		kMethodSetSignalState		= 'ssgs',
		kMethodGetTime				= 'gtim',
		kMethodGetWeather			= 'weat',
		kMethodGetActivator			= 'gact',
		kMethodGetGameMode			= 'gmod'
	};

	// Adds its text to the subtitle panel.
	class MessageMethod final : public Method
	{
		public:

			static constexpr int32 kMaxMessageLength = 127;

		private:

			String<kMaxMessageLength>	messageText;

			MessageMethod(const MessageMethod& method) = default;

		public:

			MessageMethod();
			explicit MessageMethod(const char *text);

			const char *GetMessageText(void) const
			{
				return (messageText);
			}

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;

			// The text follows the method's chunks as packed text, outside any chunk.
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// The player's bus reached the stop whose trigger started the script.
	class BusStopMethod final : public Method
	{
		public:

			BusStopMethod();

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;
	};

	// "SceneIndex" and "StoryState" of the running chapter.
	class GetStoryStateMethod final : public Method
	{
		public:

			GetStoryStateMethod();

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;
	};

	// The running chapter's story state becomes the number of the story trigger that started the script.
	class SetStoryStateMethod final : public Method
	{
		public:

			SetStoryStateMethod();

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;
	};

	// The application's signal values into "SignalState", "rot1", "rot2", "gelb1", "gelb2", "gruen1", "gruen2",
	// "walk1", "walk2".
	class GetSignalStateMethod final : public Method
	{
		public:

			GetSignalStateMethod();

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;
	};

	// The signal values from "SignalState", "rot1", "rot2", "yellow1", "yellow2", "green1", "green2", "walk1",
	// "walk2"; a value the script lacks leaves its entry.
	class SetSignalStateMethod final : public Method
	{
		public:

			SetSignalStateMethod();

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;
	};

	// "Hours", "Minutes" and "Seconds" of the game clock, or of the computer's clock when the game follows it.
	class GetTimeMethod final : public Method
	{
		public:

			GetTimeMethod();

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;
	};

	// "Weather": "Normal", "Rain" or "Fog".
	class GetWeatherMethod final : public Method
	{
		public:

			GetWeatherMethod();

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;
	};

	// "Activator": "Player", "Bus" or "ServiceCar", by the controller of the node that started the script.
	class GetActivatorMethod final : public Method
	{
		public:

			GetActivatorMethod();

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;
	};

	// "GameMode": "FreeTour", "Mission" or "Story".
	class GetGameModeMethod final : public Method
	{
		public:

			GetGameModeMethod();

			Method *Replicate(void) const override;
			void Execute(ScriptState *state) override;
	};
}
