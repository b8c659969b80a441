#pragma once

#include "core/Manager.h"

namespace Kz
{
	enum : EngineResult
	{
		kGraphicsFormatFailed			= MakeResult('GR', 1),
		kGraphicsContextFailed			= MakeResult('GR', 2),
		kGraphicsNoHardware				= MakeResult('GR', 3)
	};

	// Created anew by the display manager for every display mode.
	class GraphicsMgr : public Manager<GraphicsMgr>
	{
		public:

			GraphicsMgr();
			~GraphicsMgr();

			EngineResult Construct(void);
			void Destruct(void);

			// Called only while the main window is visible.
			void BeginFrame(void);
			void EndFrame(void);
	};

	KZ_DECLARE_MANAGER(GraphicsMgr)

	KZ_EXPORT extern GraphicsMgr *TheGraphicsMgr;
}
