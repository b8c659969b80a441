#pragma once

#include "core/Heap.h"
#include "core/Packing.h"
#include "interface/Setting.h"

namespace Kz
{
	class Compressor;
	class Controller;
	class ControllerRegistration;
	class Decompressor;
	class FunctionMethod;
	class ScriptState;

	// A command that a controller type publishes for scripts to call by name ('PLAY', 'STOP', ...). Work that
	// ends later (an animation) reports its end through the completion callback, which the caller installs
	// before it executes the function; it may be called before Execute returns.
	class Function : public Packable, public Configurable, public MainMemory
	{
		public:

			typedef void CompletionProc(Function *function, void *cookie);

		private:

			CompletionProc		*completionProc;
			void				*completionCookie;

			Type				functionType;
			Type				controllerType;

		protected:

			Function(Type function, Type controller);

			// The copy has no completion callback: nobody waits for it yet.
			Function(const Function& function);

		public:

			virtual ~Function();

			Function& operator =(const Function&) = delete;

			Type GetFunctionType(void) const
			{
				return (functionType);
			}

			Type GetControllerType(void) const
			{
				return (controllerType);
			}

			CompletionProc *GetCompletionProc(void) const
			{
				return (completionProc);
			}

			void *GetCompletionCookie(void) const
			{
				return (completionCookie);
			}

			void SetCompletionProc(CompletionProc *proc, void *cookie = nullptr)
			{
				completionProc = proc;
				completionCookie = cookie;
			}

			// Calls the completion callback, when one is installed.
			void CallCompletionProc(void);

			virtual Function *Replicate(void) const = 0;

			// The function type, big-endian; subclasses append their parameters after calling the base.
			virtual void Compress(Compressor& data) const;

			// Reads the function type back; false when the data ran out.
			virtual bool Decompress(Decompressor& data);

			// True when this older function's journaled call is made obsolete by the newer one.
			virtual bool OverridesFunction(const Function *function) const;

			// The base completes at once. The method and the state are null for a call that came as a message.
			virtual void Execute(Controller *controller, FunctionMethod *method, ScriptState *state);

			// Executes again with the same arguments.
			virtual void Resume(Controller *controller, FunctionMethod *method, ScriptState *state);

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// The registration of one function type of a controller type, an element of that controller registration's
	// function map, which owns it.
	class FunctionRegistration : public MapElement<FunctionRegistration>
	{
		public:

			enum : uint32
			{
				// Scripts send the call to every machine instead of executing it locally.
				kFunctionRemote		= 1 << 0,
				// The remote call is journaled, so that players who join later receive it.
				kFunctionJournal	= 1 << 1
			};

			enum : int32
			{
				kMaxDisplayNameLength = 63
			};

		private:

			Type								functionType;
			uint32								functionFlags;

			// A copy: records outlive the string tables their names come from.
			String<kMaxDisplayNameLength>		displayName;

		protected:

			// Enters the function map of the controller registration. A function type already present there
			// leaves this record outside the map, and then it belongs to its creator.
			FunctionRegistration(ControllerRegistration *registration, Type type, const char *name, uint32 flags);

		public:

			~FunctionRegistration() override;

			const Type& GetKey(void) const
			{
				return (functionType);
			}

			Type GetFunctionType(void) const
			{
				return (functionType);
			}

			uint32 GetFunctionFlags(void) const
			{
				return (functionFlags);
			}

			// Null when the function has no display name.
			const char *GetDisplayName(void) const
			{
				return ((displayName[0] != 0) ? static_cast<const char *>(displayName) : nullptr);
			}

			// A new function of the registered class; null when memory ran out.
			virtual Function *Construct(void) const = 0;
	};

	// The registration of a function class with a default constructor.
	template <class classType> class FunctionReg : public FunctionRegistration
	{
		public:

			FunctionReg(ControllerRegistration *registration, Type type, const char *name, uint32 flags) : FunctionRegistration(registration, type, name, flags)
			{
			}

			Function *Construct(void) const override
			{
				return (new classType);
			}
	};
}
