#pragma once

#include "application/GameCameras.h"
#include "application/StreetLamp.h"

#include "core/Containers.h"
#include "world/OrientedCamera.h"
#include "world/World.h"

namespace Kz
{
	class Controller;
	class Geometry;
	class Interactor;
	class LocatorMarker;
	class Marker;
	class Player;

	// The game player's camera modes: which view of the player's vehicle or character is shown.
	enum : int32
	{
		kCameraModeCockpit		= 1,
		kCameraModeChase		= 2,
		kCameraModeChassis		= 3,
		kCameraModeWalking		= 4,
		kCameraModeMirror		= 5
	};

	// Levels of detail of the player's own character model.
	enum : int32
	{
		kPlayerModelDetailNormal	= 0,
		kPlayerModelDetailLowest	= 5
	};

	// What the world asks each frame of a player's walking character: where it stands and looks, its
	// interaction probe, and how its own model is drawn.
	class WalkingCharacter
	{
		public:

			virtual Node *GetCharacterNode(void) const = 0;

			// Unit length.
			virtual Vector3D GetViewDirection(void) const = 0;

			virtual Interactor *GetInteractor(void) = 0;

			// How far the character looks before its view meets something, in metres; 0 for nothing met.
			virtual void SetLookDistance(float distance) = 0;

			// kPlayerModelDetailNormal, or kPlayerModelDetailLowest to force the last level.
			virtual void SetModelDetail(int32 detail) = 0;

		protected:

			~WalkingCharacter() = default;
	};

	// A full-screen fade through the world's final colour transform.
	class ScreenFade
	{
		public:

			enum : int32
			{
				kFadeNone	= 0,
				kFadeIn		= 1,
				kFadeOut	= 2
			};

		private:

			World		*fadeWorld;
			int32		fadeState;
			int32		fadeResult;
			float		fadeDuration;
			float		fadeRemaining;

		public:

			explicit ScreenFade(World *world);

			// kFadeNone, or the fade that runs.
			int32 GetFadeState(void) const
			{
				return (fadeState);
			}

			// 0 while a fade runs, else how the last one ended: kFadeIn bright, kFadeOut dark. Dark at first.
			int32 GetFadeResult(void) const
			{
				return (fadeResult);
			}

			float GetFadeDuration(void) const
			{
				return (fadeDuration);
			}

			float GetFadeRemaining(void) const
			{
				return (fadeRemaining);
			}

			// The state is kFadeIn or kFadeOut; seconds.
			void Start(int32 state, float duration);

			// Advances a running fade by the seconds and sets the brightness of the screen; true when a fade-in
			// ended in this step.
			bool Update(float seconds);
	};

	// Every world the game loads. It sorts the world's locators into the lists the game searches, owns the
	// spectator camera and the game cameras and switches between them, gives small distant geometry a
	// visibility distance, feeds the interaction probes of the walking characters and fades the screen. Every
	// frame it records where the camera it used stood, which the game takes as the camera position.
	class GameWorld : public World
	{
		private:

			static constexpr int32 kLocatorListCount = 10;

			Array<Marker *>			locatorList[kLocatorListCount];
			LocatorMarker			*gameLocator;
			LocatorMarker			*storyLocator;
			int32					spawnLocatorCount;

			SpectatorCamera			spectatorCamera;
			FirstPersonCamera		firstPersonCamera;
			ChaseCamera				chaseCamera;
			OrbitCamera				orbitCamera;
			ThirdPersonCamera		thirdPersonCamera;
			LookAtCamera			lookAtCamera;
			ModelCamera				*currentCamera;

			Transform4D				cameraTransform;
			Zone					*hallZone;

			StreetLampList			streetLamps;
			ScreenFade				screenFade;

			void InitializeGameWorld(void);

			static int32 GetLocatorListIndex(Type type);
			void AddLocator(Type type, Marker *marker);

			void CollectLocators(Zone *zone);
			void CollectSpawnLocators(void);
			void PlaceSpectatorCamera(void);
			void AssignVisibilityDistances(void);
			void BuildStreetLamps(void);

			// The cameras of the list lose their targets; the list ends with null.
			static void ClearTargets(ModelCamera *const *camera);

		public:

			// The view angles of the walking figure that the controller steers; false for any other controller.
			virtual bool GetCharacterViewAngles(const Controller *controller, float *azimuth, float *altitude) const;

			// The absolute speed of the local player's vehicle in metres per second; 0 without one.
			virtual float GetLocalVehicleSpeed(void) const;

			// The bounding box of the local player's vehicle (its world transform and size, spanning 0 to the
			// size); false without a vehicle, which the walking cameras then need not keep out of.
			virtual bool GetLocalVehicleBox(Transform4D *transform, Vector3D *size) const;

		protected:

			// The player's walking character, or null without one.
			virtual WalkingCharacter *GetWalkingCharacter(const Player *player) const;

