#pragma once

#include "core/Containers.h"
#include "core/Heap.h"
#include "core/Packing.h"
#include "core/Text.h"
#include "graphics/Render.h"
#include "interface/Setting.h"
#include "world/Registration.h"

// A material's shading as a directed graph: each process computes one value from the values that routes carry
// into its input ports. The compiler turns a graph into GPU program text; this file holds what every process
// and route provides to it, and how process types are registered and built by type code.
namespace Kz
{
	class Process;
	class Renderable;
	class RenderSegment;
	class Route;
	class ShaderData;
	class Texture;

	enum ShaderType : int32;
	enum ShaderVariant : int32;

	typedef Graph<Process, Route> ShaderGraph;

	// As the renderables declare it: what a shader data calls before its renderable is drawn.
	typedef void ParameterProc(const Renderable *renderable, const void *cookie);

	// Families of process classes; the compiler tests these codes, never the classes.
	enum : Type
	{
		kProcessBaseOutput		= 'OUTP',
		kProcessBaseTextureMap	= 'TEXM',
		kProcessBaseDerived		= 'DERV',
		kProcessBaseConstant	= 'CNST'
	};

	// Editor annotation: no ports, no routes, packed only with the editing data.
	constexpr Type kProcessSection = 'SECT';

	// Bit of Process::GetPortFlags: the port may stay unconnected.
	constexpr uint32 kProcessPortOptional = 1 << 0;

	enum : int32
	{
		kMaxProcessPortCount		= 4,
		kMaxProcessInterpolantCount	= 5,		// the shadow-mapped light reads four sample positions and a depth
		kMaxProcessTextureCount		= 4,
		kMaxRequiredProcessCount	= 4,
		kMaxProcessCommentLength	= 255,

		// Snippets one process stores for its code.
		kMaxProcessSnippetCount		= 8,

		// A result name with its terminator: a literal vector of four numbers of 15 characters fits.
		kMaxProcessResultNameSize	= 96
	};

	// How an input operand is written: the components taken (indices 0-3 per position), negated and/or absolute.
	struct OperandDescriptor
	{
		int32		componentCount;
		bool		negateFlag;
		bool		absoluteFlag;
		uint8		componentIndex[4];
	};

	enum : int32
	{
		kMaxInterpolantEntryCount	= 16,
		kInterpolantSlotCount		= 8,
		kTemporaryRegisterCount		= 16
	};

	// Where the compiler placed one interpolant: the texture-coordinate set and, in the operand, the components
	// it occupies there (its size is the operand's count).
	struct InterpolantEntry
	{
		Type					interpolantType;
		int32					interpolantSlot;
		OperandDescriptor		interpolantOperand;
	};

	// The registers, interpolants and scratch temporaries one compilation uses.
	struct ShaderAllocation
	{
		int32				highestRegister;
		int32				scratchCount;
		bool				vertexColorFlag;
		int32				viewDirectionCount;		// processes reading the 'VDIR' interpolant
		int32				interpolantCount;
		InterpolantEntry	interpolantEntry[kMaxInterpolantEntryCount];
		uint32				componentMask;			// bit 4 * slot + component: taken
		int32				registerUseCount[kTemporaryRegisterCount];

		const InterpolantEntry *FindInterpolant(Type type) const;
	};

	// What the compiler passes to every process operation. The ARB flag starts true and falls to false as soon
	// as one process cannot be written as ARB assembly; the program is then GLSL. The allocation is there once
	// the interpolants are placed.
	struct ShaderCompileState
	{
		ShaderType				shaderType;
		ShaderVariant			shaderVariant;
		bool					arbFlag;
		const Renderable		*renderable;
		const RenderSegment		*renderSegment;
		ShaderData				*shaderData;
		const ShaderAllocation	*shaderAllocation = nullptr;
	};

