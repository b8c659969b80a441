#pragma once

#include "core/Application.h"
#include "core/StringTable.h"
#include "story/GameScreenLink.h"

namespace Kz
{
	class ControllerRegistration;
	class GameInterface;
	class GameWindow;
	class LocatorRegistration;
	class MethodRegistration;
	class ModelRegistration;
	class ParticleSystemRegistration;
	class PropertyRegistration;
	class Variable;
	class World;

	// The spine of the game: it owns every registration of the game's own types for the life of the module
	// and takes each of them out of the engine's maps again before the module is unloaded.
	class GameApplication : public Application
	{
		public:

			enum : int32
			{
				kMaxControllerRegistrations = 21,
				kMaxPropertyRegistrations = 10,
				kMaxMethodRegistrations = 10,
				kMaxParticleSystemRegistrations = 5,
				kMaxModelRegistrations = 8,
				kLocatorRegistrationCount = 17
			};

		private:

			StringTable						stringTable;
			StringTable						subtitleTable;

			ControllerRegistration			*controllerRegistration[kMaxControllerRegistrations];
			PropertyRegistration			*propertyRegistration[kMaxPropertyRegistrations];
			MethodRegistration				*methodRegistration[kMaxMethodRegistrations];
			ParticleSystemRegistration		*particleSystemRegistration[kMaxParticleSystemRegistrations];
			ModelRegistration				*modelRegistration[kMaxModelRegistrations];
			LocatorRegistration				*locatorRegistration[kLocatorRegistrationCount];

			int32							controllerRegistrationCount = 0;
			int32							propertyRegistrationCount = 0;
			int32							methodRegistrationCount = 0;
			int32							particleSystemRegistrationCount = 0;
			int32							modelRegistrationCount = 0;

			// 1 selects the twelve-hour clock wherever the game shows a time.
			int32							twelveHourClock = 0;

			// Its change procedure is the application's while the application lives.
			Variable						*fovVariable = nullptr;

			// The game's screens still open; what is listed here when the application goes is deleted.
			BorrowedList<GameScreenLink>	interfaceList;
			BorrowedList<GameScreenLink>	windowList;

			// Set when only the registrations were made (NewKindsOnly).
			bool							kindsOnly = false;

			void DeleteScreens(void);

			void ConstructRegistrations(void);
			void DestroyRegistrations(void);

			void AddControllerRegistration(ControllerRegistration *registration);
			void AddPropertyRegistration(PropertyRegistration *registration);
			void AddMethodRegistration(MethodRegistration *registration);
			void AddParticleSystemRegistration(ParticleSystemRegistration *registration);
			void AddModelRegistration(ModelRegistration *registration);

			// Every world the world manager loads while the application lives is a game world.
			static World *ConstructWorld(const char *name, void *cookie);
			static void HandleFovChange(Variable *variable, void *cookie);

			struct KindsOnly
			{
			};

			explicit GameApplication(KindsOnly);

		public:

			GameApplication();
			~GameApplication() override;

			// The application, or null when memory runs out.
			static GameApplication *New(void);

			// Only the registrations of the game's kinds, for the data tools, which build and read the game's
			// controllers, properties and particle systems without running the engine or the game: nothing
			// else of the application is made. Display names come from "game/Game" when it can be found.
			static GameApplication *NewKindsOnly(void);

			const StringTable& GetStringTable(void) const
			{
				return (stringTable);
			}

			const StringTable& GetSubtitleTable(void) const
			{
				return (subtitleTable);
			}

			// On the host: the requests of clients that the game's controllers take.
			bool AcceptClientRequest(const ControllerMessage *message, const Player *sender) const override;

			int32 GetTwelveHourClock(void) const
			{
				return (twelveHourClock);
			}

			void SetTwelveHourClock(int32 option)
			{
				twelveHourClock = option;
			}

			// Lists the screen and hands it to the interface manager.
			void AddInterface(GameInterface *screen);
			void AddWindow(GameWindow *screen);

			const List<GameScreenLink> *GetInterfaceList(void) const
			{
				return (&interfaceList);
			}

			const List<GameScreenLink> *GetWindowList(void) const
			{
				return (&windowList);
			}

			// The display name of a registered type: the text at {kind, type} of "game/Game".
			const char *GetDisplayName(Type kind, Type type) const;

			// 1 / tan(fov / 2) with the "fov" variable clamped to 45 to 90 degrees.
			static float CalculateFocalLength(void);
	};

	// Set for the whole life of the application; every game class reaches the application through it.
	extern GameApplication *TheGameApplication;
}
