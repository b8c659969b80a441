/*
 * Registers the stock shader processes under four-character types and constructs a few further
 * types directly. RegisterStandardProcesses creates its registrations as function-local statics on
 * the first call, then walks an array of their addresses to give each a display name from the
 * interface's strings. Later calls reuse the same objects and only set the names again. The type
 * ties the parts together: it identifies the registration, tells the shared interpolant class what
 * to be, and selects the display string.
 */
#include "shaders/BasicProcesses.h"
#include "shaders/InterpolantProcesses.h"
#include "shaders/MathProcesses.h"
#include "shaders/OutputProcesses.h"
#include "shaders/TextureProcesses.h"
#include "core/StringTable.h"
#include "interface/InterfaceMgr.h"

using namespace Kz;

namespace
{
	// The plain interpolants share one class that takes its type.
	class InterpolantRegistration final : public ProcessRegistration
	{
		public:

			// No name is passed, as RegisterStandardProcesses sets it afterwards. The other
			// arguments are the same for each type made through this class.
			explicit InterpolantRegistration(Type type) : ProcessRegistration(type, nullptr, 'TERP', kProcessAvailableAlways)
			{
			}

			// The type has to be handed on, because one InterpolantProcess class serves TEX0 as
			// well as WBTN and nothing else tells the two apart.
			Process *Construct(void) const override
			{
				return (new InterpolantProcess(GetType()));
			}
	};
}

// Constructs a process without a registration, for types that RegisterStandardProcesses does not
// list. Everything else returns null, even a registered type such as 'SCLR', so the caller has to
// test the result. Each successful call makes a new object.
Process *Process::NewDirect(Type type)
{
	switch (type)
	{
		case 'RTEX':
			// Uses the same class as the registered plain interpolants, but with a type that has
			// no InterpolantRegistration here.
			return (new InterpolantProcess('RTEX'));

		case 'TLDR':
			return (new TerrainLightDirectionProcess);

		case 'THDR':
			return (new TerrainHalfwayDirectionProcess);
	}

	return (nullptr);
}