			// The player's camera mode; walking for a player without a vehicle view.
			virtual int32 GetCameraMode(const Player *player) const;

		public:

			explicit GameWorld(const char *name);

			// A world of a tree built in code, which the world owns.
			explicit GameWorld(Zone *root);

			~GameWorld() override;

			EngineResult Preprocess(void) override;
			void Interact(void) override;
			void EndRendering(void) override;

			// The world's locators of the type ('spwn', 'spec', 'bnch', 'lamp', 'play', 'vehi', 'lnpc', 'stop',
			// 'info'), or its path markers for 'PATH', in the order of the zone walk; null for another type.
			const Array<Marker *> *GetLocatorList(Type type) const;

			// The first marker of the list of the type whose name is the text; null when none is.
			Marker *FindLocator(Type type, const char *name) const;

			// The last 'game' and 'stor' locators of the zone walk, or null.
			LocatorMarker *GetGameLocator(void) const
			{
				return (gameLocator);
			}

			LocatorMarker *GetStoryLocator(void) const
			{
				return (storyLocator);
			}

			int32 GetSpawnLocatorCount(void) const
			{
				return (spawnLocatorCount);
			}

			// The zone named "MTAHall", or null.
			Zone *GetHallZone(void) const
			{
				return (hallZone);
			}

			SpectatorCamera *GetSpectatorCamera(void)
			{
				return (&spectatorCamera);
			}

			FirstPersonCamera *GetFirstPersonCamera(void)
			{
				return (&firstPersonCamera);
			}

			ChaseCamera *GetChaseCamera(void)
			{
				return (&chaseCamera);
			}

			OrbitCamera *GetOrbitCamera(void)
			{
				return (&orbitCamera);
			}

			ThirdPersonCamera *GetThirdPersonCamera(void)
			{
				return (&thirdPersonCamera);
			}

			LookAtCamera *GetLookAtCamera(void)
			{
				return (&lookAtCamera);
			}

			ModelCamera *GetCurrentCamera(void) const
			{
				return (currentCamera);
			}

			// The world transform of the camera used last; its translation is the game's camera position.
			const Transform4D& GetCameraTransform(void) const
			{
				return (cameraTransform);
			}

			bool GetStreetLampsOn(void) const
			{
				return (streetLamps.GetLampsOn());
			}

			// One lamp for each 'lamp' locator, off until the daylight switches them on.
			StreetLampList *GetStreetLamps(void)
			{
				return (&streetLamps);
			}

			const ScreenFade *GetScreenFade(void) const
			{
				return (&screenFade);
			}

			// All five game cameras follow the node, and the current one becomes the world's camera.
			void SetCameraTarget(Node *node);

			// Records the new current game camera after keeping where the old one stood.
			void SetCurrentCamera(ModelCamera *camera);

			void SelectFirstPersonCamera(void);
			void SelectChaseCamera(float azimuth, float altitude, float zoomDistance, float minZoomDistance, float maxZoomDistance);

			// The azimuth limit is kept to pi and the altitude limit to 1.45; the rest view is also the view.
			void SelectCockpitCamera(const Point3D& position, float azimuthLimit, float altitudeLimit, float restAzimuth, float restAltitude);

			// A mirror's view (mirror true) shows the scene turned left for right.
			void SelectThirdPersonCamera(bool mirror = false);
			void SelectLookAtCamera(const Point3D& position, Node *target);

			// For the local player walking: between the first-person and the third-person view.
			void ToggleWalkingCamera(void);

			// The local walking character's own model at its normal levels of detail only when it is seen from
			// outside while walking; forced to its last level in the first-person and every vehicle view.
			void UpdatePlayerModelDetail(void);

			// Back to the rest view in the cockpit; behind the vehicle in the chase view.
			void RecenterCamera(void);

			// Every camera but the look-at camera.
			void SetFocalLength(float focal);

			// The state is ScreenFade::kFadeIn or ScreenFade::kFadeOut; seconds.
			void StartScreenFade(int32 state, float duration);
			void UpdateScreenFade(void);

			void SwitchStreetLampsOn(void);
			void SwitchStreetLampsOff(void);

			// The walking character's probe from its eyes along its view, and how far it looks.
			void ProbeCharacter(WalkingCharacter *character);

			// The interactive geometry that the walking player uses by looking at it in a walking view, as a
			// person is talked to: the view's centre line passes through its box widened by the look margin, and
			// it lies within reach of the figure; the nearest along the line, or null.
			Geometry *FindLookedAtNode(const WalkingCharacter *character) const;

			// The local player's probe, in a walking view, turned from the eyes onto the thing looked at, so that
			// the interaction takes it unless something solid stands between; unchanged when nothing is looked at.
			void AimProbeAtLookedAtNode(WalkingCharacter *character) const;

			// The visibility distance the world gives geometry of the bounding radius.
			static float GetVisibilityDistance(float radius);

			// The world manager's world when it is a game world; null otherwise.
			static GameWorld *Get(void);
	};
}
