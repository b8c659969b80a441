/*
 * Supplies what every node and edge of a shader graph shares: default answers to the compiler's
 * questions, the text of operands, a structural signature, packing, editor settings and
 * construction by type code. An operand's name comes about in three steps: the reading process
 * finds the route into its port, the route rewrites the requested components and sign, and the
 * process at the route's start prints its result in that form. Signatures need the emission index
 * and names need the compile record; both occupy the same union in a process, so the signature has
 * to be built before the records are attached.
 */
#include "shaders/Process.h"
#include "core/StringTable.h"
#include "graphics/ChunkReaders.h"
#include "interface/InterfaceMgr.h"
#include "world/NodeTree.h"

using namespace Kz;

namespace
{
	// Swizzle codes keep the first letter in the highest byte; every shift by 24, 16, 8 and 0
	// below depends on that order.
	constexpr uint32 kSwizzleIdentity = 'xyzw';
	constexpr uint32 kSwizzleIdentityBits = 0x1B;

	const char kComponentLetter[4] = {'x', 'y', 'z', 'w'};

	// Accepts the letters a swizzle may hold, in either case.
	bool SwizzleKeyFilter(uint32 code)
	{
		return (Route::GetSwizzleLetterComponent(code) >= 0);
	}

	const char *const kArbTexcoordName[kInterpolantSlotCount] =
	{
		"fragment.texcoord", "fragment.texcoord[1]", "fragment.texcoord[2]", "fragment.texcoord[3]",
		"fragment.texcoord[4]", "fragment.texcoord[5]", "fragment.texcoord[6]", "fragment.texcoord[7]"
	};

	const char *const kGlslTexcoordName[kInterpolantSlotCount] =
	{
		"gl_TexCoord[0]", "gl_TexCoord[1]", "gl_TexCoord[2]", "gl_TexCoord[3]",
		"gl_TexCoord[4]", "gl_TexCoord[5]", "gl_TexCoord[6]", "gl_TexCoord[7]"
	};
}

Process::Process(Type type, Type baseType)
{
	processType = type;
	baseProcessType = baseType;
	processData = nullptr;
	processPosition[0] = 0;
	processPosition[1] = 0;
	remainingEdgeCount = 0;
	processDepth = 0;
}

Process::Process(const Process& process) : GraphNode<Process, Route>(), ListElement<Process>(), Packable(), Configurable(), Memory<Process>()
{
	processType = process.processType;
	baseProcessType = process.baseProcessType;
	// The union, the edge count and the depth are working values of one pass over one graph, so a
	// copy starts with them cleared instead of pointing at the source's record.
	processData = nullptr;
	processPosition[0] = process.processPosition[0];
	processPosition[1] = process.processPosition[1];
	processComment = process.processComment;
	remainingEdgeCount = 0;
	processDepth = 0;
}

Process::~Process()
{
}

void Process::SetProcessComment(const char *comment)
{
	processComment = (comment) ? comment : "";
}

void Process::Detach(void)
{
	GraphNode<Process, Route>::Detach();
	ListElement<Process>::Detach();
}

int32 Process::GetPortCount(void) const
{
	return (0);
}

uint32 Process::GetPortFlags(int32) const
{
	return (0);
}

const char *Process::GetPortName(int32) const
{
	return (nullptr);
}

// The default keeps a program in ARB form, so a process that can only be written in GLSL must
// override this.
bool Process::ArbCompatible(const ShaderCompileState&) const
{
	return (true);
}

void Process::CopySettings(const Process *)
{
}

// The base signature is the type code, then for each connected port one word with the port in the
// top byte and the start process's emission index below it. Every start process must therefore
// hold its emission index in the union at this point. A class whose code also depends on a setting
// of its own has to override this, or two different programs would sign alike.
int32 Process::GenerateSignature(const ShaderCompileState&, uint32 *signature) const
{
	int32 count = 0;
	signature[count++] = processType;

	int32 portCount = GetPortCount();
	for (int32 port = 0; port < portCount; port++)
	{
		const Route *route = FindIncomingRoute(port);
		if (!route)
		{
			continue;
		}

		signature[count++] = ((uint32) port << 24) | (uint32) route->GetStartNode()->GetEmissionIndex();

		// An unmodified route needs no word of its own: equal graphs with plain routes sign alike.
		uint32 modifier = ((uint32) port << 16) | ((uint32) route->GetRouteNegation() << 8) | route->GetSwizzleBits();
		// The mask drops the port, so a plain route into any port compares equal to 0x1B and adds
		// nothing. A negated but unswizzled route into port 1 gives 0x1011B; its low half 0x011B
		// differs, and the whole word is stored.
		if ((modifier & 0xFFFF) != kSwizzleIdentityBits)
		{
			signature[count++] = modifier;
		}
	}

	return (count);
}

