#pragma once

#include "application/GameFlow.h"
#include "vehicles/GameCharacter.h"

#include "core/StringTable.h"
#include "interface/Element.h"
#include "world/Link.h"

namespace Kz
{
	class Action;
	class Chapter;
	class CharacterController;
	class GameCharacterController;
	class LookAtCamera;
	class StoryActor;
	class StoryCharacterController;
	class WheelchairController;

	// Bits of a chapter's story flags.
	enum : uint32
	{
		kStoryFadedIn			= 1 << 0,
		kStoryFadedOut			= 1 << 1,
		kStoryFinished			= 1 << 3,
		kStoryDialogue			= 1 << 5,
		kStorySkipLines			= 1 << 6
	};

	// States of a story actor.
	enum : int32
	{
		kActorNotSpawned		= 0,
		kActorIdle				= 1,
		kActorMoving			= 2,
		kActorTurning			= 3,
		kActorAddressed			= 4
	};

	// Where an actor is in the player's vehicle.
	enum : int32
	{
		kActorOutside			= 0,
		kActorSeated			= 1,
		kActorOnLift			= 2
	};

	// States of a queued actor action and of a dialogue line.
	enum : int32
	{
		kStoryActionQueued		= 0,
		kStoryActionRunning		= 1,
		kStoryActionDone		= 2,

		kLineWaiting			= 0,
		kLineSpeaking			= 1,
		kLineFinished			= -1
	};

	// Speaker index of a line the player's character speaks.
	constexpr int32 kPlayerSpeaker = -1;

	// The motion states the speakers usually take while talking.
	constexpr int32 kActorTalkMotion = 4;
	constexpr int32 kPlayerTalkMotion = 8;

	// A node of the world that a chapter works with: a marker, a trigger area, an object with a caption. The
	// world owns the node; the link reads null once the node is gone.
	class ChapterNode : public ListElement<ChapterNode>, public MainMemory
	{
		private:

			Link		nodeLink;
			Chapter		*owningChapter;
			const char	*captionText = nullptr;

		public:

			ChapterNode(Node *node, Chapter *chapter);

			// The caption whole, as the chapter's table gives it: a node's caption property keeps only its first
			// 63 characters, and a way's directions run longer. The text lives in the chapter's table.
			const char *GetCaptionText(void) const
			{
				return (captionText);
			}

			void SetCaptionText(const char *text)
			{
				captionText = text;
			}

			Node *GetNode(void) const
			{
				return (static_cast<Node *>(nodeLink.GetTarget()));
			}

			Chapter *GetChapter(void) const
			{
				return (owningChapter);
			}
	};

	// An order queued for an actor: walk, turn, turn toward a node, or wait.
	class StoryAction : public ListElement<StoryAction>, public CompletionNotifier<StoryAction>, public MainMemory
	{
		private:

			Type			actionType;
			int32			actionState = kStoryActionQueued;

			Point3D			targetPoint;
			Link			targetNode;
			float			actionValue = 0.0F;
			ChapterNode		*faceNode = nullptr;

		public:

			StoryAction(Type type);

			// 'MOVE' to the point, with the node whose position it is (or null).
			static StoryAction *NewMove(const Point3D& point, Node *node);

			// 'TURN' to the azimuth in radians.
			static StoryAction *NewTurn(float azimuth);

			// 'TUTO': turn to face the node.
			static StoryAction *NewTurnToNode(ChapterNode *node);

			// 'DELA' for the seconds.
			static StoryAction *NewWait(float seconds);

			Type GetActionType(void) const
			{
				return (actionType);
			}

			int32 GetActionState(void) const
			{
				return (actionState);
			}

			void SetActionState(int32 state)
			{
				actionState = state;
			}

			const Point3D& GetTargetPoint(void) const
			{
				return (targetPoint);
			}

			Node *GetTargetNode(void) const
			{
				return (static_cast<Node *>(targetNode.GetTarget()));
			}

			// The azimuth of a turn, or the time left of a wait.
			float GetActionValue(void) const
			{
				return (actionValue);
			}

			void SetActionValue(float value)
			{
				actionValue = value;
			}

			ChapterNode *GetFaceNode(void) const
			{
				return (faceNode);
			}
	};

	// A spoken line of the chapter's dialogue queue.
	class DialogueLine : public ListElement<DialogueLine>, public MainMemory
	{
		public:

