/*
 * Supplies the basic nodes of a shader graph: a section box for the editor, constants, built-in
 * fragment inputs, component merges and the base of the output nodes. When a shader is compiled, a
 * node reports its component counts through GenerateProcessData and then yields either a name for
 * its value or lines of ARB or GLSL code. A constant is either a literal written into the program
 * text or, once it has a parameter slot, a program parameter fed by a callback that reads the
 * value through a stored pointer. Settings and packed data stack by class: a class handles its own
 * part and leaves the rest to its base.
 */
#include "shaders/BasicProcesses.h"
#include "core/StringTable.h"
#include "graphics/Render.h"
#include "graphics/Renderable.h"
#include "interface/InterfaceMgr.h"
#include "world/NodeTree.h"

#include <cstring>

using namespace Kz;

namespace
{
	// Constants are read through an untyped pointer as four consecutive floats, and the section
	// colour is packed as a 16-byte chunk. Both depend on these sizes.
	static_assert(sizeof(Vector4D) == 16);
	static_assert(sizeof(ColorRGBA) == 16);

	const ColorRGBA kDefaultSectionColor(0.96875F, 0.96875F, 0.96875F, 1.0F);

	// The index is the parameter slot, the same number the callbacks pass to
	// SetFragmentProgramParameter, so the order must not change: slot 3 is read in the program as
	// entry 3 and uploaded as parameter 3.
	const char *const kArbParameterName[kConstantParameterCount] =
	{
		"program.env[0]", "program.env[1]", "program.env[2]", "program.env[3]",
		"program.env[4]", "program.env[5]", "program.env[6]", "program.env[7]"
	};

	const char *const kGlslParameterName[kConstantParameterCount] =
	{
		"program.constant0", "program.constant1", "program.constant2", "program.constant3",
		"program.constant4", "program.constant5", "program.constant6", "program.constant7"
	};

	// The literal's numbers take at most 15 characters each.
	constexpr int32 kMaxLiteralNumberLength = 15;

	// One callback per slot and kind: a shader data keeps each callback once, so two constants of one kind on
	// one slot upload the value of the first that was compiled.
	template <int32 slot> void ScalarParameterProc(const Renderable *, const void *cookie)
	{
		// The cookie is the address of the live value, read at each call, so an edited constant
		// takes effect without recompiling. The scalar fills all four components, so whichever
		// component the program selects gives the same number.
		float value;
		memcpy(&value, cookie, 4);
		Render::SetFragmentProgramParameter(slot, value, value, value, value);
	}

	// Reads 16 bytes from the cookie, so it may be paired only with constants that hold four
	// floats. GenerateProcessData makes that choice from valueCount.
	template <int32 slot> void VectorParameterProc(const Renderable *, const void *cookie)
	{
		float value[4];
		memcpy(value, cookie, 16);
		Render::SetFragmentProgramParameter(slot, value[0], value[1], value[2], value[3]);
	}

	// A callback receives no slot, so the slot is baked in as a template argument and this table
	// turns a run-time slot into the matching function. The index must already be in range.
	ParameterProc *const kScalarParameterProc[kConstantParameterCount] =
	{
		&ScalarParameterProc<0>, &ScalarParameterProc<1>, &ScalarParameterProc<2>, &ScalarParameterProc<3>,
		&ScalarParameterProc<4>, &ScalarParameterProc<5>, &ScalarParameterProc<6>, &ScalarParameterProc<7>
	};

	ParameterProc *const kVectorParameterProc[kConstantParameterCount] =
	{
		&VectorParameterProc<0>, &VectorParameterProc<1>, &VectorParameterProc<2>, &VectorParameterProc<3>,
		&VectorParameterProc<4>, &VectorParameterProc<5>, &VectorParameterProc<6>, &VectorParameterProc<7>
	};

	// Menu item 0 stands for a literal and item n for slot n - 1, the same offset that GetSetting
	// and SetSetting of ConstantProcess apply.
	const Type kSlotItemTitle[kConstantParameterCount + 1] = {'CNST', 'PRM0', 'PRM1', 'PRM2', 'PRM3', 'PRM4', 'PRM5', 'PRM6', 'PRM7'};

