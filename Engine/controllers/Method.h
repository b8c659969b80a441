#pragma once

#include "controllers/ScriptValue.h"
#include "core/Containers.h"
#include "core/Heap.h"
#include "core/Packing.h"
#include "interface/Setting.h"
#include "world/Registration.h"

namespace Kz
{
	class ControllerMessage;
	class Fiber;
	class Method;
	class Node;
	class ScriptState;

	typedef Graph<Method, Fiber> MethodGraph;

	// Writes each element of a list (settings, values) as a chunk of the type holding its type code and data.
	template <class type> void PackTypedChunks(Packer& data, Type chunkType, const type *first, uint32 packFlags)
	{
		for (const type *element = first; element; element = element->Next())
		{
			data << ChunkHeader{chunkType, element->GetPackTypeSize() + element->GetPackSize(packFlags)};
			element->PackType(data);
			element->Pack(data, packFlags);
		}
	}

	// The engine's method types; the plain method, which does nothing, is type 0.
	enum : Type
	{
		kMethodSection						= 'SECT',
		kMethodExpression					= 'EXPR',
		kMethodFunction						= 'FUNC',
		kMethodSetting						= 'SETT',
		kMethodActivate						= 'ACVT',
		kMethodGetVariable					= 'GVAR',
		kMethodDelay						= 'DLAY',
		kMethodWakeController				= 'WAKE',
		kMethodSleepController				= 'SLEP',
		kMethodGetWakeState					= 'GWAK',
		kMethodEnableNode					= 'ENAB',
		kMethodDisableNode					= 'DSAB',
		kMethodGetEnableState				= 'GENA',
		kMethodDeleteNode					= 'DELT',
		kMethodEnableInteractivity			= 'EINT',
		kMethodDisableInteractivity			= 'DINT',
		kMethodGetInteractivityState		= 'GINT',
		kMethodRandomInteger				= 'RNDI',
		kMethodRandomFloat					= 'RNDF',
		kMethodGetStringLength				= 'SLEN',
		kMethodPlaySound					= 'SOND',
		kMethodShowGeometry					= 'SGEO',
		kMethodHideGeometry					= 'HGEO',
		kMethodGetVisibilityState			= 'GVIS',
		kMethodPlaySource					= 'PSRC',
		kMethodStopSource					= 'SSRC',
		kMethodSetMaterialColor				= 'MATL',
		kMethodSetShaderScalarParameter		= 'SPRM',
		kMethodSetShaderVectorParameter		= 'VPRM',
		kMethodSetShaderColorParameter		= 'CPRM'
	};

	// What a method's state word says: 1 while it runs, then bit 0 holds its boolean result; 2 when it was passed
	// over because none of the fibers into it was taken.
	enum : uint32
	{
		kMethodStateRunning		= 1,
		kMethodStateResult		= 1,
		kMethodStatePassed		= 2
	};

	// Which node a method acts on. Any other value is the key of a connector of the script's own node.
	enum : uint32
	{
		kMethodTargetNone		= 0,
		kMethodTargetScript		= 1,		// the node of the script controller that runs the state
		kMethodTargetTrigger	= 2,		// the trigger the state was started with
		kMethodTargetInitiator	= 3			// the node that started the state
	};

	// One operation of a visual script, a node of its graph. A method never calls its successors: it reports the
	// end of its work through the completion callback, which the script state installs before each execution,
	// and the state follows the fibers that leave it. Besides its graph, a method is in at most one of the
	// pending, executing and finished lists of the state that runs it. Methods and fibers come from the script
	// states' heap.
	class Method : public GraphNode<Method, Fiber>, public ListElement<Method>, public Packable, public Configurable, public HeapMemory
	{
		public:

			typedef void CompletionProc(Method *method, void *cookie);

			enum : int32
			{
				kMaxOutputValueNameLength = 15
			};

		private:

			CompletionProc					*completionProc;
			void							*completionCookie;

			Type							methodType;
			uint32							methodState;
			uint32							targetSelector;
			String<kMaxOutputValueNameLength>	outputValueName;

			// Owned; each setting's value name names the script value read into it before every execution.
			List<Setting>					inputValueList;

			// Scratch of the graph readers, writers and copiers: the index of the method, the index of the method
			// that leads into it in the old packed form, or the copy being made.
			union
			{
				int32						graphIndex;
				Method						*cloneMethod;
			};