int32 Process::GetRequiredProcesses(const ShaderCompileState&, Type *) const
{
	return (0);
}

void Process::GenerateProcessData(const ShaderCompileState&, ProcessData *) const
{
}

// The sign goes outside the bars, so the absolute value is taken first. Register r2 with one
// component, index 0, and both flags set becomes -|r2.x|. A null operand yields the bare name.
int32 Process::GenerateOperandName(const ShaderCompileState& state, const char *valueName, const OperandDescriptor *operand, char *name)
{
	int32 length = 0;
	bool absolute = ((operand) && (operand->absoluteFlag));
	if ((operand) && (operand->negateFlag))
	{
		name[length++] = '-';
	}

	if (absolute)
	{
		name[length++] = '|';
	}

	length += Text::CopyText(valueName, &name[length]);

	if (operand)
	{
		length += WriteComponentSuffix(operand, state.arbFlag, &name[length]);
	}

	if (absolute)
	{
		name[length++] = '|';
	}

	name[length] = 0;
	return (length);
}

int32 Process::WriteComponentSuffix(const OperandDescriptor *operand, bool arb, char *text)
{
	int32 count = operand->componentCount;
	const uint8 *index = operand->componentIndex;

	bool allEqual = true;
	for (int32 a = 1; a < count; a++)
	{
		allEqual &= (index[a] == index[0]);
	}

	// ARB assembly smears one letter over every component; GLSL needs as many letters as the operand has
	// components, or its vector sizes would not match.
	int32 length = 0;
	// This test comes before the identity test because a single component needs its letter even
	// when it is x: an operand without a suffix would stand for the whole vector.
	if ((count <= 1) || ((allEqual) && (arb)))
	{
		text[length++] = '.';
		text[length++] = kComponentLetter[index[0] & 3];
		return (length);
	}

	bool identity = true;
	for (int32 a = 0; a < count; a++)
	{
		identity &= (index[a] == a);
	}

	// In ARB form a leading run such as xyz can go unwritten, but in GLSL the missing suffix would
	// change the vector size. Three components of r0 in order are r0 in ARB and r0.xyz in GLSL.
	if ((identity) && ((arb) || (count == 4)))
	{
		return (0);
	}

	// ARB assembly has no two- or three-letter swizzles: the last letter given fills the rest.
	int32 letterCount = (arb) ? 4 : count;
	text[length++] = '.';
	for (int32 a = 0; a < letterCount; a++)
	{
		// Indices 1, 0 with a count of 2 come out as .yxxx in ARB and .yx in GLSL.
		int32 position = (a < count) ? a : count - 1;
		text[length++] = kComponentLetter[index[position] & 3];
	}

	return (length);
}

int32 Process::WriteInterpolantName(const ShaderCompileState& state, Type type, const OperandDescriptor *operand, char *name)
{
	const InterpolantEntry *entry = (state.shaderAllocation) ? state.shaderAllocation->FindInterpolant(type) : nullptr;
	if (!entry)
	{
		name[0] = 0;
		return (0);
	}

	// The requested indices count within the interpolant, not within its texture-coordinate set,
	// so they are looked up through the placed ones. If an interpolant sits in z and w of slot 2,
	// a request for its y (index 1) finds component 3 and reads fragment.texcoord[2].w. Count,
	// sign and absolute flag then come from the request; without one, the placed operand is
	// written as it is.
	const OperandDescriptor& placed = entry->interpolantOperand;
	OperandDescriptor mapped = placed;
	if (operand)
	{
		mapped = *operand;
		for (int32 a = 0; a < 4; a++)
		{
			mapped.componentIndex[a] = placed.componentIndex[operand->componentIndex[a] & 3];
		}
	}

	const char *setName = (state.arbFlag) ? kArbTexcoordName[entry->interpolantSlot] : kGlslTexcoordName[entry->interpolantSlot];
	int32 length = 0;
	if (mapped.negateFlag)
	{
		name[length++] = '-';
	}

	if (mapped.absoluteFlag)
	{
		name[length++] = '|';
	}

	length += Text::CopyText(setName, &name[length]);
	length += WriteComponentSuffix(&mapped, state.arbFlag, &name[length]);
	if (mapped.absoluteFlag)
	{
		name[length++] = '|';
	}

	name[length] = 0;
	return (length);
}