	// In component order. GetSetting and SetSetting of VectorProcess use the same index for the
	// identifier and for the x, y, z, w value.
	const Type kVectorSettingIdentifier[4] = {'XXXX', 'YYYY', 'ZZZZ', 'WWWW'};

	const char *const kMergePortName[4] = {"x", "y", "z", "w"};

	// Indexed by the number of inputs less two. '#' is the result and %n the input on port n, and
	// each instruction writes a single component, so the result is complete only after the last
	// line.
	const char *const kMergeArbCode[3] =
	{
		"MOV\t\t#.x, %0.x;\nMOV\t\t#.y, %1.y;\n",
		"MOV\t\t#.x, %0.x;\nMOV\t\t#.y, %1.y;\nMOV\t\t#.z, %2.z;\n",
		"MOV\t\t#.x, %0.x;\nMOV\t\t#.y, %1.y;\nMOV\t\t#.z, %2.z;\nMOV\t\t#.w, %3.w;\n"
	};

	const char *const kMergeGlslCode[3] =
	{
		"#.x = %0.x;\n#.y = %1.y;\n",
		"#.x = %0.x;\n#.y = %1.y;\n#.z = %2.z;\n",
		"#.x = %0.x;\n#.y = %1.y;\n#.z = %2.z;\n#.w = %3.w;\n"
	};

	const char *ProcessString(Type group, Type key)
	{
		return (InterfaceMgr::GetEngineString(StringID('PROC', group, key)));
	}

	// A float setting from a text field: what does not read as a number reads as 0.
	bool ReadFloatSetting(const Setting *setting, Type identifier, float *value)
	{
		// The type test is what makes the downcast below valid. On a mismatch the value stays
		// untouched, and false tells the caller to offer the setting to its base class.
		if ((setting->GetSettingIdentifier() != identifier) || (setting->GetSettingType() != 'TEXT'))
		{
			return (false);
		}

		*value = Text::StringToFloat(static_cast<const TextSetting *>(setting)->GetText());
		return (true);
	}

	bool ReadColorSetting(const Setting *setting, ColorRGBA *color)
	{
		if ((setting->GetSettingIdentifier() != 'COLR') || (setting->GetSettingType() != 'COLR'))
		{
			return (false);
		}

		*color = static_cast<const ColorSetting *>(setting)->GetColor();
		return (true);
	}

	// The operand a constant is named with when nobody asked for particular components.
	OperandDescriptor FullOperand(int32 count)
	{
		// Components in their natural order without sign changes. With a count of 1 only component
		// 0 is meant.
		return (OperandDescriptor{count, false, false, {0, 1, 2, 3}});
	}

	// One number of a literal, with the operand's absolute value and negation applied in that order.
	int32 WriteLiteralNumber(float value, const OperandDescriptor *operand, char *text)
	{
		// The order matters when both flags are set: 2.5 and -2.5 both come out as -2.5. Negating
		// first would lose the minus sign.
		if (operand->absoluteFlag)
		{
			value = (value < 0.0F) ? -value : value;
		}

		if (operand->negateFlag)
		{
			value = -value;
		}

		return (Text::FloatToString(value, text, kMaxLiteralNumberLength));
	}
}

SectionProcess::SectionProcess() : Process(kProcessSection), sectionColor(kDefaultSectionColor)
{
	sectionWidth = 0.0F;
	sectionHeight = 0.0F;
}

SectionProcess::SectionProcess(const SectionProcess& sectionProcess) : Process(sectionProcess), sectionColor(sectionProcess.sectionColor)
{
	sectionWidth = sectionProcess.sectionWidth;
	sectionHeight = sectionProcess.sectionHeight;
}

SectionProcess::~SectionProcess()
{
}

Process *SectionProcess::Replicate(void) const
{
	return (new SectionProcess(*this));
}

void SectionProcess::Pack(Packer& data, uint32 packFlags) const
{
	Process::Pack(data, packFlags);

	// The chunk sizes must equal the bytes that follow: two floats make 8, four make 16. The
	// terminator closes the list that UnpackChunkList reads.
	data << ChunkHeader{'SIZE', 8} << sectionWidth << sectionHeight;
	data << ChunkHeader{'COLR', 16} << sectionColor;
	data << TerminatorChunk;
}