			Vector2D						editorPosition;

			// Bit 0 of the state, leaving the other bits.
			void SetResult(bool result)
			{
				methodState = (result) ? methodState | kMethodStateResult : methodState & ~kMethodStateResult;
			}

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			// Copies the type, target, output name, editor position and a replica of every input setting (one that
			// cannot be replicated is left out); no state, fibers or callback.
			Method(const Method& method);

			// The node the target selector names for the state, or null.
			Node *GetTargetNode(const ScriptState *state) const;

			// Appends a replica of every source setting to the destination; one that cannot be made is left out.
			static void ReplicateSettings(const List<Setting> *source, List<Setting> *destination);

			// Reads a chunk holding a packed setting (its type, then its data) and appends the setting to the list.
			// A setting of a kind nothing builds is refused, so that the chunk loop skips it.
			static bool UnpackSettingChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags, List<Setting> *list);


		public:

			static void *operator new(machine_size size) noexcept;
			static void *operator new[](machine_size size) = delete;
			using HeapMemory::operator new;

			explicit Method(Type type = 0);
			~Method() override;

			Method& operator =(const Method&) = delete;

			// The graph order.
			Method *Previous(void) const
			{
				return (GraphNode<Method, Fiber>::Previous());
			}

			Method *Next(void) const
			{
				return (GraphNode<Method, Fiber>::Next());
			}

			// The state list the method is in, and its neighbours there.
			List<Method> *GetStateList(void) const
			{
				return (ListElement<Method>::GetOwningList());
			}

			Method *GetNextStateMethod(void) const
			{
				return (ListElement<Method>::Next());
			}

			Type GetMethodType(void) const
			{
				return (methodType);
			}

			uint32 GetMethodState(void) const
			{
				return (methodState);
			}

			void SetMethodState(uint32 state)
			{
				methodState = state;
			}

			uint32 GetTargetSelector(void) const
			{
				return (targetSelector);
			}

			void SetTargetSelector(uint32 selector)
			{
				targetSelector = selector;
			}

			const char *GetOutputValueName(void) const
			{
				return (outputValueName);
			}

			// Cut to 15 characters; empty keeps the result in the method state only.
			void SetOutputValueName(const char *name)
			{
				outputValueName = name;
			}

			Setting *GetFirstInputValue(void) const
			{
				return (inputValueList.First());
			}

			// The method takes ownership of the setting, whose value name names the value read into it.
			void AddInputValue(Setting *setting)
			{
				inputValueList.Append(setting);
			}

			int32 GetGraphIndex(void) const
			{
				return (graphIndex);
			}

			void SetGraphIndex(int32 index)
			{
				graphIndex = index;
			}

			Method *GetCloneMethod(void) const
			{
				return (cloneMethod);
			}

			void SetCloneMethod(Method *method)
			{
				cloneMethod = method;
			}

			const Vector2D& GetEditorPosition(void) const
			{
				return (editorPosition);
			}

			void SetEditorPosition(const Vector2D& position)
			{
				editorPosition = position;
			}

			void SetCompletionProc(CompletionProc *proc, void *cookie = nullptr)
			{
				completionProc = proc;
				completionCookie = cookie;
			}

			// Reports the end of the work, when somebody waits for it.
			void CallCompletionProc(void)
			{
				if (completionProc)
				{
					(*completionProc)(this, completionCookie);
				}
			}

			// Takes the method out of its graph and its state list; its fibers stay with it.
			void Detach(void) override;

			// A new method of the same class and settings, or null when memory ran out.
			virtual Method *Replicate(void) const;

			// Gives each input setting the current value it names and applies the settings that took it.
			virtual void ProcessInputValues(ScriptState *state);

			// Once for each method of a new state, after the state's copy of the graph is made.
			virtual void Preprocess(void);

			// Does the work and calls the completion callback exactly once when it is done, before returning or
			// on a later frame. The base completes at once.
			virtual void Execute(ScriptState *state);

			// Instead of Execute for a method that was running when its state was saved. The base executes again.
			virtual void Resume(ScriptState *state);