// The operand is passed by value because the route rewrites it. The name itself is left to the
// start process through a virtual call, since a result need not live in a register. The start
// process must already hold its compile record.
int32 Process::GenerateInputName(const ShaderCompileState& state, int32 port, OperandDescriptor operand, char *name) const
{
	const Route *route = FindIncomingRoute(port);
	if (!route)
	{
		name[0] = 0;
		return (0);
	}

	route->GenerateOperand(&operand);
	const Process *start = route->GetStartNode();
	return (start->GenerateResultName(state, start->GetProcessData(), &operand, name));
}

int32 Process::GenerateResultName(const ShaderCompileState& state, const ProcessData *data, const OperandDescriptor *operand, char *name) const
{
	// Room for the letter, ten digits and the terminator. The register must have been assigned by
	// now: the record starts with -1, which would print as r-1.
	char registerName[12] = "r";
	Text::IntegerToString(data->resultRegister, &registerName[1], 10);
	return (GenerateOperandName(state, registerName, operand, name));
}

int32 Process::GenerateArbCode(const ShaderCompileState&, const char **) const
{
	return (0);
}

int32 Process::GenerateGlslCode(const ShaderCompileState&, const char **) const
{
	return (0);
}

// If two routes end in the same port, the first in the incoming list is the one found.
Route *Process::FindIncomingRoute(int32 port) const
{
	for (Route *route = GetFirstIncomingEdge(); route; route = route->GetNextIncomingEdge())
	{
		if (route->GetRoutePort() == port)
		{
			return (route);
		}
	}

	return (nullptr);
}

void Process::PackType(Packer& data) const
{
	data << processType;
}

void Process::Pack(Packer& data, uint32 packFlags) const
{
	if (packFlags & kPackEditor)
	{
		data << ChunkHeader{'POSI', 8} << processPosition[0] << processPosition[1];

		// An empty comment is left out, so reading such data does not touch the comment the
		// process already has.
		if (processComment[0] != 0)
		{
			data << ChunkHeader{'CMNT', Packer::GetStringSize(processComment)} << processComment;
		}
	}

	// Written even when no chunk precedes it, because the reader works through a chunk list.
	data << TerminatorChunk;
}

void Process::Unpack(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &Process::UnpackChunk, data, unpackFlags);
}

bool Process::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags)
{
	switch (chunk->chunkType)
	{
		case 'POSI':

			data >> processPosition[0] >> processPosition[1];
			return (true);

		case 'CMNT':

			if (!(unpackFlags & kPackEditor))
			{
				return (false);
			}

			data >> processComment;
			return (true);
	}

	return (false);
}

int32 Process::GetSettingCount(void) const
{
	return (1);
}

Setting *Process::GetSetting(int32 index) const
{
	if (index != 0)
	{
		return (nullptr);
	}

	return (new TextSetting('CMNT', processComment, InterfaceMgr::GetEngineString(StringID('PROC', 'CMNT')), kMaxProcessCommentLength));
}

void Process::SetSetting(const Setting *setting)
{
	// The identifier and the type are both checked because the cast below relies on the setting
	// being a text.
	if ((setting->GetSettingIdentifier() == 'CMNT') && (setting->GetSettingType() == 'TEXT'))
	{
		SetProcessComment(static_cast<const TextSetting *>(setting)->GetText());
	}
}

Process *Process::New(Type type)
{
	Process *process = NewDirect(type);
	if (process)
	{
		return (process);
	}

	// The type code itself serves as a four-byte packed stream in native byte order, so the
	// ordinary construction path can read it without swapping.
	Unpacker data(&type, 4, kPackNativeOrder, 0);
	return (Construct(data, 0));
}

Process *Process::Construct(Unpacker& data, uint32 unpackFlags)
{
	return (Registrable<Process, ProcessRegistration>::Construct(data, unpackFlags));
}