void SectionProcess::Unpack(Unpacker& data, uint32 unpackFlags)
{
	// The base data comes first, as Pack wrote it.
	Process::Unpack(data, unpackFlags);
	UnpackChunkList(this, &SectionProcess::UnpackSectionChunk, data, unpackFlags);
}

// The result says whether the chunk was recognised and its data read. Reads must match the order
// and sizes in Pack.
bool SectionProcess::UnpackSectionChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case 'SIZE':

			data >> sectionWidth >> sectionHeight;
			return (true);

		case 'COLR':

			data >> sectionColor;
			return (true);
	}

	return (false);
}

int32 SectionProcess::GetSettingCount(void) const
{
	return (Process::GetSettingCount() + 1);
}

Setting *SectionProcess::GetSetting(int32 index) const
{
	// The colour sits directly after the base settings, so its index is the base count. A subclass
	// that adds settings has to count on from this class in the same way.
	if (index == Process::GetSettingCount())
	{
		return (new ColorSetting('COLR', sectionColor, ProcessString('SECT', 'COLR'), ProcessString('SECT', 'PICK')));
	}

	return (Process::GetSetting(index));
}

void SectionProcess::SetSetting(const Setting *setting)
{
	if (!ReadColorSetting(setting, &sectionColor))
	{
		Process::SetSetting(setting);
	}
}

// The value belongs to the derived class and is not yet constructed when this runs, so only its
// address may be stored here, not read.
ConstantProcess::ConstantProcess(Type type, const void *value, int32 count) : Process(type, kProcessBaseConstant)
{
	parameterSlot = kConstantParameterNone;
	valuePointer = value;
	valueCount = count;
}

// The copy takes the address of its own value, passed by the derived class. Copying the source's
// valuePointer instead would tie the new process to the source's storage.
ConstantProcess::ConstantProcess(const ConstantProcess& constantProcess, const void *value) : Process(constantProcess)
{
	parameterSlot = constantProcess.parameterSlot;
	valuePointer = value;
	valueCount = constantProcess.valueCount;
}

ConstantProcess::~ConstantProcess()
{
}

void ConstantProcess::ReadValue(float *value) const
{
	// Fills valueCount floats only. For a scalar the rest of the caller's array stays unset, so
	// code that reads other components must be dealing with a four-value constant.
	memcpy(value, valuePointer, valueCount * 4);
}

void ConstantProcess::SetParameterSlot(int32 slot)
{
	// Whatever is out of range, such as -1 or 8, becomes a literal. The parameter tables are
	// indexed without further checks because of this.
	parameterSlot = ((slot >= 0) && (slot < kConstantParameterCount)) ? slot : kConstantParameterNone;
}

// The cast is unchecked and valueCount is not copied, so the source must be a constant of the same
// kind. From then on the source's storage is read, so it must outlive this use, and SetValue on
// the clone no longer affects what ReadValue returns.
void ConstantProcess::CopySettings(const Process *process)
{
	// A compiled clone reads its source's value, so a parameter changes without a new program.
	valuePointer = static_cast<const ConstantProcess *>(process)->valuePointer;
}

int32 ConstantProcess::GenerateSignature(const ShaderCompileState& state, uint32 *signature) const
{
	int32 count = Process::GenerateSignature(state, signature);
	// A literal scalar adds two words, the slot and its float's bits, and a literal vector or
	// colour adds five. A parameter adds just the slot, so changing its value leaves the signature
	// the same.
	signature[count++] = (uint32) parameterSlot;

	// A literal is part of the program text; a parameter's value is not.
	if (parameterSlot == kConstantParameterNone)
	{
		memcpy(&signature[count], valuePointer, valueCount * 4);
		count += valueCount;
	}

	return (count);
}

void ConstantProcess::GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const
{
	data->resultComponentCount = valueCount;

	// Without shader data only the component count is recorded. The address is registered rather
	// than the value, so the storage must remain valid for as long as the callback can run.
	if ((parameterSlot != kConstantParameterNone) && (state.shaderData))
	{
		ParameterProc *proc = (valueCount == 1) ? kScalarParameterProc[parameterSlot] : kVectorParameterProc[parameterSlot];
		state.shaderData->AddParameterCallback(proc, valuePointer);
	}
}