			// Sets bit 0 of the state to the result's truth, then stores the result in the state's value named by
			// the output value name, when there is one.
			void SetOutputValue(ScriptState *state, bool result);
			void SetOutputValue(ScriptState *state, int32 result);
			void SetOutputValue(ScriptState *state, float result);
			void SetOutputValue(ScriptState *state, const char *result);
			void SetOutputValue(ScriptState *state, const ColorRGBA& result);
			void SetOutputValue(ScriptState *state, const Vector3D& result);
			void SetOutputValue(ScriptState *state, const Value *result);

			void PackType(Packer& data) const override;

			// The method's chunk list; with kPackEditor also the editor position. Subclasses write their part after it.
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// A new method of the type as if read from packed data; null when nothing builds the type.
			static Method *New(Type type);

			// A new default method of the type at the cursor, which stays there; null when nothing builds it.
			static Method *Construct(Unpacker& data, uint32 unpackFlags = 0);

			// Sends a journaled message of one of the base types without a body (243 to 253) to the node's
			// controller, when there is a node with a controller.
			static void SendControllerMessage(const Node *node, uint32 type);

			// Sends the message to every machine, journaled so that players who join later receive it; the message
			// manager takes it over. Without a message manager the message is deleted; null is ignored.
			static void SendJournaledMessage(ControllerMessage *message);

			// Makes the registrations of the engine's method types on the first call, and names them from the
			// interface's string table on every call.
			static void RegisterStandardMethods(void);
	};

	// An edge of a script graph: control passes from the start method to the finish method once the start
	// method has finished, optionally only for one result. A loop fiber is followed in the next frame and never
	// waited for.
	class Fiber : public GraphEdge<Method, Fiber>, public Packable, public HeapMemory
	{
		public:

			enum : uint32
			{
				kFiberLoop		= 1 << 0,
				kFiberTrue		= 1 << 1,
				kFiberFalse		= 1 << 2
			};

			// The fiber state: fired, and fired without being taken.
			enum : uint32
			{
				kFiberFired		= 1 << 0,
				kFiberNotTaken	= 1 << 1
			};

		private:

			uint32		fiberFlags;
			uint32		fiberState;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			static void *operator new(machine_size size) noexcept;
			static void *operator new[](machine_size size) = delete;
			using HeapMemory::operator new;

			// Links the fiber into both methods' lists.
			Fiber(Method *start, Method *finish, uint32 flags = 0);

			// The flags of another fiber, between new ends, not fired.
			Fiber(const Fiber& fiber, Method *start, Method *finish);

			~Fiber() override;

			uint32 GetFiberFlags(void) const
			{
				return (fiberFlags);
			}

			void SetFiberFlags(uint32 flags)
			{
				fiberFlags = flags;
			}

			uint32 GetFiberState(void) const
			{
				return (fiberState);
			}

			void SetFiberState(uint32 state)
			{
				fiberState = state;
			}

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// The registration of a method type: how to build a default method, its display name, and what the editor
	// shows it with. The engine stores the flags and group for the editor and never tests them.
	class MethodRegistration : public Registration<Method, MethodRegistration>
	{
		public:

			enum : uint32
			{
				kMethodNoTarget			= 1 << 0,
				kMethodTargetOutput		= 1 << 1,		// the result reports a state of the target node
				kMethodOutputValue		= 1 << 2
			};

			enum : int32
			{
				kMaxDisplayNameLength = 63
			};

		private:

			uint32								methodFlags;
			Type								methodGroup;

			// A copy: records outlive the string tables their names come from.
			String<kMaxDisplayNameLength>		displayName;

		protected:

			// A type already registered leaves this record outside the map; the first stays in force.
			MethodRegistration(Type type, const char *name, uint32 flags, Type group);

		public:

			~MethodRegistration() override;

			uint32 GetMethodFlags(void) const
			{
				return (methodFlags);
			}

			Type GetMethodGroup(void) const
			{
				return (methodGroup);
			}

			const char *GetDisplayName(void) const
			{
				return (displayName);
			}

			// The name is copied, cut to 63 characters; null gives the empty text.
			void SetDisplayName(const char *name);

			// A new method of the registered class; null when memory ran out.
			virtual Method *Construct(void) const = 0;
	};

	// The registration of a method class with a default constructor.
	template <class classType> class MethodReg : public MethodRegistration
	{
		public:

			MethodReg(Type type, const char *name, uint32 flags, Type group) : MethodRegistration(type, name, flags, group)
			{
			}

			Method *Construct(void) const override
			{
				return (new classType);
			}
	};
}