const InterpolantEntry *ShaderAllocation::FindInterpolant(Type type) const
{
	for (int32 a = 0; a < interpolantCount; a++)
	{
		if (interpolantEntry[a].interpolantType == type)
		{
			return (&interpolantEntry[a]);
		}
	}

	return (nullptr);
}

Route::Route(Process *start, Process *finish, int32 port) : GraphEdge<Process, Route>(start, finish)
{
	routePort = port;
	negateFlag = false;
	routeSwizzle = kSwizzleIdentity;
}

Route::Route(const Route& route, Process *start, Process *finish) : GraphEdge<Process, Route>(start, finish), Packable(), Configurable(), Memory<Process>()
{
	routePort = route.routePort;
	negateFlag = route.negateFlag;
	routeSwizzle = route.routeSwizzle;
}

Route::~Route()
{
}

int32 Route::GetSwizzleLetterComponent(uint32 letter)
{
	// Setting bit 0x20 folds upper case onto lower case, so X (0x58) becomes x (0x78).
	switch (letter | 0x20)
	{
		case 'x': case 'r': case 's':
			return (0);

		case 'y': case 'g': case 't':
			return (1);

		case 'z': case 'b': case 'p':
			return (2);

		case 'w': case 'a': case 'q':
			return (3);
	}

	return (-1);
}

// Letters are checked one at a time, so the three alphabets may be mixed. The result is collected
// in a local and stored only after all four pass. Code that decodes a swizzle relies on this: it
// never expects a component of -1.
bool Route::SetRouteSwizzle(uint32 swizzle)
{
	uint32 lower = 0;
	for (int32 shift = 24; shift >= 0; shift -= 8)
	{
		uint32 letter = (swizzle >> shift) & 0xFF;
		if ((letter < 'A') || (GetSwizzleLetterComponent(letter) < 0))
		{
			return (false);
		}

		lower |= (letter | 0x20) << shift;
	}

	routeSwizzle = lower;
	return (true);
}

int32 Route::GetSwizzleComponent(int32 position) const
{
	return (GetSwizzleLetterComponent((routeSwizzle >> (24 - position * 8)) & 0xFF));
}

// Packing components rather than letters makes rgba and xyzw both give 0x1B, so they sign alike.
// For wzyx the components 3, 2, 1, 0 give 0xE4.
uint32 Route::GetSwizzleBits(void) const
{
	uint32 bits = 0;
	for (int32 position = 0; position < 4; position++)
	{
		bits = (bits << 2) | (uint32) GetSwizzleComponent(position);
	}

	return (bits);
}

int32 Route::GetComponentCount(void) const
{
	int32 first = GetSwizzleComponent(0);
	// Components are compared, not letters, so a mix such as xrsx also counts as one component.
	if ((GetSwizzleComponent(1) == first) && (GetSwizzleComponent(2) == first) && (GetSwizzleComponent(3) == first))
	{
		return (1);
	}

	return (GetStartNode()->GetProcessData()->resultComponentCount);
}

void Route::GenerateOperand(OperandDescriptor *operand) const
{
	// An absolute value hides the sign of what is inside it, so the route's negation is dropped
	// there. Otherwise it toggles the flag, and two negations cancel.
	if ((negateFlag) && (!operand->absoluteFlag))
	{
		operand->negateFlag = !operand->negateFlag;
	}

	int32 lastComponent = GetStartNode()->GetProcessData()->resultComponentCount - 1;
	for (int32 a = 0; a < 4; a++)
	{
		// The requested index picks a position in the swizzle, and the letter there picks the
		// component, which is then limited to what the start process delivers. With wzyx, index 0
		// selects component 3; a three-component result lowers that to 2. For a scalar result
		// every index becomes 0.
		int32 component = GetSwizzleComponent(operand->componentIndex[a] & 3);
		operand->componentIndex[a] = (uint8) ((component < lastComponent) ? component : ((lastComponent > 0) ? lastComponent : 0));
	}
}

bool Route::TextToSwizzle(const char *text, uint32 *swizzle)
{
	int32 length = Text::GetTextLength(text);
	if (length == 0)
	{
		*swizzle = kSwizzleIdentity;
		return (true);
	}

	if (length > 4)
	{
		return (false);
	}

	uint32 code = 0;
	for (int32 a = 0; a < 4; a++)
	{
		// Positions past the end repeat the last letter, so zy becomes zyyy and x becomes xxxx.
		uint32 letter = (uint8) text[(a < length) ? a : length - 1];
		if (GetSwizzleLetterComponent(letter) < 0)
		{
			return (false);
		}

		code = (code << 8) | (letter | 0x20);
	}

	*swizzle = code;
	return (true);
}