int32 ConstantProcess::GenerateResultName(const ShaderCompileState& state, const ProcessData *, const OperandDescriptor *operand, char *name) const
{
	// Stands in for a null operand, which means the whole value in order. It is declared outside
	// the test because operand keeps pointing at it until the name is written.
	OperandDescriptor full = FullOperand(valueCount);
	if (!operand)
	{
		operand = &full;
	}

	// A parameter's absolute value and negation must be expressed in the program, so the operand
	// goes along with the name. For a literal they are worked into the digits instead.
	if (parameterSlot != kConstantParameterNone)
	{
		const char *parameterName = (state.arbFlag) ? kArbParameterName[parameterSlot] : kGlslParameterName[parameterSlot];
		return (GenerateOperandName(state, parameterName, operand, name));
	}

	return (GenerateLiteralName(state, operand, name));
}

// The general form; the derived classes override it where a shorter one will do.
int32 ConstantProcess::GenerateLiteralName(const ShaderCompileState& state, const OperandDescriptor *operand, char *name) const
{
	return (GenerateLiteral(state, operand, name));
}

int32 ConstantProcess::GenerateLiteralNumber(int32 component, const OperandDescriptor *operand, char *name) const
{
	float value[4];
	ReadValue(value);
	int32 length = WriteLiteralNumber(value[component & 3], operand, name);
	name[length] = 0;
	return (length);
}

int32 ConstantProcess::GenerateArbNumber(int32 component, const OperandDescriptor *operand, char *name) const
{
	// The scalar instructions take no bare number: it is a vector of one, and selected.
	name[0] = '{';
	// The length starts at 1 for the brace, and the closing text overwrites the terminator that
	// GenerateLiteralNumber left. A number n becomes {n}.x.
	int32 length = 1 + GenerateLiteralNumber(component, operand, &name[1]);
	return (length + Text::CopyText("}.x", &name[length]));
}

int32 ConstantProcess::GenerateGlslNumber(int32 component, const OperandDescriptor *operand, char *name) const
{
	// A vector made of the number: GLSL takes no float where a function or an assignment wants a vector.
	int32 count = operand->componentCount;
	// For one component the bare number is enough. For three, a number n becomes float3(n), and
	// counts above 4 are written as 4.
	if (count <= 1)
	{
		return (GenerateLiteralNumber(component, operand, name));
	}

	int32 length = Text::CopyText("float", name);
	name[length++] = (char) ('0' + ((count < 4) ? count : 4));
	name[length++] = '(';
	length += GenerateLiteralNumber(component, operand, &name[length]);
	name[length++] = ')';
	name[length] = 0;
	return (length);
}

// Writes the numbers in the order of componentIndex. With the value (1, 2, 3, 4) and the indices
// 2, 1, 0, 0 at a count of 3, GLSL gets 3, 2, 1 inside float3 and ARB gets 3, 2, 1, 1 in braces.
// At 15 characters a number the longest result is 74 characters and the terminator, which name
// must have room for.
int32 ConstantProcess::GenerateLiteral(const ShaderCompileState& state, const OperandDescriptor *operand, char *name) const
{
	float value[4];
	ReadValue(value);

	// ARB vectors always take four numbers; GLSL builds a vector of the size asked for.
	int32 count = (operand->componentCount < 1) ? 1 : ((operand->componentCount > 4) ? 4 : operand->componentCount);
	int32 length = 0;
	if (state.arbFlag)
	{
		name[length++] = '{';
		// All four indices are read from here on, even if fewer components were asked for, so the
		// operand must have all of them filled in.
		count = 4;
	}
	else
	{
		length += Text::CopyText("float", &name[length]);
		name[length++] = (char) ('0' + count);
		name[length++] = '(';
	}

	for (int32 a = 0; a < count; a++)
	{
		if (a != 0)
		{
			name[length++] = ',';
			name[length++] = ' ';
		}

		length += WriteLiteralNumber(value[operand->componentIndex[a] & 3], operand, &name[length]);
	}

	name[length++] = (state.arbFlag) ? '}' : ')';

	// A scalar instruction takes only a selected component.
	if ((state.arbFlag) && (operand->componentCount <= 1))
	{
		name[length++] = '.';
		name[length++] = 'x';
	}

	name[length] = 0;
	return (length);
}