			String<kMaxVoiceNameLength>		voiceName;
			String<kMaxTalkTextLength>		subtitleText;
			float							delayTime = 0.0F;
			int32							lineState = kLineWaiting;
			int32							speakerIndex = kPlayerSpeaker;
			int32							speakerMotion = kActorTalkMotion;
			bool							keepSubtitle = false;
			bool							skipped = false;

			DialogueLine(const char *voice, const char *subtitle, float delay, int32 speaker, int32 motion, bool keep);
	};

	// A story character of a chapter: spawned at a chapter node (maybe in a wheelchair), given queued orders,
	// speaking its lines in its own subtitle colour, and seated in or standing on the lift of the player's bus.
	class StoryActor : public ListElement<StoryActor>, public MainMemory
	{
		public:

			typedef void InteractionProc(StoryActor *actor, void *cookie);

			enum : int32
			{
				kMaxActorNameLength		= 63,
				kMaxModelFolderLength	= 95
			};

		private:

			StoryCharacterController		*character = nullptr;

			// The character's and the wheelchair's nodes; a character whose node went is no character.
			Link							characterNode;
			Link							chairNode;

			String<kMaxActorNameLength>		actorName;
			String<kMaxModelFolderLength>	modelFolder;
			int32							actorState = kActorNotSpawned;
			int32							interactionPending = 0;
			InteractionProc					*interactionProc = nullptr;
			void							*interactionCookie = nullptr;
			Chapter							*owningChapter;
			List<StoryAction>				actionQueue;
			ColorRGBA						subtitleColor;
			int32							vehiclePlace = kActorOutside;
			ChapterNode						*voiceNode = nullptr;

			// The least distance to the goal (or the way round) of the walk under way, and how long it has not shrunk.
			float							walkClosest = 0.0F;
			float							walkStalled = 0.0F;

			// A walk goes on, waits for someone in its way, or goes round by the point first; how long it has waited.
			enum : int32
			{
				kWalkOn,
				kWalkWaiting,
				kWalkRound
			};

			int32							walkWay = kWalkOn;
			float							walkWaited = 0.0F;
			Point3D							walkDetour = Point3D(0.0F, 0.0F, 0.0F);

			WheelchairController *GetChair(void) const;

			// The body that walks: the wheelchair, or the character.
			GameCharacterController *GetBody(void) const;

			void SendWalk(const Point3D& point, Node *node);
			void Halt(void);

			// The nearest person (or the player's figure) that the body would touch on the straight way to the
			// point, less than a small gap ahead of it, and where it stands; null when the way is clear.
			const CharacterController *FindPersonInWay(const Point3D& point, Point3D *where) const;

			// Whether the body, raised by the height, can go straight from the one point to the other without
			// meeting geometry.
			bool WayIsFree(const Point3D& from, const Point3D& to, float above) const;

			// Walks to a place round the person in the way (or, without one, a step aside or back) that is free and
			// on the shortest way on; false when there is none.
			bool StepRound(const Point3D& goal, const CharacterController *person, const Point3D& personPosition);

			static bool InPlayersSight(const Point3D& point);

			// Watches a walk under way; true once it is over. Someone in the way is waited for and then walked
			// round; something else that holds the walk is stepped round, and only where the player sees neither
			// the actor nor its goal is the actor put at the goal.
			bool WatchWalk(const StoryAction *action);

			// Whether the body stands still: the wheelchair at rest, or the person standing.
			bool StandsStill(void) const;

			void SendOrder(const ControllerMessage& message) const;
			void SendTurn(float azimuth);
			void Queue(StoryAction *action);

		public:

			StoryActor(Chapter *chapter, const char *name, const char *folder);
			virtual ~StoryActor();

			StoryActor(const StoryActor&) = delete;
			StoryActor& operator =(const StoryActor&) = delete;

			// The character, or null while the actor is not spawned.
			StoryCharacterController *GetCharacter(void) const;

			// Whether the actor is spawned seated in a wheelchair.
			bool InWheelchair(void) const
			{
				return (GetChair() != nullptr);
			}

			const char *GetActorName(void) const
			{
				return (actorName);
			}

			const char *GetModelFolder(void) const
			{
				return (modelFolder);
			}

			int32 GetActorState(void) const
			{
				return (actorState);
			}

			int32 GetInteractionPending(void) const
			{
				return (interactionPending);
			}

			void SetInteractionPending(int32 pending)
			{
				interactionPending = pending;
			}

			// Called when the player interacts with the actor.
			void SetInteractionProc(InteractionProc *proc, void *cookie = nullptr)
			{
				interactionProc = proc;
				interactionCookie = cookie;
			}

			Chapter *GetChapter(void) const
			{
				return (owningChapter);
			}