void Route::SwizzleToText(uint32 swizzle, char *text)
{
	uint32 first = swizzle >> 24;
	// Multiplying by 0x01010101 copies the first letter into all four bytes. The single letter
	// written for an equal swizzle expands to the same code again in TextToSwizzle. The buffer
	// needs five bytes for the longest case.
	int32 length = (swizzle == first * 0x01010101U) ? 1 : 4;
	for (int32 a = 0; a < length; a++)
	{
		text[a] = (char) ((swizzle >> (24 - a * 8)) & 0xFF);
	}

	text[length] = 0;
}

void Route::Pack(Packer& data, uint32) const
{
	data << ChunkHeader{'PORT', 4} << routePort;
	// The flag is widened to 32 bits to match the chunk size of 4 and the uint32 that UnpackChunk
	// reads.
	data << ChunkHeader{'NEGA', 4} << (uint32) negateFlag;
	data << ChunkHeader{'SWIZ', 4} << routeSwizzle;
	data << TerminatorChunk;
}

void Route::Unpack(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &Route::UnpackChunk, data, unpackFlags);
}

bool Route::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case 'PORT':

			data >> routePort;
			return (true);

		case 'NEGA':
		{
			uint32 negate;
			data >> negate;
			negateFlag = (negate != 0);
			return (true);
		}

		case 'SWIZ':
		{
			// A letter outside the swizzle alphabet would select no component: the data is refused.
			uint32 swizzle;
			data >> swizzle;
			// The stream's state is tested first so that a value from a failed read is not judged
			// as a swizzle. A refused swizzle leaves the route's old one in place, and the failure
			// is reported through the stream while the chunk still counts as handled.
			if ((data.GetResult() == kEngineOkay) && (!SetRouteSwizzle(swizzle)))
			{
				data.Invalidate();
			}

			return (true);
		}
	}

	return (false);
}

int32 Route::GetSettingCount(void) const
{
	return (2);
}

Setting *Route::GetSetting(int32 index) const
{
	if (index == 0)
	{
		return (new BooleanSetting('NEGA', negateFlag, InterfaceMgr::GetEngineString(StringID('ROUT', 'NEGA'))));
	}

	if (index == 1)
	{
		char text[5];
		SwizzleToText(routeSwizzle, text);
		return (new TextSetting('SWIZ', text, InterfaceMgr::GetEngineString(StringID('ROUT', 'SWIZ')), 4, &SwizzleKeyFilter));
	}

	return (nullptr);
}

void Route::SetSetting(const Setting *setting)
{
	Type identifier = setting->GetSettingIdentifier();
	Type settingType = setting->GetSettingType();
	if ((identifier == 'NEGA') && (settingType == 'BOOL'))
	{
		negateFlag = static_cast<const BooleanSetting *>(setting)->GetBooleanValue();
	}
	else if ((identifier == 'SWIZ') && (settingType == 'TEXT'))
	{
		// A text that is no swizzle (set from a script) leaves the route as it was.
		uint32 swizzle;
		if (TextToSwizzle(static_cast<const TextSetting *>(setting)->GetText(), &swizzle))
		{
			// Stored without SetRouteSwizzle because TextToSwizzle has already checked the letters
			// and lower-cased them. An empty text resets the route to xyzw.
			routeSwizzle = swizzle;
		}
	}
}

ProcessRegistration::ProcessRegistration(Type type, const char *name, Type category, ProcessAvailability availability) : Registration(type)
{
	processCategory = category;
	processAvailability = availability;
	SetDisplayName(name);
}

ProcessRegistration::~ProcessRegistration()
{
}

void ProcessRegistration::SetDisplayName(const char *name)
{
	displayName = (name) ? name : "";
}

bool ProcessRegistration::Available(int32 graphKind) const
{
	switch (processAvailability)
	{
		case kProcessAvailableAlways:
			return (true);

		case kProcessAvailableNotAmbient:
			return (graphKind != 0);

		case kProcessAvailableLight:
			return (graphKind == 1);

		case kProcessAvailableNever:
			break;
	}

	// Reached for the type that is offered nowhere, and for any value outside the enumeration.
	return (false);
}