void ConstantProcess::Pack(Packer& data, uint32 packFlags) const
{
	Process::Pack(data, packFlags);

	// No chunk header here: the slot and then valueCount floats, 4 bytes for a scalar and 16 for
	// the others. Unpack must read the same count in the same order.
	data << parameterSlot;
	float value[4];
	ReadValue(value);
	for (int32 a = 0; a < valueCount; a++)
	{
		data << value[a];
	}
}

void ConstantProcess::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Process::Unpack(data, unpackFlags);

	int32 slot;
	// A scalar reads one float, and the zeros give SetValue defined numbers for the other three.
	float value[4] = {0.0F, 0.0F, 0.0F, 0.0F};
	data >> slot;
	for (int32 a = 0; a < valueCount; a++)
	{
		data >> value[a];
	}

	// Tested before anything is stored, so after a failed read this class's slot and value stay as
	// they were.
	if (data.GetResult() != kEngineOkay)
	{
		return;
	}

	// The parameter tables have eight entries: a slot beyond them makes the constant a literal.
	SetParameterSlot(slot);

	// The derived class stores the value in its own type. The pointer does not change, so
	// ReadValue sees the new value while it points at that member.
	SetValue(Vector4D(value[0], value[1], value[2], value[3]));
}

int32 ConstantProcess::GetSettingCount(void) const
{
	return (Process::GetSettingCount() + 1);
}

Setting *ConstantProcess::GetSetting(int32 index) const
{
	// The slot menu follows the base settings directly; the derived classes place their values
	// after it.
	if (index != Process::GetSettingCount())
	{
		return (Process::GetSetting(index));
	}

	MenuSetting *menu = new MenuSetting('SLOT', parameterSlot + 1, ProcessString('CNST', 'SLOT'), kConstantParameterCount + 1);
	if (menu)
	{
		for (int32 item = 0; item <= kConstantParameterCount; item++)
		{
			menu->SetItemTitle(item, InterfaceMgr::GetEngineString(StringID('PROC', 'CNST', 'SLOT', kSlotItemTitle[item])));
		}
	}

	return (menu);
}

void ConstantProcess::SetSetting(const Setting *setting)
{
	if ((setting->GetSettingIdentifier() == 'SLOT') && (setting->GetSettingType() == 'MENU'))
	{
		// Item 0 gives -1, which SetParameterSlot turns into a literal, and item 3 gives slot 2.
		SetParameterSlot(static_cast<const MenuSetting *>(setting)->GetMenuSelection() - 1);
		return;
	}

	Process::SetSetting(setting);
}

ScalarProcess::ScalarProcess() : ConstantProcess('SCLR', &scalarValue, 1)
{
	scalarValue = 1.0F;
}

ScalarProcess::ScalarProcess(const ScalarProcess& scalarProcess) : ConstantProcess(scalarProcess, &scalarValue)
{
	scalarValue = scalarProcess.scalarValue;
}

ScalarProcess::~ScalarProcess()
{
}

// Takes x and ignores the other components, which Unpack passes as zero.
void ScalarProcess::SetValue(const Vector4D& value)
{
	scalarValue = value.x;
}

Process *ScalarProcess::Replicate(void) const
{
	return (new ScalarProcess(*this));
}

// Component 0 is written whatever the operand's indices say, as there is only one number to
// choose. The operand still matters for its sign flags and, in GLSL, for the size of the vector.
int32 ScalarProcess::GenerateLiteralName(const ShaderCompileState& state, const OperandDescriptor *operand, char *name) const
{
	// One number, which ARB must write as a vector and then select.
	if (!state.arbFlag)
	{
		return (GenerateGlslNumber(0, operand, name));
	}

	return (GenerateArbNumber(0, operand, name));
}

int32 ScalarProcess::GetSettingCount(void) const
{
	return (ConstantProcess::GetSettingCount() + 1);
}

Setting *ScalarProcess::GetSetting(int32 index) const
{
	if (index == ConstantProcess::GetSettingCount())
	{
		return (new TextSetting('VALU', scalarValue, ProcessString('SCLR', 'VALU')));
	}

	return (ConstantProcess::GetSetting(index));
}