			const List<StoryAction> *GetActionQueue(void) const
			{
				return (&actionQueue);
			}

			const ColorRGBA& GetSubtitleColor(void) const
			{
				return (subtitleColor);
			}

			void SetSubtitleColor(const ColorRGBA& color)
			{
				subtitleColor = color;
			}

			int32 GetVehiclePlace(void) const
			{
				return (vehiclePlace);
			}

			// With a voice node, the actor's lines sound from that node (a radio loudspeaker), spawned or not.
			ChapterNode *GetVoiceNode(void) const
			{
				return (voiceNode);
			}

			void SetVoiceNode(ChapterNode *node)
			{
				voiceNode = node;
			}

			// Runs the actor for the frame: its state, a pending interaction and its first action.
			void Update(void);

			// Puts the character at the node, facing along the node's x axis, maybe seated in a wheelchair.
			void Spawn(const ChapterNode *node, bool inWheelchair = false);
			void Despawn(void);

			// Each queues one action; nothing while the actor is not spawned.
			void MoveTo(const Point3D& point);
			void MoveToNode(const ChapterNode *node);
			void TurnTo(float azimuth);
			void TurnToward(const Vector3D& direction);
			void TurnToNode(ChapterNode *node);
			void Wait(float seconds);

			// The completion of the action queued last, if any.
			void SetLastActionDoneProc(StoryAction::CompletionProc *proc, void *cookie = nullptr);

			// The world position and facing of the character, or of its wheelchair; zero while not spawned.
			Point3D GetPosition(void) const;
			void SetPosition(const Point3D& point);
			float GetAzimuth(void) const;
			void SetAzimuth(const Vector3D& direction);

			// Onto the bus's lift (the lift controller) or a named seat of the bus (the bus's controller).
			void Board(const Vector3D& direction, const Controller *controller, const char *seatName);
			virtual void Leave(void);

			// A line spoken by this actor, queued at the end of the chapter's dialogue.
			void AddLine(const char *voiceName, const char *subtitleText, float delay = 0.0F, bool keepSubtitle = false, int32 speakerMotion = kActorTalkMotion);
	};

	// A place the chapter shows the player the way to, by the marker the world gives it: the marker stands while
	// the story waits in one of the states, and is hidden in every other.
	struct ChapterWay
	{
		enum : int32
		{
			kMaxWayStates = 8
		};

		const char		*nodeName;
		int32			storyStates[kMaxWayStates];		// ended by 0 when fewer

		// Markers at the turns of a way through streets, in the order driven, ended by nullptr: one stands at a
		// time, the next once the player reaches it, and the place's own marker after the last.
		const char *const	*turnNames = nullptr;
	};

	// A chapter of the story: it scripts a scene sequence in the loaded world. The base runs the actors, the
	// dialogue queue, the answer and the awaited action every frame and gives the scripts their operations;
	// the concrete chapters write their scripts in Start and Update and dispatch on the story state.
	class Chapter : public StoryChapter, public CompletionNotifier<Chapter>
	{
		public:

			typedef void ChapterProc(Chapter *chapter);
			typedef void ActionProc(Chapter *chapter, Type action);

			enum : int32
			{
				kMaxChapterTitleLength	= 63,
				kMaxNodeNameLength		= 63
			};

		private:

			StringTable						stringTable;
			String<kMaxChapterTitleLength>	chapterTitle;
			int32							sceneIndex;
			List<StoryActor>				actorList;
			List<ChapterNode>				nodeList;
			List<DialogueLine>				dialogueQueue;
			uint32							storyFlags = 0;
			float							delayTime = 0.0F;
			int32							answer = 0;
			ChapterProc						*dialogueDoneProc = nullptr;
			ActionProc						*actionProc = nullptr;
			Link							awaitedAction;
			ChapterProc						*answerProc = nullptr;
			bool							questionPending = false;
			Controller						*playerCharacter = nullptr;
			VehicleController				*playerVehicle = nullptr;
			int32							storyState = 0;

			// The last line spoken that stays on screen (a question), until another line starts or clears it.
			String<kMaxTalkTextLength>		heldSubtitle;
			ColorRGBA						heldSubtitleColor;

			// The nodes of the player's character and vehicle: a controller whose node went is gone.
			Link							playerCharacterNode;
			Link							playerVehicleNode;

			// The chapter's places with their states, and the place the player was last told of arriving at.
			const ChapterWay				*wayTable = nullptr;
			int32							wayCount = 0;
			Link							captionMarker;

