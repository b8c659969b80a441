#include "shaders/BasicProcesses.h"
#include "shaders/TextureProcesses.h"
#include "core/StringTable.h"
#include "interface/InterfaceMgr.h"

using namespace Kz;

void Process::RegisterStandardProcesses(void)
{
	// Made on the first call and destroyed at exit, which takes them out of the registration map.
	static ProcessReg<SectionProcess> sectionRegistration(kProcessSection, nullptr, 0);

	static ProcessReg<ScalarProcess> scalarRegistration('SCLR', nullptr, 'BASC');
	static ProcessReg<VectorProcess> vectorRegistration('VCTR', nullptr, 'BASC');
	static ProcessReg<ColorProcess> colorRegistration('COLR', nullptr, 'BASC');
	static ProcessReg<TextureMapProcess> textureMapRegistration('TEXM', nullptr, 'BASC');
	static ProcessReg<NormalMapProcess> normalMapRegistration('NRMM', nullptr, 'BASC');
	static ProcessReg<Merge2Process> merge2Registration('MRG2', nullptr, 'BASC');
	static ProcessReg<Merge3Process> merge3Registration('MRG3', nullptr, 'BASC');
	static ProcessReg<Merge4Process> merge4Registration('MRG4', nullptr, 'BASC');

	static ProcessReg<VertexColorProcess> vertexColorRegistration('VCOL', nullptr, 'TERP');

	// Named on every start, from the interface's table as it is now; the section has no name.
	ProcessRegistration *const registrations[] =
	{
		&scalarRegistration, &vectorRegistration, &colorRegistration, &textureMapRegistration, &normalMapRegistration,
		&merge2Registration, &merge3Registration, &merge4Registration, &vertexColorRegistration
	};

	for (ProcessRegistration *registration : registrations)
	{
		registration->SetDisplayName(InterfaceMgr::GetEngineString(StringID('PROC', registration->GetType())));
	}
}
