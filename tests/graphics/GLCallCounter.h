#pragma once

#include "graphics/DisplayFixture.h"
#include "graphics/GLEntryPoints.h"

namespace KzTest
{
	// Calls that went to GL since the counters were last reset.
	struct GLCallCounts
	{
		int		bindTexture;
		int		activeTexture;
		int		bindFramebuffer;
		int		bindBuffer;
		int		bindProgram;
		int		useProgramObject;
		int		uniform4f;
		int		uniform4fv;
		int		programEnvParameter;
	};

	extern GLCallCounts glCalls;

	// Puts counting wrappers in front of the entry points; Remove puts the driver's back. The 1.1 bind
	// of textures is counted at all times, by a definition of the test program that forwards to GL.
	void InstallGLCallCounter(void);
	void RemoveGLCallCounter(void);
	void ResetGLCallCounts(void);

	// The display fixture with the counting wrappers in place while a test runs.
	class CountingDisplayFixture : public DisplayFixture
	{
		protected:

			void SetUp(void) override
			{
				DisplayFixture::SetUp();
				InstallGLCallCounter();
			}

			void TearDown(void) override
			{
				RemoveGLCallCounter();
				DisplayFixture::TearDown();
			}
	};
}