			// The way whose turns are being shown, and the first of them not reached yet.
			const ChapterWay				*turnWay = nullptr;
			int32							nextTurn = 0;
			bool							turnsPassed = false;

			void ReadNodeGroup(void);
			Node *FindGroupNode(void) const;
			void AppendChapterNode(Node *node);
			void RunDialogue(void);
			void StartLine(DialogueLine *line);
			StoryActor *GetActor(int32 index) const;

			// The way markers stand in their states only; a reached one shows its caption for a while.
			void ShowTheWay(void);
			void ShowReachedCaption(void);
			const Node *GetPlayerBodyNode(void) const;
			bool ShowTurns(const ChapterWay& way);

		protected:

			Chapter(const char *tableName, const char *title, int32 chapterNumber);

			// The next way shown starts past its turns: the player has been put on its last stretch.
			void PassTurns(void)
			{
				turnsPassed = true;
			}

			// When the request is set, switches the walking camera between its views and clears it; true then.
			static bool ToggleRequestedCamera(bool& request);

			// The places the chapter shows the way to (the table lives as long as the chapter).
			void SetWayTable(const ChapterWay *table, int32 count)
			{
				wayTable = table;
				wayCount = count;
			}

		public:

			~Chapter() override;

			// Which chapter class the index makes: 0 the tutorial, 1 to 5 the story's chapters, 6 to 9 the empty
			// chapters; null for any other index.
			static Chapter *New(int32 index);

			// The chapter's script, run every frame that Tick does not hold back; the base runs the actors, the
			// dialogue, the answer and the awaited action.
			virtual void Update(void);

			// The chapter's opening; the base does nothing.
			virtual void Start(void);

			// Once a frame from the application: the completion once finished, else the fade flags and, unless
			// a delay runs, Update.
			virtual void Tick(void);

			// The rear door was opened (1) or closed (0) by the player; only the tutorial keeps it.
			virtual void SetRearDoorOpen(int32 open);

			void Finish(void)
			{
				storyFlags |= kStoryFinished;
			}

			const StringTable *GetStringTable(void) const
			{
				return (&stringTable);
			}

			// The text of the key in the chapter's table, "<missing>" when absent.
			const char *GetString(const StringID& id) const
			{
				return (stringTable.GetString(id));
			}

			const char *GetChapterTitle(void) const
			{
				return (chapterTitle);
			}

			int32 GetSceneIndex(void) const
			{
				return (sceneIndex);
			}

			const List<StoryActor> *GetActorList(void) const
			{
				return (&actorList);
			}

			const List<ChapterNode> *GetNodeList(void) const
			{
				return (&nodeList);
			}

			const List<DialogueLine> *GetDialogueQueue(void) const
			{
				return (&dialogueQueue);
			}

			uint32 GetStoryFlags(void) const
			{
				return (storyFlags);
			}

			void SetStoryFlags(uint32 flags)
			{
				storyFlags = flags;
			}

			float GetDelayTime(void) const
			{
				return (delayTime);
			}

			// Seconds during which Update is not run.
			void SetDelayTime(float seconds)
			{
				delayTime = seconds;
			}

			// 0 none, 1 yes, 2 no.
			int32 GetAnswer(void) const
			{
				return (answer);
			}

			void SetAnswer(int32 value)
			{
				answer = value;
			}

			bool GetQuestionPending(void) const
			{
				return (questionPending);
			}

			// Opens a yes/no question; the procedure takes the answer.
			void AskQuestion(ChapterProc *proc)
			{
				answerProc = proc;
				questionPending = true;
			}

			void SetQuestionPending(bool pending)
			{
				questionPending = pending;
			}

			void SetAnswerProc(ChapterProc *proc)
			{
				answerProc = proc;
			}

			// Called when the dialogue queue runs empty.
			void SetDialogueDoneProc(ChapterProc *proc)
			{
				dialogueDoneProc = proc;
			}

			// Called when the awaited action is pressed.
			void SetActionProc(ActionProc *proc)
			{
				actionProc = proc;
			}

			Action *GetAwaitedAction(void) const;

			// Waits for the input action of the code (none when the game has no such action).
			void AwaitAction(Type code);

			void ClearAwaitedAction(void)
			{
				awaitedAction.SetTarget(nullptr);
			}

			Controller *GetPlayerCharacter(void) const;
			VehicleController *GetPlayerVehicle(void) const;

			int32 GetStoryState(void) const override
			{
				return (storyState);
			}

			void SetStoryState(int32 state) override
			{
				storyState = state;
			}