void ScalarProcess::SetSetting(const Setting *setting)
{
	// The text is converted straight into scalarValue, which valuePointer normally refers to, so a
	// parameter shows the new number at its next upload.
	if (!ReadFloatSetting(setting, 'VALU', &scalarValue))
	{
		ConstantProcess::SetSetting(setting);
	}
}

VectorProcess::VectorProcess() : ConstantProcess('VCTR', &vectorValue, 4), vectorValue(0.0F, 0.0F, 0.0F, 0.0F)
{
}

VectorProcess::VectorProcess(const VectorProcess& vectorProcess) : ConstantProcess(vectorProcess, &vectorValue), vectorValue(vectorProcess.vectorValue)
{
}

VectorProcess::~VectorProcess()
{
}

void VectorProcess::SetValue(const Vector4D& value)
{
	vectorValue = value;
}

Process *VectorProcess::Replicate(void) const
{
	return (new VectorProcess(*this));
}

int32 VectorProcess::GenerateLiteralName(const ShaderCompileState& state, const OperandDescriptor *operand, char *name) const
{
	// One component asked for, however often, is a plain number in both languages.
	bool single = true;
	// Compares each index with the first. The indices 1, 1, 1 count as single and give component 1
	// once, as float3(n) in GLSL or {n}.x in ARB, while 0, 1 needs the full form. With one
	// component the loop does not run and the answer is single.
	for (int32 a = 1; a < operand->componentCount; a++)
	{
		single &= (operand->componentIndex[a] == operand->componentIndex[0]);
	}

	if (single)
	{
		return ((state.arbFlag) ? GenerateArbNumber(operand->componentIndex[0], operand, name) : GenerateGlslNumber(operand->componentIndex[0], operand, name));
	}

	return (GenerateLiteral(state, operand, name));
}

int32 VectorProcess::GetSettingCount(void) const
{
	return (ConstantProcess::GetSettingCount() + 4);
}

Setting *VectorProcess::GetSetting(int32 index) const
{
	// Indices below the base count give a negative component and fall through to the base class,
	// as do those past the fourth value.
	int32 component = index - ConstantProcess::GetSettingCount();
	if ((component >= 0) && (component < 4))
	{
		const float value[4] = {vectorValue.x, vectorValue.y, vectorValue.z, vectorValue.w};
		return (new TextSetting(kVectorSettingIdentifier[component], value[component], ProcessString('VCTR', kVectorSettingIdentifier[component])));
	}

	return (ConstantProcess::GetSetting(index));
}

void VectorProcess::SetSetting(const Setting *setting)
{
	// Pointers to the members let ReadFloatSetting store into the matching component. It writes
	// nothing on a mismatch, so trying the four in turn leaves the others alone.
	float *value[4] = {&vectorValue.x, &vectorValue.y, &vectorValue.z, &vectorValue.w};
	for (int32 component = 0; component < 4; component++)
	{
		if (ReadFloatSetting(setting, kVectorSettingIdentifier[component], value[component]))
		{
			return;
		}
	}

	ConstantProcess::SetSetting(setting);
}

ColorProcess::ColorProcess() : ConstantProcess('COLR', &colorValue, 4), colorValue(1.0F, 1.0F, 1.0F, 1.0F)
{
}

ColorProcess::ColorProcess(const ColorProcess& colorProcess) : ConstantProcess(colorProcess, &colorValue), colorValue(colorProcess.colorValue)
{
}

ColorProcess::~ColorProcess()
{
}

void ColorProcess::SetValue(const Vector4D& value)
{
	colorValue = ColorRGBA(value.x, value.y, value.z, value.w);
}

Process *ColorProcess::Replicate(void) const
{
	return (new ColorProcess(*this));
}

int32 ColorProcess::GenerateLiteralName(const ShaderCompileState& state, const OperandDescriptor *operand, char *name) const
{
	// ARB writes a colour as four numbers even where one is read.
	if ((!state.arbFlag) && (operand->componentCount == 1))
	{
		return (GenerateLiteralNumber(operand->componentIndex[0], operand, name));
	}

	return (GenerateLiteral(state, operand, name));
}

int32 ColorProcess::GetSettingCount(void) const
{
	return (ConstantProcess::GetSettingCount() + 1);
}