	// Texture target kinds of a process's texture reference.
	enum : int32
	{
		kProcessTexture2D,
		kProcessTexture3D,
		kProcessTextureCube,
		kProcessTextureRectangle,
		kProcessTextureArray2D
	};

	// A texture as the program binds it; the object may be null when there is nothing to bind.
	struct ProcessTexture
	{
		const Render::TextureObject		*textureObject;
		int32							textureTarget;
	};

	// One record per process, filled while a graph is compiled.
	struct ProcessData
	{
		// The result takes a register after the inputs whose last consumer this is have freed theirs.
		bool			lateRegisterFlag = false;
		// The result takes a register before any input's is freed, so it never shares one with an input.
		bool			earlyRegisterFlag = false;
		// The result may reuse the register of an input routed into a port below this number.
		int32			inPlacePortLimit = 0;
		int32			scratchCount = 0;
		int32			interpolantCount = 0;
		int32			textureCount = 0;
		int32			resultComponentCount = 0;
		int32			inputComponentCount[kMaxProcessPortCount] = {};
		Type			interpolantType[kMaxProcessInterpolantCount] = {};
		ProcessTexture	textureReference[kMaxProcessTextureCount] = {};
		int32			resultRegister = -1;
		int32			remainingConsumerCount = 0;
		uint8			textureUnit[kMaxProcessTextureCount] = {};
	};

	// A node of a shader graph. It belongs to exactly one graph; deleting it deletes its routes. Besides the
	// graph, it can sit in one working list of the compiler at a time. Copies and routes come from the
	// "Process" heap.
	class Process : public GraphNode<Process, Route>, public ListElement<Process>, public Packable, public Configurable, public Memory<Process>
	{
		private:

			Type				processType;
			Type				baseProcessType;

			// Holds, in turn, the clone made while a graph is copied, the emission index while a signature is
			// built (and the position while a graph is packed or read), then the process's compile record.
			union
			{
				Process			*cloneProcess;
				int32			emissionIndex;
				ProcessData		*processData;
			};

			int32				processPosition[2];
			String<kMaxProcessCommentLength>	processComment;

			uint16				remainingEdgeCount;
			uint16				processDepth;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

			// The kinds without a registration that a graph may still name: built by their class alone.
			static Process *NewDirect(Type type);

		protected:

			explicit Process(Type type, Type baseType = 0);

			// Writes a value named by the program as an operand: the minus sign, the bars of an absolute value
			// and the component suffix around the name. Returns the length.
			static int32 GenerateOperandName(const ShaderCompileState& state, const char *valueName, const OperandDescriptor *operand, char *name);


			// Copies the type, base type, position and comment; never the routes or list memberships.
			Process(const Process& process);

		public:

			~Process() override;

			Process& operator =(const Process&) = delete;

			// The graph order and the graph's node list.
			Process *Previous(void) const
			{
				return (GraphNode<Process, Route>::Previous());
			}

			Process *Next(void) const
			{
				return (GraphNode<Process, Route>::Next());
			}

			// The compiler's working list the process is on, and its neighbours there.
			List<Process> *GetWorkList(void) const
			{
				return (ListElement<Process>::GetOwningList());
			}

			Process *GetPreviousWorkProcess(void) const
			{
				return (ListElement<Process>::Previous());
			}

			Process *GetNextWorkProcess(void) const
			{
				return (ListElement<Process>::Next());
			}

			Type GetProcessType(void) const
			{
				return (processType);
			}

			Type GetBaseProcessType(void) const
			{
				return (baseProcessType);
			}

			Process *GetCloneProcess(void) const
			{
				return (cloneProcess);
			}

			void SetCloneProcess(Process *process)
			{
				cloneProcess = process;
			}

			int32 GetEmissionIndex(void) const
			{
				return (emissionIndex);
			}

			void SetEmissionIndex(int32 index)
			{
				emissionIndex = index;
			}

			ProcessData *GetProcessData(void) const
			{
				return (processData);
			}