			// The key code of the chapter's node number: "0001" to "0999", then the number itself.
			static Type GetNodeCode(int32 number);

			// The first chapter node whose node has the name, or null.
			ChapterNode *FindNode(const char *name) const;

			// Whether the player has used the node (its caption's interaction is recorded).
			static bool IsNodeUsed(const ChapterNode *node);
			static void EnableNode(const ChapterNode *node);

			// Spawned while the chapter runs: the walking character, and the vehicle with its passenger markers,
			// its lift and its radio loudspeaker "transceiver" as chapter nodes.
			void SetPlayerCharacter(Controller *controller) override;
			void SetPlayerVehicle(VehicleController *vehicle) override;

			StoryActor *AddActor(const char *name, const char *modelFolder);

			// Deletes the actor (despawning it); the lines it was to speak must be done.
			void DeleteActor(StoryActor *actor)
			{
				delete actor;
			}

			// The index of the actor in the actor list, or -1.
			int32 GetActorIndex(const StoryActor *actor) const;

			void AddLine(const char *voiceName, const char *subtitleText, float delay, int32 speaker, int32 speakerMotion, bool keepSubtitle);
			void AddPlayerLine(const char *voiceName, const char *subtitleText, float delay = 0.0F, int32 speakerMotion = kPlayerTalkMotion);

			// The voice {TALK, scene, speaker} and subtitle {TALK, scene, speaker, SUBT} of the chapter's table,
			// for the actor or the player (null).
			void AddTableLine(StoryActor *actor, Type scene, Type speaker, float delay = 0.0F, bool keepSubtitle = false, int32 speakerMotion = -1);

			// The interact action: cuts the line being spoken short, or marks the addressed actor.
			void SkipDialogueLine(void);

			// Takes back the table's line {TALK, scene, speaker} wherever it is queued, for when what it says no longer
			// holds: one waiting is dropped unheard, one being spoken is cut short.
			void WithdrawTableLine(Type scene, Type speaker);

			// The figure whose voice speaks the first line now: the player's character or an actor's; null while no
			// line is spoken or the line plays at a voice node.
			Controller *GetSpeakingFigure(void) const;

			// A figure says its voice ended or it was told to stop: the first line ends when that figure speaks it.
			// Another figure's voice (a phone call of the player's, a greeted passenger) leaves the line playing.
			void FinishSpokenLine(const Controller *speaker);
			void MarkInteractedActor(void);

			// Sets and clears the lock of input actions: a locked action is counted but not run.
			static void LockAction(Type code);
			static void UnlockAction(Type code);
			static void LockWalkingActions(void);
			static void UnlockWalkingActions(void);
			static void LockBusControls(void);
			static void LockBusActions(void);
			static void UnlockBusActions(void);

			// The local player's driver and vehicle (1 bus) at the spawn nodes.
			static void SpawnPlayerDriver(void);
			static void SpawnPlayerVehicle(int32 kind);
			static void SetDriverSpawnNode(const ChapterNode *node);
			static void SetVehicleSpawnNode(Node *node);
			static void SetVehicleSpawnNode(const ChapterNode *node);

			void RemovePlayerCharacter(void);
			void PlacePlayerCharacter(const Node *node) const;

			static void FadeIn(float seconds);
			static void FadeOut(float seconds);
			static LookAtCamera *GetLookAtCamera(void);
			static void ShowLookAtCamera(const Point3D& point, Node *target);

			// Once, in the effects sound group; nothing when the sound does not load.
			static void PlaySound(const char *name);

			// A full-screen picture for the time in milliseconds (0 or -1 until removed); null removes it.
			static void ShowPicture(const char *textureName, int32 time, float alpha);
			static void ShowCountdown(void);

			// StoryChapter: the flow's view of the chapter.
			void StartChapter(void) override;
			void ChapterTask(void) override;
			const StringTable *GetChapterTable(void) const override;
			const char *GetHeldSubtitle(ColorRGBA *color) const override;
			bool FindNearestWayMarker(const Point3D& from, Point3D *place) const override;

			// How far the point lies from a marked place's box on the ground, seen from above (0 within it); below 0
			// when the node is no marked place.
			float DistanceToPlace(const char *name, const Point3D& point) const;
	};

	// The chapters as the flow, the actions, the commands and the figures reach them.
	namespace StoryChapters
	{
		// Fills in the flow's chapter entries and installs the chapter link; the Unregister takes out only
		// what is still its own.
		void RegisterGameHooks(void);
		void UnregisterGameHooks(void);

		// The running chapter, or null.
		Chapter *GetRunningChapter(void);
	}
}