// Adding a process takes two steps: a static registration in its block, and its address in the
// array further down. Without the second, the registration keeps the null name it was constructed
// with.
void Process::RegisterStandardProcesses(void)
{
	// Made on the first call and destroyed at exit, which takes them out of the registration map. The
	// composite lighting and terrain families register with their own classes.
	static ProcessReg<SectionProcess> sectionRegistration(kProcessSection, nullptr, 0);

	// The null is the name, filled in by the loop at the end. The code after it is shared by a
	// block of related processes, so a new one takes the code of its neighbours.
	static ProcessReg<ScalarProcess> scalarRegistration('SCLR', nullptr, 'BASC');
	static ProcessReg<VectorProcess> vectorRegistration('VCTR', nullptr, 'BASC');
	static ProcessReg<ColorProcess> colorRegistration('COLR', nullptr, 'BASC');
	static ProcessReg<TextureMapProcess> textureMapRegistration('TEXM', nullptr, 'BASC');
	static ProcessReg<NormalMapProcess> normalMapRegistration('NRMM', nullptr, 'BASC');
	static ProcessReg<Merge2Process> merge2Registration('MRG2', nullptr, 'BASC');
	static ProcessReg<Merge3Process> merge3Registration('MRG3', nullptr, 'BASC');
	static ProcessReg<Merge4Process> merge4Registration('MRG4', nullptr, 'BASC');

	static ProcessReg<VertexColorProcess> vertexColorRegistration('VCOL', nullptr, 'TERP');
	// These eight differ in nothing but their type, so they need no process class each; the
	// registration passes the type to the constructor.
	static InterpolantRegistration texcoord0Registration('TEX0');
	static InterpolantRegistration texcoord1Registration('TEX1');
	static InterpolantRegistration normalRegistration('NRML');
	static InterpolantRegistration tangentRegistration('TANG');
	static InterpolantRegistration bitangentRegistration('BTNG');
	static InterpolantRegistration worldNormalRegistration('WNRM');
	static InterpolantRegistration worldTangentRegistration('WTAN');
	static InterpolantRegistration worldBitangentRegistration('WBTN');
	// Processes built on a light or halfway direction are marked as not available for ambient
	// shaders. The two view directions depend on no light and keep the default.
	static ProcessReg<LightDirectionProcess> lightDirectionRegistration('LDIR', nullptr, 'TERP', kProcessAvailableNotAmbient);
	static ProcessReg<ViewDirectionProcess> viewDirectionRegistration('VDIR', nullptr, 'TERP');
	static ProcessReg<HalfwayDirectionProcess> halfwayDirectionRegistration('HDIR', nullptr, 'TERP', kProcessAvailableNotAmbient);
	static ProcessReg<ObjectLightDirectionProcess> objectLightDirectionRegistration('OLDR', nullptr, 'TERP', kProcessAvailableNotAmbient);
	static ProcessReg<ObjectViewDirectionProcess> objectViewDirectionRegistration('OVDR', nullptr, 'TERP');
	static ProcessReg<ObjectHalfwayDirectionProcess> objectHalfwayDirectionRegistration('OHDR', nullptr, 'TERP', kProcessAvailableNotAmbient);

	// Types are compared as whole four-character values, so shorter names are padded with a space:
	// 'ABS ' is 0x41425320, while 'ABS' would be 0x00414253, a different type. Code that refers to
	// one of these has to include the space.
	static ProcessReg<AbsProcess> absRegistration('ABS ', nullptr, 'MATH');
	static ProcessReg<InvertProcess> invertRegistration('INV ', nullptr, 'MATH');
	static ProcessReg<ReciprocalProcess> reciprocalRegistration('RCP ', nullptr, 'MATH');
	static ProcessReg<ReciprocalSquareRootProcess> reciprocalSquareRootRegistration('RSQ ', nullptr, 'MATH');
	static ProcessReg<SquareRootProcess> squareRootRegistration('SQR ', nullptr, 'MATH');
	static ProcessReg<NormalizeProcess> normalizeRegistration('NRM ', nullptr, 'MATH');
	static ProcessReg<FloorProcess> floorRegistration('FLR ', nullptr, 'MATH');
	static ProcessReg<RoundProcess> roundRegistration('RND ', nullptr, 'MATH');
	static ProcessReg<FractionProcess> fractionRegistration('FRC ', nullptr, 'MATH');
	static ProcessReg<SaturateProcess> saturateRegistration('SAT ', nullptr, 'MATH');
	static ProcessReg<SineProcess> sineRegistration('SIN ', nullptr, 'MATH');
	static ProcessReg<CosineProcess> cosineRegistration('COS ', nullptr, 'MATH');
	static ProcessReg<Exp2Process> exp2Registration('EX2 ', nullptr, 'MATH');
	static ProcessReg<Log2Process> log2Registration('LG2 ', nullptr, 'MATH');
	static ProcessReg<AddProcess> addRegistration('ADD ', nullptr, 'MATH');
	static ProcessReg<SubtractProcess> subtractRegistration('SUB ', nullptr, 'MATH');
	static ProcessReg<AverageProcess> averageRegistration('AVG ', nullptr, 'MATH');
	static ProcessReg<MultiplyProcess> multiplyRegistration('MUL ', nullptr, 'MATH');
	static ProcessReg<DivideProcess> divideRegistration('DIV ', nullptr, 'MATH');
	static ProcessReg<Dot3Process> dot3Registration('DP3 ', nullptr, 'MATH');
	static ProcessReg<Dot4Process> dot4Registration('DP4 ', nullptr, 'MATH');
	static ProcessReg<CrossProcess> crossRegistration('XPD ', nullptr, 'MATH');
	static ProcessReg<MinimumProcess> minimumRegistration('MIN ', nullptr, 'MATH');
	static ProcessReg<MaximumProcess> maximumRegistration('MAX ', nullptr, 'MATH');
	static ProcessReg<SetLessThanProcess> setLessThanRegistration('SLT ', nullptr, 'MATH');
	static ProcessReg<SetGreaterEqualProcess> setGreaterEqualRegistration('SGE ', nullptr, 'MATH');
	static ProcessReg<PowerProcess> powerRegistration('POW ', nullptr, 'MATH');
	static ProcessReg<MultiplyAddProcess> multiplyAddRegistration('MAD ', nullptr, 'MATH');
	static ProcessReg<LerpProcess> lerpRegistration('LRP ', nullptr, 'MATH');

	// Outputs exist in every graph the builders make; the editor never offers them.
	static ProcessReg<AmbientOutputProcess> ambientOutputRegistration('AMBT', nullptr, 0, kProcessAvailableNever);
	// Outputs pass 0 where the other blocks pass a shared code, as the section does. Unlike the
	// section, they are in the array below and do receive names.
	static ProcessReg<AmbientAlphaOutputProcess> alphaOutputRegistration('ALFA', nullptr, 0, kProcessAvailableNever);
	static ProcessReg<EmissionOutputProcess> emissionOutputRegistration('EMIS', nullptr, 0, kProcessAvailableNever);
	static ProcessReg<ReflectionOutputProcess> reflectionOutputRegistration('REFL', nullptr, 0, kProcessAvailableNever);
	static ProcessReg<RefractionOutputProcess> refractionOutputRegistration('REFR', nullptr, 0, kProcessAvailableNever);
	static ProcessReg<EnvironmentOutputProcess> environmentOutputRegistration('ENVR', nullptr, 0, kProcessAvailableNever);
	static ProcessReg<GlowOutputProcess> glowOutputRegistration('GLOW', nullptr, 0, kProcessAvailableNever);
	static ProcessReg<LightOutputProcess> lightOutputRegistration('LITE', nullptr, 0, kProcessAvailableNever);
	static ProcessReg<BloomOutputProcess> bloomOutputRegistration('BLOM', nullptr, 0, kProcessAvailableNever);
	static ProcessReg<AlphaTestOutputProcess> alphaTestOutputRegistration('ATST', nullptr, 0, kProcessAvailableNever);

	// Named on every start, from the interface's table as it is now; the section has no name.
	ProcessRegistration *const registrations[] =
	{
		&scalarRegistration, &vectorRegistration, &colorRegistration, &textureMapRegistration, &normalMapRegistration,
		&merge2Registration, &merge3Registration, &merge4Registration,

		&vertexColorRegistration, &texcoord0Registration, &texcoord1Registration, &normalRegistration, &tangentRegistration,
		&bitangentRegistration, &worldNormalRegistration, &worldTangentRegistration, &worldBitangentRegistration,
		&lightDirectionRegistration, &viewDirectionRegistration, &halfwayDirectionRegistration, &objectLightDirectionRegistration,
		&objectViewDirectionRegistration, &objectHalfwayDirectionRegistration,

		&absRegistration, &invertRegistration, &reciprocalRegistration, &reciprocalSquareRootRegistration, &squareRootRegistration,
		&normalizeRegistration, &floorRegistration, &roundRegistration, &fractionRegistration, &saturateRegistration,
		&sineRegistration, &cosineRegistration, &exp2Registration, &log2Registration, &addRegistration, &subtractRegistration,
		&averageRegistration, &multiplyRegistration, &divideRegistration, &dot3Registration, &dot4Registration, &crossRegistration,
		&minimumRegistration, &maximumRegistration, &setLessThanRegistration, &setGreaterEqualRegistration, &powerRegistration,
		&multiplyAddRegistration, &lerpRegistration,

		&ambientOutputRegistration, &alphaOutputRegistration, &emissionOutputRegistration, &reflectionOutputRegistration,
		&refractionOutputRegistration, &environmentOutputRegistration, &glowOutputRegistration, &lightOutputRegistration,
		&bloomOutputRegistration, &alphaTestOutputRegistration
	};

	// Runs on each call, unlike the static initializers above, so registrations that already exist
	// pick up changed strings. The array's order does not matter, because each name is found by
	// type.
	for (ProcessRegistration *registration : registrations)
	{
		// The string's ID is 'PROC' followed by the type, so the texture map's name is found under
		// 'PROC', 'TEXM'. Changing a type therefore also means changing the entry in the string
		// table.
		registration->SetDisplayName(InterfaceMgr::GetEngineString(StringID('PROC', registration->GetType())));
	}
}