Setting *ColorProcess::GetSetting(int32 index) const
{
	if (index == ConstantProcess::GetSettingCount())
	{
		return (new ColorSetting('COLR', colorValue, ProcessString('COLR', 'COLR'), ProcessString('COLR', 'PICK'), 1));
	}

	return (ConstantProcess::GetSetting(index));
}

void ColorProcess::SetSetting(const Setting *setting)
{
	if (!ReadColorSetting(setting, &colorValue))
	{
		ConstantProcess::SetSetting(setting);
	}
}

// Keeps the pointers, not copies, so the names must outlive the process. The derived classes pass
// string literals.
InputValueProcess::InputValueProcess(Type type, const char *arb, const char *glsl) : Process(type)
{
	arbName = arb;
	glslName = glsl;
}

InputValueProcess::~InputValueProcess()
{
}

void InputValueProcess::GenerateProcessData(const ShaderCompileState&, ProcessData *data) const
{
	// The built-in inputs named here have four components; the operand narrows them when the name
	// is made.
	data->resultComponentCount = 4;
}

int32 InputValueProcess::GenerateResultName(const ShaderCompileState& state, const ProcessData *, const OperandDescriptor *operand, char *name) const
{
	return (GenerateOperandName(state, (state.arbFlag) ? arbName : glslName, operand, name));
}

VertexColorProcess::VertexColorProcess() : InputValueProcess('VCOL', "fragment.color", "gl_Color")
{
}

VertexColorProcess::~VertexColorProcess()
{
}

Process *VertexColorProcess::Replicate(void) const
{
	return (new VertexColorProcess(*this));
}

FragmentPositionProcess::FragmentPositionProcess() : InputValueProcess('FPOS', "fragment.position", "gl_FragCoord")
{
}

FragmentPositionProcess::~FragmentPositionProcess()
{
}

Process *FragmentPositionProcess::Replicate(void) const
{
	return (new FragmentPositionProcess(*this));
}

// The count must be 2, 3 or 4: the code tables are indexed by the count less two, and there are
// four port names.
MergeProcess::MergeProcess(Type type, int32 count) : Process(type)
{
	mergeCount = count;
}

MergeProcess::~MergeProcess()
{
}

int32 MergeProcess::GetPortCount(void) const
{
	return (mergeCount);
}

const char *MergeProcess::GetPortName(int32 port) const
{
	// A port outside the range gives null rather than a name.
	return (((port >= 0) && (port < mergeCount)) ? kMergePortName[port] : nullptr);
}

void MergeProcess::GenerateProcessData(const ShaderCompileState&, ProcessData *data) const
{
	// The result is written a component at a time while inputs are still read: it must not share their register.
	data->earlyRegisterFlag = true;
	data->resultComponentCount = mergeCount;
	// Each port supplies one component, so a merge of three takes three scalars and gives a
	// three-component result.
	for (int32 port = 0; port < mergeCount; port++)
	{
		data->inputComponentCount[port] = 1;
	}
}

int32 MergeProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	// A merge of three uses entry 1. The return value is the number of code strings stored.
	code[0] = kMergeArbCode[mergeCount - 2];
	return (1);
}

int32 MergeProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	code[0] = kMergeGlslCode[mergeCount - 2];
	return (1);
}

Merge2Process::Merge2Process() : MergeProcess('MRG2', 2)
{
}

Merge2Process::~Merge2Process()
{
}

Process *Merge2Process::Replicate(void) const
{
	return (new Merge2Process(*this));
}

Merge3Process::Merge3Process() : MergeProcess('MRG3', 3)
{
}

Merge3Process::~Merge3Process()
{
}

Process *Merge3Process::Replicate(void) const
{
	return (new Merge3Process(*this));
}

Merge4Process::Merge4Process() : MergeProcess('MRG4', 4)
{
}

Merge4Process::~Merge4Process()
{
}

Process *Merge4Process::Replicate(void) const
{
	return (new Merge4Process(*this));
}

// Marks the process as an output through its base type, and leaves everything else to the derived
// classes.
OutputProcess::OutputProcess(Type type) : Process(type, kProcessBaseOutput)
{
}

OutputProcess::~OutputProcess()
{
}