			void SetProcessData(ProcessData *data)
			{
				processData = data;
			}

			const int32 *GetProcessPosition(void) const
			{
				return (processPosition);
			}

			void SetProcessPosition(int32 x, int32 y)
			{
				processPosition[0] = x;
				processPosition[1] = y;
			}

			const char *GetProcessComment(void) const
			{
				return (processComment);
			}

			// Cut to 255 characters; null clears it.
			void SetProcessComment(const char *comment);

			uint16 GetRemainingEdgeCount(void) const
			{
				return (remainingEdgeCount);
			}

			void SetRemainingEdgeCount(uint16 count)
			{
				remainingEdgeCount = count;
			}

			uint16 GetProcessDepth(void) const
			{
				return (processDepth);
			}

			void SetProcessDepth(uint16 depth)
			{
				processDepth = depth;
			}

			// Takes the process out of its graph and its working list; its routes stay with it.
			void Detach(void) override;

			// A new process of the same class, type, base type, position, comment and class data, without routes;
			// null when memory ran out.
			virtual Process *Replicate(void) const = 0;

			virtual int32 GetPortCount(void) const;
			virtual uint32 GetPortFlags(int32 port) const;
			// Null when the port has no display name.
			virtual const char *GetPortName(int32 port) const;

			virtual bool ArbCompatible(const ShaderCompileState& state) const;

			// Hands run-time settings from the process a clone was made from to the clone.
			virtual void CopySettings(const Process *process);

			// Appends the words that tell this process's code apart to signature; returns their count.
			virtual int32 GenerateSignature(const ShaderCompileState& state, uint32 *signature) const;

			// Writes up to four type codes of derived processes this one reads; returns their count.
			virtual int32 GetRequiredProcesses(const ShaderCompileState& state, Type *type) const;

			virtual void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const;

			// Writes the name of the result (as an input operand when operand is given) and returns its length.
			// The name takes at most kMaxProcessResultNameSize bytes with the terminator.
			virtual int32 GenerateResultName(const ShaderCompileState& state, const ProcessData *data, const OperandDescriptor *operand, char *name) const;

			// Stores pointers to the program snippets of this process (at most kMaxProcessSnippetCount); returns
			// their count.
			virtual int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const;
			virtual int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const;

			// The route that ends in the given input port, or null.
			Route *FindIncomingRoute(int32 port) const;

			// Writes the operand of the route into the port as this process's input reads it: the start
			// process's result through the route's negation and swizzle. Empty when the port has no route.
			int32 GenerateInputName(const ShaderCompileState& state, int32 port, OperandDescriptor operand, char *name) const;

			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			// A new process of the type: the kinds that have no registration but are read back are built
			// directly, the others as if read from packed data; null when nothing builds the type.
			static Process *New(Type type);

			// The component suffix of an operand ('.' and letters, or nothing), in the shortest form the program
			// language allows; GLSL repeats a single letter to the operand's count. Returns the length.
			static int32 WriteComponentSuffix(const OperandDescriptor *operand, bool arb, char *text);

			// The operand that names an interpolant: its texture-coordinate set and the components it occupies,
			// mapped through the requested components when an operand is given. Nothing when it was not placed.
			static int32 WriteInterpolantName(const ShaderCompileState& state, Type type, const OperandDescriptor *operand, char *name);

			// A new default process of the type at the cursor, which stays there; null when nothing builds it.
			static Process *Construct(Unpacker& data, uint32 unpackFlags = 0);

			// Makes the registrations of the engine's process types on the first call, and names them from the
			// interface's string table on every call.
			static void RegisterStandardProcesses(void);
	};

	// An edge of a shader graph: the result of the start process goes into one input port of the finish
	// process, optionally negated and with its components reordered by the swizzle, a four-letter code
	// ('xyzw' when unchanged).
	class Route : public GraphEdge<Process, Route>, public Packable, public Configurable, public Memory<Process>
	{
		private:

			int32		routePort;
			bool		negateFlag;
			uint32		routeSwizzle;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			// Links the route into both processes' lists.
			Route(Process *start, Process *finish, int32 port);

			// Port, negation and swizzle of another route, between new ends.
			Route(const Route& route, Process *start, Process *finish);

			~Route() override;

			int32 GetRoutePort(void) const
			{
				return (routePort);
			}

			void SetRoutePort(int32 port)
			{
				routePort = port;
			}

			bool GetRouteNegation(void) const
			{
				return (negateFlag);
			}

			void SetRouteNegation(bool negate)
			{
				negateFlag = negate;
			}

			uint32 GetRouteSwizzle(void) const
			{
				return (routeSwizzle);
			}

			// False, leaving the swizzle unchanged, unless all four letters are among x y z w, r g b a, s t p q
			// in either case. The swizzle is kept in lower case.
			bool SetRouteSwizzle(uint32 swizzle);

			// The component (0-3) that position 0-3 of the swizzle selects.
			int32 GetSwizzleComponent(int32 position) const;

			// The swizzle's component indices in bits 7-6 (first letter) down to 1-0 (fourth): 0x1B for xyzw.
			uint32 GetSwizzleBits(void) const;

			// How many components the finish process reads: 1 when the swizzle repeats one component, else what
			// the start process delivers. Valid while the start process holds its compile record.
			int32 GetComponentCount(void) const;

			// Applies the route's negation and swizzle to the operand the finish process asks for, before the
			// start process names its result. Valid while the start process holds its compile record.
			void GenerateOperand(OperandDescriptor *operand) const;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			// The component a swizzle letter selects, or -1 for any other character.
			static int32 GetSwizzleLetterComponent(uint32 letter);

			// The swizzle a text gives: empty is 'xyzw', letters are lower-cased and missing positions repeat the
			// last letter. False for a text longer than four letters or holding another character.
			static bool TextToSwizzle(const char *text, uint32 *swizzle);

			// The four letters, or one when all four are equal.
			static void SwizzleToText(uint32 swizzle, char *text);
	};

	// Which graphs offer a registered process type in the editor: the ambient graph is kind 0, the light graph 1.
	enum ProcessAvailability : int32
	{
		kProcessAvailableAlways,
		kProcessAvailableNever,
		kProcessAvailableNotAmbient,		// any graph kind but 0
		kProcessAvailableLight				// graph kind 1 only
	};

	// The registration of a process type: how to build a default process, its display name and its category.
	class ProcessRegistration : public Registration<Process, ProcessRegistration>
	{
		public:

			enum : int32
			{
				kMaxDisplayNameLength = 63
			};

		private:

			Type							processCategory;
			ProcessAvailability				processAvailability;

			// A copy: records outlive the string tables their names come from.
			String<kMaxDisplayNameLength>	displayName;

		protected:

			// A type already registered leaves this record outside the map; the first stays in force.
			ProcessRegistration(Type type, const char *name, Type category, ProcessAvailability availability);

		public:

			~ProcessRegistration() override;

			Type GetProcessCategory(void) const
			{
				return (processCategory);
			}

			const char *GetDisplayName(void) const
			{
				return (displayName);
			}

			// Copied, cut to 63 characters; null leaves the name empty.
			void SetDisplayName(const char *name);

			// A new default process of the type, or null when memory ran out.
			virtual Process *Construct(void) const = 0;

			virtual bool Available(int32 graphKind) const;
	};

	// The registration of a process class with a default constructor.
	template <class classType> class ProcessReg : public ProcessRegistration
	{
		public:

			ProcessReg(Type type, const char *name, Type category, ProcessAvailability availability = kProcessAvailableAlways) : ProcessRegistration(type, name, category, availability)
			{
			}

			Process *Construct(void) const override
			{
				return (new classType);
			}
	};
}
